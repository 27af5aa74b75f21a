/*
 * Turns "/sfu" requests into JSON text, reads the replies, and reduces connection states and
 * failures to short strings. A request body starts in `corpo`, which writes the session fields and
 * then passes each field value to a small recursive JSON writer; the item and description builders
 * supply objects for those fields. A reply goes through `lerResposta`, which either throws
 * `ErroSfu` or returns the object from which `descricaoDaResposta` takes the session description.
 * The functions keep no state between calls, so the caller carries the session from one step to
 * the next.
 */
#include "app/calls/sfu_protocolo.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace sfu {

namespace {
// Declared ahead because objects and values write each other recursively.
QByteArray valorJson(const QJsonValue& v);
QByteArray chave(const QString& k) { return valorJson(QJsonValue(k)); }

// Objects keep the protocol's own key order (a description's "type" before its "sdp"), which
// QJsonObject's sorted keys would lose.
QByteArray objetoJson(const QJsonObject& o) {
  // Keys listed here come first, in this order; the rest follow in the sorted order of `keys()`.
  // An item with mid, trackName and location is written as location, mid, trackName.
  static const QStringList ordem{QStringLiteral("location"), QStringLiteral("sessionId"), QStringLiteral("mid"),
                                 QStringLiteral("trackName"), QStringLiteral("type"), QStringLiteral("sdp")};
  QStringList chaves;
  for (const QString& k : ordem)
    if (o.contains(k)) chaves << k;
  for (const QString& k : o.keys())
    if (!ordem.contains(k)) chaves << k;
  QByteArray r = "{";
  // `r` already holds the opening brace, so a size above 1 means a member was written and a comma
  // is due.
  for (const QString& k : chaves) r += (r.size() > 1 ? "," : "") + chave(k) + ':' + valorJson(o.value(k));
  return r + '}';
}

QByteArray valorJson(const QJsonValue& v) {
  if (v.isObject()) return objetoJson(v.toObject());
  if (v.isArray()) {
    QByteArray r = "[";
    for (const QJsonValue& x : v.toArray()) r += (r.size() > 1 ? "," : "") + valorJson(x);
    return r + ']';
  }
  // QJsonDocument writes only arrays and objects: wrap, then unwrap.
  const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
  // Drops the wrapping brackets: `["a"]` becomes `"a"`, with the escaping already done by Qt.
  return a.mid(1, a.size() - 2);
}
}  // namespace

// Both session keys are written even without a session, as null. The fields follow in the order
// `campos` yields them, with no check for repeated keys.
QByteArray corpo(const std::optional<SessaoSfu>& sessao, const Campos& campos) {
  QByteArray r = "{" + chave(QStringLiteral("sessionId")) + ':' +
                 (sessao ? valorJson(sessao->id) : QByteArray("null")) + ',' + chave(QStringLiteral("assinatura")) + ':' +
                 (sessao ? valorJson(sessao->assinatura) : QByteArray("null"));
  for (const auto& [k, v] : campos) r += ',' + chave(k) + ':' + valorJson(v);
  return r + '}';
}

// An empty mid counts as none; the key then stays in the item with a null value.
QJsonObject itemLocal(const std::optional<QString>& mid, const QString& papel) {
  return {{QStringLiteral("location"), QStringLiteral("local")},
          {QStringLiteral("mid"), mid && !mid->isEmpty() ? QJsonValue(*mid) : QJsonValue()},
          {QStringLiteral("trackName"), papel}};
}
QJsonObject itemRemoto(const QString& sessao, const QString& papel) {
  return {{QStringLiteral("location"), QStringLiteral("remote")}, {QStringLiteral("sessionId"), sessao}, {QStringLiteral("trackName"), papel}};
}
QJsonObject descricao(const QString& tipo, const QString& sdp) {
  return {{QStringLiteral("type"), tipo}, {QStringLiteral("sdp"), sdp}};
}

// None when the reply has no description object. A missing type or sdp inside it becomes an empty
// string, not a failure.
std::optional<webrtc::RTCSessionDescriptionInit> descricaoDaResposta(const QJsonObject& resposta) {
  const QJsonValue sd = resposta.value(QStringLiteral("sessionDescription"));
  if (!sd.isObject()) return std::nullopt;
  return webrtc::RTCSessionDescriptionInit{sd.toObject().value(QStringLiteral("type")).toString(),
                                           sd.toObject().value(QStringLiteral("sdp")).toString()};
}

QJsonObject lerResposta(const QString& acao, int status, const QByteArray& corpo) {
  // A body that is not a JSON object yields an empty object here, so a 2xx reply with such a body
  // returns empty instead of throwing.
  const QJsonObject o = QJsonDocument::fromJson(corpo).object();
  if (status >= 200 && status < 300) {
    // A 2xx reply can still report a failure. A missing or null code passes; a non-string one,
    // such as 7, goes into the message as JSON text.
    const QJsonValue c = o.value(QStringLiteral("errorCode"));
    if (!c.isNull() && !c.isUndefined())
      throw ErroSfu(QStringLiteral("/sfu %1: %2").arg(acao, c.isString() ? c.toString() : QString::fromUtf8(valorJson(c))));
    return o;
  }
  const QJsonValue e = o.value(QStringLiteral("erro"));
  // The status travels with the exception, and the `erro` code only when it is a string.
  throw ErroSfu(QStringLiteral("/sfu %1 respondeu %2").arg(acao).arg(status), status,
                e.isString() ? std::optional<QString>(e.toString()) : std::nullopt);
}

// An unlisted state becomes "new", which ranks 2 below rather than 0.
QString nomeDoEstado(const QString& e) {
  for (const char* n : {"connected", "connecting", "disconnected", "failed", "closed"})
    if (e == QLatin1String(n)) return e;
  return QStringLiteral("new");
}

// Lower is worse; "failed", "closed" and unlisted names share 0.
int rankDoEstado(const QString& n) {
  if (n == QLatin1String("connected")) return 3;
  if (n == QLatin1String("new") || n == QLatin1String("connecting")) return 2;
  if (n == QLatin1String("disconnected")) return 1;
  return 0;
}

// The worse state wins: "connected" (3) with "disconnected" (1) gives "disconnected". On a tie the
// sending side's name is kept, so "new" with "connecting" gives "new".
QString estadoCombinado(const std::optional<QString>& envio, const std::optional<QString>& recebimento) {
  if (!envio && !recebimento) return QStringLiteral("new");
  if (!envio) return *recebimento;
  if (!recebimento) return *envio;
  return rankDoEstado(*recebimento) < rankDoEstado(*envio) ? *recebimento : *envio;
}

QString diagnostico(const QString& estado, const QString& estadoEnvio, const QStringList& publicadas, const QStringList& pausados,
                    const QStringList& atuais, const std::optional<QString>& sessao) {
  const auto lista = [](const QStringList& l) { return QLatin1Char('[') + l.join(QStringLiteral(", ")) + QLatin1Char(']'); };
  // Only the first six characters of the session id are shown.
  return QStringLiteral("estado=%1 envio=%2 publicadas=%3 pausados=%4 atuais=%5 sessao=%6")
      .arg(estado, estadoEnvio, lista(publicadas), lista(pausados), lista(atuais), sessao ? sessao->left(6) : QStringLiteral("null"));
}

QString curto(const QString& texto) {
  // Keeps the first line, cut to 100 characters.
  const QString linha = texto.section(QLatin1Char('\n'), 0, 0);
  return linha.size() > 100 ? linha.left(100) : linha;
}

QString textoDasRecusas(const QList<QPair<QString, QString>>& recusadas) {
  QStringList partes;
  for (const auto& [papel, codigo] : recusadas) partes << papel + QLatin1Char('=') + codigo;
  return QStringLiteral("trilhas recusadas: ") + partes.join(QStringLiteral(", "));
}

}  // namespace sfu
