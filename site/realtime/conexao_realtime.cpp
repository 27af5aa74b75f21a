#include "site/realtime/conexao_realtime.h"

#include <QJsonDocument>
#include <QWebSocket>

#include "site/realtime/servico_realtime.h"

namespace realtime {

namespace {
// Phoenix drops a socket that stays silent this long (clients beat every 25-30 s).
constexpr int kOciosoMs = 60000;
}  // namespace

QString quadro(const QString& topico, const QString& evento, const QJsonObject& payload, const QJsonValue& ref) {
  const QJsonObject o{{QStringLiteral("topic"), topico},
                      {QStringLiteral("event"), evento},
                      {QStringLiteral("payload"), payload},
                      {QStringLiteral("ref"), ref}};
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

ConexaoRealtime::ConexaoRealtime(ServicoRealtime* servico, QWebSocket* ws, QByteArray chave, int broadcastsPorSegundo)
    : QObject(servico), _servico(servico), _ws(ws), _chave(std::move(chave)), _broadcasts(broadcastsPorSegundo, 1.0) {
  ws->setParent(this);
  ws->setMaxAllowedIncomingMessageSize(1 << 20);
  connect(ws, &QWebSocket::textMessageReceived, this, &ConexaoRealtime::receber);
  connect(ws, &QWebSocket::disconnected, this, [this] {
    _servico->conexaoTerminou(this);
    deleteLater();
  });
  _ocioso.setSingleShot(true);
  connect(&_ocioso, &QTimer::timeout, this, &ConexaoRealtime::fechar);
  _ocioso.start(kOciosoMs);
}

ConexaoRealtime::~ConexaoRealtime() = default;

void ConexaoRealtime::enviar(const QString& topico, const QString& evento, const QJsonObject& payload,
                             const QJsonValue& ref) {
  enviarTexto(quadro(topico, evento, payload, ref));
}

void ConexaoRealtime::enviarTexto(const QString& texto) {
  if (_ws->state() == QAbstractSocket::ConnectedState) _ws->sendTextMessage(texto);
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
  const QJsonDocument d = QJsonDocument::fromJson(texto.toUtf8());
  if (!d.isObject()) return;
  const QJsonObject q = d.object();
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
  if (!c->pronto) {
    c->espera << q;
    return;
  }
  _servico->tratar(c, q);
}

}  // namespace realtime
