#include "site/realtime/conexao_realtime.h"

#include <QJsonDocument>
#include <cstdio>
#include <QTcpSocket>
#include <QWebSocket>

#include <sys/socket.h>

#include "site/realtime/protocolo_v2.h"
#include "site/realtime/servico_realtime.h"

namespace realtime {

namespace {
// Phoenix drops a socket that stays silent this long (clients beat every 25-30 s).
constexpr int kOciosoMs = 60000;
// What may wait for a socket that does not read; past it the consumer is too slow and is
// dropped, so one such socket cannot grow the site's memory without bound.
constexpr qint64 kPendenteMaximo = 4 << 20;
}  // namespace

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
  r += '"';
  for (const char ch : u) {
    switch (ch) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\b': r += "\\b"; break;
      case '\f': r += "\\f"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      default:
        if (uchar(ch) < 0x20) {
          char e[8];
          std::snprintf(e, sizeof e, "\\u%04x", uchar(ch));
          r += e;
        } else {
          r += ch;
        }
    }
  }
  return r + '"';
}

QByteArray codificarUtf8(const QByteArray& dados) {
  const quint64 n = quint64(dados.size());
  QByteArray q;
  q.reserve(dados.size() + 10);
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
  return q + dados;
}

ConexaoRealtime::ConexaoRealtime(ServicoRealtime* servico, QWebSocket* ws, QTcpSocket* bruto, QByteArray chave,
                                 int broadcastsPorSegundo, bool v2)
    : QObject(servico), _servico(servico), _ws(ws), _bruto(bruto), _chave(std::move(chave)), _broadcasts(broadcastsPorSegundo, 1.0),
      _v2(v2) {
  ws->setParent(this);
  ws->setMaxAllowedIncomingMessageSize(1 << 20);
  connect(ws, &QWebSocket::textMessageReceived, this, &ConexaoRealtime::receber);
  if (v2) connect(ws, &QWebSocket::binaryMessageReceived, this, &ConexaoRealtime::receberBinario);
  // Queued: a write that fails closes the socket at once, inside whatever is sending (a
  // broadcast, a reply), which would then go on with channels this frees.
  connect(ws, &QWebSocket::disconnected, this, [this] {
    _servico->conexaoTerminou(this);
    deleteLater();
  }, Qt::QueuedConnection);
  _ocioso.setSingleShot(true);
  connect(&_ocioso, &QTimer::timeout, this, &ConexaoRealtime::fechar);
  _ocioso.start(kOciosoMs);
}

ConexaoRealtime::~ConexaoRealtime() = default;

void ConexaoRealtime::enviar(const QString& topico, const QString& evento, const QJsonObject& payload,
                             const QJsonValue& ref) {
  if (_ws->state() != QAbstractSocket::ConnectedState) return;
  if (_v2) {
    const QJsonObject q{{QStringLiteral("topic"), topico},
                        {QStringLiteral("event"), evento},
                        {QStringLiteral("payload"), payload},
                        {QStringLiteral("ref"), ref}};
    _ws->sendTextMessage(QString::fromUtf8(v2::escrever(comJoinRef(q))));
  } else {
    _ws->sendTextMessage(quadro(topico, evento, payload, ref));
  }
  conferirAtraso();
}

QJsonObject ConexaoRealtime::comJoinRef(QJsonObject q) const {
  // phx_close carries its channel's join ref as its ref; vsn 2 has a place of its own for it.
  if (q.value(QStringLiteral("event")).toString() == QStringLiteral("phx_close"))
    q.insert(QStringLiteral("join_ref"), q.value(QStringLiteral("ref")));
  else if (Canal* c = canal(q.value(QStringLiteral("topic")).toString()); c && c->joinRef.isString())
    q.insert(QStringLiteral("join_ref"), c->joinRef);
  return q;
}

void ConexaoRealtime::conferirAtraso() {
  const qint64 pendente = _bruto ? _bruto->bytesToWrite() : _ws->bytesToWrite();
  if (pendente <= kPendenteMaximo || _lento) return;
  _lento = true;
  std::fprintf(stderr, "ondrel-site: realtime: dropping a slow consumer (%lld bytes waiting)\n", (long long)pendente);
  // Nothing more can go out to it, not even a close frame.
  if (_bruto) _bruto->abort();
  _ws->abort();
}

void ConexaoRealtime::enviarCodificado(const QByteArray& quadroWs) {
  if (_ws->state() != QAbstractSocket::ConnectedState) return;
  if (_v2) {
    // A frame shared by many sockets is read back once per frame, not once per socket.
    thread_local QByteArray original, traduzido;
    if (original.constData() != quadroWs.constData() || original.size() != quadroWs.size()) {
      const char n = quadroWs.at(1);
      const QJsonObject q = QJsonDocument::fromJson(quadroWs.mid(n == char(126) ? 4 : n == char(127) ? 10 : 2)).object();
      original = quadroWs;
      traduzido = v2::escrever(q);
    }
    _ws->sendTextMessage(QString::fromUtf8(traduzido));
    conferirAtraso();
    return;
  }
  // QWebSocket writes each of its frames whole and at once into this same socket, so frames
  // written here keep their order with its own.
  if (_bruto) {
    // Nothing of its own waiting: straight to the kernel, without the socket's buffer (this
    // runs once per subscriber of a frame). What does not fit goes through the buffer, after
    // which every frame does until it drains.
    qsizetype feitos = 0;
    if (_bruto->bytesToWrite() == 0) {
      const ssize_t n = ::send(int(_bruto->socketDescriptor()), quadroWs.constData(), size_t(quadroWs.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) feitos = n;
      if (feitos == quadroWs.size()) return;
    }
    _bruto->write(quadroWs.constData() + feitos, quadroWs.size() - feitos);
    _bruto->flush();
    conferirAtraso();
    return;
  }
  const char n = quadroWs.at(1);
  _ws->sendTextMessage(QString::fromUtf8(quadroWs.mid(n == char(126) ? 4 : n == char(127) ? 10 : 2)));
  conferirAtraso();
}

int ConexaoRealtime::descritorLivre() const {
  if (_v2 || !_bruto || _ws->state() != QAbstractSocket::ConnectedState || _bruto->bytesToWrite() > 0) return -1;
  return int(_bruto->socketDescriptor());
}

void ConexaoRealtime::completar(const QByteArray& quadroWs, qsizetype feitos) {
  if (feitos >= quadroWs.size() || !_bruto) return;
  const qsizetype de = qMax<qsizetype>(feitos, 0);
  _bruto->write(quadroWs.constData() + de, quadroWs.size() - de);
  _bruto->flush();
  conferirAtraso();
}

void ConexaoRealtime::responder(const QString& topico, const QJsonValue& ref, bool ok, const QJsonObject& resposta) {
  enviar(topico, QStringLiteral("phx_reply"),
         {{QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("error")},
          {QStringLiteral("response"), resposta}},
         ref);
}

void ConexaoRealtime::fechar() { _ws->close(); }

Canal* ConexaoRealtime::canal(const QString& topico) const {
  auto it = _canais.find(topico);
  return it == _canais.end() ? nullptr : it->second.get();
}

Canal* ConexaoRealtime::adotar(std::unique_ptr<Canal> c) {
  Canal* p = c.get();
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

void ConexaoRealtime::receber(const QString& texto) {
  _ocioso.start(kOciosoMs);
  if (_v2) {
    if (const auto q = v2::lerTexto(texto.toUtf8())) tratarQuadro(*q);
    return;
  }
  const QJsonDocument d = QJsonDocument::fromJson(texto.toUtf8());
  if (d.isObject()) tratarQuadro(d.object());
}

void ConexaoRealtime::receberBinario(const QByteArray& dados) {
  _ocioso.start(kOciosoMs);
  QString erro;
  if (const auto q = v2::lerBinario(dados, &erro)) return tratarQuadro(*q);
  std::fprintf(stderr, "ondrel-site: realtime: %s\n", qPrintable(erro));
}

void ConexaoRealtime::tratarQuadro(const QJsonObject& q) {
  const QString topico = q.value(QStringLiteral("topic")).toString();
  const QString evento = q.value(QStringLiteral("event")).toString();
  const QJsonValue ref = q.value(QStringLiteral("ref"));
  if (topico == QStringLiteral("phoenix")) {
    if (evento == QStringLiteral("heartbeat")) responder(topico, ref, true, {});
    return;
  }
  if (evento == QStringLiteral("phx_join")) {
    _servico->entrar(this, q);
    return;
  }
  Canal* c = canal(topico);
  if (!c) {
    responder(topico, ref, false, {{QStringLiteral("reason"), QStringLiteral("unmatched topic")}});
    return;
  }
  if (!c->pronto || c->suspenso) {
    c->espera << q;
    return;
  }
  _servico->tratar(c, q);
}

}  // namespace realtime
