/*
 * Translates between the vsn 2 wire forms and the object form used by the service. Both readers
 * check a client's frame completely before building the object, and give nullopt when it does not
 * fit. The writer goes the other way and fills absent refs with null.
 */
#include "site/realtime/protocolo_v2.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

namespace realtime::v2 {

namespace {

constexpr quint8 kEmpurraoDeBroadcast = 3;
constexpr quint8 kCodificacaoJson = 1;

// A ref travels as a string or null; anything else is not a ref.
bool refValida(const QJsonValue& v) { return v.isString() || v.isNull(); }

std::optional<QString> utf8(const QByteArray& b) {
  // The conversion to QString is what runs the decoder, so the error flag means something only
  // after it. Invalid bytes reject the field instead of turning into replacement characters.
  QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = d.decode(b);
  if (d.hasError()) return std::nullopt;
  return s;
}

}  // namespace

std::optional<QJsonObject> lerTexto(const QByteArray& texto) {
  const QJsonDocument d = QJsonDocument::fromJson(texto);
  if (!d.isArray()) return std::nullopt;
  const QJsonArray a = d.array();
  if (a.size() != 5 || !refValida(a[0]) || !refValida(a[1]) || !a[2].isString() || !a[3].isString()) return std::nullopt;
  // A payload that is not an object becomes {}, so handlers can read fields from it without
  // checking. A null join_ref is left out below, which makes entrar() fall back to the ref.
  QJsonObject q{{QStringLiteral("topic"), a[2]}, {QStringLiteral("event"), a[3]},
                {QStringLiteral("payload"), a[4].isObject() ? a[4] : QJsonValue(QJsonObject())}, {QStringLiteral("ref"), a[1]}};
  if (a[0].isString()) q.insert(QStringLiteral("join_ref"), a[0]);
  return q;
}

std::optional<QJsonObject> lerBinario(const QByteArray& dados, QString* erro) {
  constexpr qsizetype kCabecalho = 7;
  if (dados.size() < kCabecalho) {
    *erro = QStringLiteral("binary frame too short");
    return std::nullopt;
  }
  const auto byte = [&](qsizetype i) { return quint8(dados[i]); };
  if (byte(0) != kEmpurraoDeBroadcast) {
    *erro = QStringLiteral("binary frame of unknown kind %1").arg(byte(0));
    return std::nullopt;
  }
  const qsizetype nJoin = byte(1), nRef = byte(2), nTopico = byte(3), nEvento = byte(4), nMeta = byte(5);
  const quint8 codificacao = byte(6);
  qsizetype p = kCabecalho;
  // Each length is one byte, so a field has at most 255 bytes. With lengths 1, 1, 15, 3 and 0 the
  // payload starts at byte 7 + 20 = 27; a frame ending exactly there passes this test and fails
  // later as invalid JSON.
  if (dados.size() < p + nJoin + nRef + nTopico + nEvento + nMeta) {
    *erro = QStringLiteral("binary frame shorter than its header says");
    return std::nullopt;
  }
  auto campo = [&](qsizetype n) {
    const QByteArray b = dados.mid(p, n);
    p += n;
    return utf8(b);
  };
  // Each call moves `p` forward and the declarators run left to right, so their order must stay
  // that of the wire. `meta` is decoded to check it and to step over it; its content is not passed
  // on.
  const auto joinRef = campo(nJoin), ref = campo(nRef), topico = campo(nTopico), evento = campo(nEvento), meta = campo(nMeta);
  if (!joinRef || !ref || !topico || !evento || !meta || topico->isEmpty() || evento->isEmpty()) {
    *erro = QStringLiteral("binary frame with invalid text fields");
    return std::nullopt;
  }
  if (codificacao != kCodificacaoJson) {
    // Raw bytes cannot reach subscribers of the JSON protocol; refused plainly.
    *erro = QStringLiteral("binary broadcast payloads are not supported: send JSON");
    return std::nullopt;
  }
  QJsonParseError falha{};
  const QJsonDocument corpo = QJsonDocument::fromJson(dados.mid(p), &falha);
  if (falha.error != QJsonParseError::NoError || !(corpo.isObject() || corpo.isArray())) {
    *erro = QStringLiteral("binary broadcast payload is not JSON");
    return std::nullopt;
  }
  // Rebuilds the payload a text broadcast would carry: the user's event name goes inside, while
  // the frame's own event is "broadcast".
  QJsonObject payload{{QStringLiteral("type"), QStringLiteral("broadcast")},
                      {QStringLiteral("event"), *evento},
                      {QStringLiteral("payload"), corpo.isObject() ? QJsonValue(corpo.object()) : QJsonValue(corpo.array())}};
  QJsonObject q{{QStringLiteral("topic"), *topico}, {QStringLiteral("event"), QStringLiteral("broadcast")},
                {QStringLiteral("payload"), payload},
                {QStringLiteral("ref"), ref->isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(*ref)}};
  if (!joinRef->isEmpty()) q.insert(QStringLiteral("join_ref"), *joinRef);
  return q;
}

QByteArray escrever(const QJsonObject& quadro) {
  const QJsonValue joinRef = quadro.value(QStringLiteral("join_ref"));
  const QJsonArray a{joinRef.isUndefined() ? QJsonValue(QJsonValue::Null) : joinRef,
                     quadro.value(QStringLiteral("ref")).isUndefined() ? QJsonValue(QJsonValue::Null) : quadro.value(QStringLiteral("ref")),
                     quadro.value(QStringLiteral("topic")), quadro.value(QStringLiteral("event")),
                     quadro.value(QStringLiteral("payload"))};
  return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

}  // namespace realtime::v2
