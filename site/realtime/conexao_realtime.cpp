/*
 * Encodes, queues and takes in the frames of one WebSocket, on the service's thread. Outgoing
 * frames are built as complete WebSocket messages and posted to the transport, which writes them
 * on its own thread. Incoming ones arrive as queued signals and go on to the service, or wait in
 * their channel while its join or access check is pending. The connection owns its channels by
 * topic, and once the transport ends it sends nothing more.
 */
#include "site/realtime/conexao_realtime.h"

#include <QJsonDocument>

#include "site/realtime/protocolo_v2.h"
#include "site/realtime/servico_realtime.h"
#include "site/realtime/transporte_realtime.h"
#include "site/texto_json.h"

namespace realtime {

QString quadro(const QString& topico, const QString& evento, const QJsonObject& payload, const QJsonValue& ref) {
  const QJsonObject o{{QStringLiteral("topic"), topico},
                      {QStringLiteral("event"), evento},
                      {QStringLiteral("payload"), payload},
                      {QStringLiteral("ref"), ref}};
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QByteArray codificar(const QString& texto) { return codificarUtf8(texto.toUtf8()); }

QByteArray textoJson(const QString& texto) {
  const QByteArray u = texto.toUtf8();
  QByteArray r;
  r.reserve(u.size() + 2);
  acrescentarTextoJson(r, u);
  return r;
}

// Uses the shortest length form WebSocket allows: up to 125 bytes give a 2-byte header, up to
// 65535 give 4 bytes, more give 10, with the length big-endian. A 300-byte payload starts 0x81,
// 126, 0x01, 0x2C. comoEsteSoquete() skips headers by these same sizes, so the two must change
// together.
void cabecalhoTexto(QByteArray& q, quint64 n) {
  q += char(0x81);  // FIN, text
  if (n < 126) {
    q += char(n);
  } else if (n <= 0xffff) {
    q += char(126);
    q += char(n >> 8);
    q += char(n & 0xff);
  } else {
    q += char(127);
    for (int i = 7; i >= 0; --i) q += char((n >> (8 * i)) & 0xff);
  }
}

QByteArray codificarUtf8(const QByteArray& dados) {
  QByteArray q;
  q.reserve(dados.size() + 10);
  cabecalhoTexto(q, quint64(dados.size()));
  return q += dados;
}

ConexaoRealtime::ConexaoRealtime(ServicoRealtime* servico, TransporteRealtime* transporte, QByteArray chave,
                                 int broadcastsPorSegundo, bool v2)
    : QObject(servico), _servico(servico), _transporte(transporte), _chave(std::move(chave)), _broadcasts(broadcastsPorSegundo, 1.0),
      _v2(v2) {
  connect(transporte, &TransporteRealtime::recebido, this, &ConexaoRealtime::tratarQuadro, Qt::QueuedConnection);
  connect(transporte, &TransporteRealtime::terminou, this, [this] {
    // _aberta goes false before the service discards the channels, so whatever that teardown would
    // send to this socket is dropped. The check makes a repeated signal do nothing.
    if (!_aberta) return;
    _aberta = false;
    _servico->conexaoTerminou(this);
    deleteLater();
  }, Qt::QueuedConnection);
}

// The transport works on another thread, so its deletion is left to that thread's event loop.
ConexaoRealtime::~ConexaoRealtime() { _transporte->deleteLater(); }

void ConexaoRealtime::enviar(const QString& topico, const QString& evento, const QJsonObject& payload,
                             const QJsonValue& ref) {
  if (!_aberta) return;
  if (_v2) {
    const QJsonObject q{{QStringLiteral("topic"), topico},
                        {QStringLiteral("event"), evento},
                        {QStringLiteral("payload"), payload},
                        {QStringLiteral("ref"), ref}};
    postar(codificarUtf8(v2::escrever(comJoinRef(q))));
    return;
  }
  postar(codificar(quadro(topico, evento, payload, ref)));
}

QJsonObject ConexaoRealtime::comJoinRef(QJsonObject q) const {
  // phx_close carries its channel's join ref as its ref; vsn 2 has a place of its own for it.
  if (q.value(QStringLiteral("event")).toString() == QStringLiteral("phx_close"))
    q.insert(QStringLiteral("join_ref"), q.value(QStringLiteral("ref")));
  else if (Canal* c = canal(q.value(QStringLiteral("topic")).toString()); c && c->joinRef.isString())
    q.insert(QStringLiteral("join_ref"), c->joinRef);
  return q;
}

// Shared frames are encoded in the vsn 1 object form. For a vsn 2 socket the JSON behind the
// header is parsed and rewritten as an array, without comJoinRef(), so the result does not depend
// on the socket and can be reused for the next one.
QByteArray ConexaoRealtime::comoEsteSoquete(const QByteArray& quadroWs) const {
  if (!_v2) return quadroWs;
  // A frame shared by many sockets is read back once per frame, not once per socket.
  thread_local QByteArray original, traduzido;
  // `original` holds a reference to the cached bytes, so their address cannot be taken by another
  // frame and comparing pointer and size is enough.
  if (original.constData() != quadroWs.constData() || original.size() != quadroWs.size()) {
    const char n = quadroWs.at(1);
    const QJsonObject q = QJsonDocument::fromJson(quadroWs.mid(n == char(126) ? 4 : n == char(127) ? 10 : 2)).object();
    original = quadroWs;
    traduzido = codificarUtf8(v2::escrever(q));
  }
  return traduzido;
}

void ConexaoRealtime::enviarCodificado(const QByteArray& quadroWs) {
  if (_aberta) postar(comoEsteSoquete(quadroWs));
}

void ConexaoRealtime::postar(const QByteArray& quadroWs) {
  QMetaObject::invokeMethod(_transporte, [t = _transporte, quadroWs] { t->escrever(quadroWs); }, Qt::QueuedConnection);
}

void ConexaoRealtime::responder(const QString& topico, const QJsonValue& ref, bool ok, const QJsonObject& resposta) {
  enviar(topico, QStringLiteral("phx_reply"),
         {{QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("error")},
          {QStringLiteral("response"), resposta}},
         ref);
}

void ConexaoRealtime::fechar() {
  QMetaObject::invokeMethod(_transporte, [t = _transporte] { t->fechar(); }, Qt::QueuedConnection);
}

Canal* ConexaoRealtime::canal(const QString& topico) const {
  auto it = _canais.find(topico);
  return it == _canais.end() ? nullptr : it->second.get();
}

Canal* ConexaoRealtime::adotar(std::unique_ptr<Canal> c) {
  Canal* p = c.get();
  // Assigning destroys a channel already held under this topic, while the service keeps raw
  // pointers to it; entrar() therefore discards the old one first.
  _canais[c->topico] = std::move(c);
  return p;
}

std::unique_ptr<Canal> ConexaoRealtime::soltar(const QString& topico) {
  auto it = _canais.find(topico);
  if (it == _canais.end()) return nullptr;
  auto c = std::move(it->second);
  _canais.erase(it);
  return c;
}

QList<Canal*> ConexaoRealtime::canais() const {
  QList<Canal*> r;
  for (const auto& [_, c] : _canais) r << c.get();
  return r;
}

void ConexaoRealtime::tratarQuadro(const QJsonObject& q) {
  const QString topico = q.value(QStringLiteral("topic")).toString();
  const QString evento = q.value(QStringLiteral("event")).toString();
  const QJsonValue ref = q.value(QStringLiteral("ref"));
  if (!_aberta) return;
  // A join is handled before the lookup because its channel does not exist yet, or is about to be
  // replaced.
  if (evento == QStringLiteral("phx_join")) {
    _servico->entrar(this, q);
    return;
  }
  Canal* c = canal(topico);
  if (!c) {
    responder(topico, ref, false, {{QStringLiteral("reason"), QStringLiteral("unmatched topic")}});
    return;
  }
  // Kept in arrival order until repassarEspera() runs them.
  if (!c->pronto || c->suspenso) {
    c->espera << q;
    return;
  }
  _servico->tratar(c, q);
}

}  // namespace realtime
