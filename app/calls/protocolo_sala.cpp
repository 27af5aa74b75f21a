/*
 * Builds the JSON objects sent on the room channel and unwraps the ones received. The builders
 * return only the fields, which envelope then wraps, and campos undoes that wrapping. Absent texts
 * are written as null, so their keys stay present, and textoOuNada turns such a null back into
 * nothing.
 */
#include "app/calls/protocolo_sala.h"

namespace protocolo {

namespace {
QJsonValue ouNulo(const std::optional<QString>& t) { return t ? QJsonValue(*t) : QJsonValue(QJsonValue::Null); }
}  // namespace

QJsonObject envelope(const QJsonObject& c) { return {{QStringLiteral("payload"), c}}; }

// Accepts three shapes. {"payload": {"payload": {"on": true}}}, {"payload": {"on": true}} and the
// flat {"type": "broadcast", "on": true} all give {"on": true}.
QJsonObject campos(const QJsonObject& mensagem) {
  const QJsonValue p = mensagem.value(QStringLiteral("payload"));
  if (!p.isObject()) {
    QJsonObject plano = mensagem;
    plano.remove(QStringLiteral("type"));
    plano.remove(QStringLiteral("event"));
    return plano;
  }
  const QJsonObject dentro = p.toObject();
  const QJsonValue interno = dentro.value(QStringLiteral("payload"));
  return interno.isObject() ? interno.toObject() : dentro;
}

QJsonObject entradaDePresenca(const QString& userId, const QString& nome, qint64 entrouEm, const QString& conexao) {
  return {{QStringLiteral("userId"), userId},
          {QStringLiteral("nome"), nome},
          {QStringLiteral("entrouEm"), entrouEm},
          {QStringLiteral("conexao"), conexao}};
}

// The session and tracks are sent only when sfu is set. Otherwise they go out as null and an empty
// list, even if the struct still holds values, so they cannot contradict the mode "malha".
QJsonObject estado(const MeuEstado& e) {
  return {{QStringLiteral("from"), e.from},
          {QStringLiteral("sharing"), e.sharing},
          {QStringLiteral("cameraOn"), e.cameraOn},
          {QStringLiteral("micOn"), e.micOn},
          {QStringLiteral("deafened"), e.deafened},
          {QStringLiteral("telaStreamId"), ouNulo(e.telaStreamId)},
          {QStringLiteral("cameraStreamId"), ouNulo(e.cameraStreamId)},
          {QStringLiteral("assistindo"), ouNulo(e.assistindo)},
          {QStringLiteral("sfuSessao"), e.sfu ? ouNulo(e.sfuSessao) : QJsonValue(QJsonValue::Null)},
          {QStringLiteral("sfuTrilhas"), e.sfu ? QJsonArray::fromStringList(e.sfuTrilhas) : QJsonArray{}},
          {QStringLiteral("modo"), e.sfu ? QStringLiteral("sfu") : QStringLiteral("malha")}};
}

QJsonObject falando(const QString& from, bool on) { return {{QStringLiteral("from"), from}, {QStringLiteral("on"), on}}; }

QJsonObject sinal(const QString& to, const QString& from, const std::optional<QString>& dePc,
                  const std::optional<QString>& paraPc, const QJsonObject& conteudo) {
  QJsonObject s{{QStringLiteral("to"), to},
                {QStringLiteral("from"), from},
                {QStringLiteral("dePc"), ouNulo(dePc)},
                {QStringLiteral("paraPc"), ouNulo(paraPc)}};
  // Inserted last, because insert overwrites an existing key and that is what lets conteudo
  // replace an address field.
  for (auto it = conteudo.begin(); it != conteudo.end(); ++it) s.insert(it.key(), it.value());
  return s;
}

// An empty string is still text and is returned as such, so callers must test for it separately.
std::optional<QString> textoOuNada(const QJsonValue& v) {
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

}  // namespace protocolo
