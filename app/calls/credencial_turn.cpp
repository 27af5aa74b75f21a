/*
 * Reads the TURN reply and computes the delay until its renewal, giving no delay when the expiry
 * is unknown or past.
 */
#include "app/calls/credencial_turn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <stdexcept>

CredencialTurn lerCredencialTurn(int status, const QByteArray& corpo) {
  CredencialTurn c;
  // Tested before parsing, since a 204 has no body and would fail as unreadable.
  if (status == 204) {
    c.servico = false;
    return c;
  }
  if (status != 200) throw std::runtime_error(QStringLiteral("/turn.json respondeu %1").arg(status).toStdString());
  QJsonParseError e{};
  const QJsonDocument d = QJsonDocument::fromJson(corpo, &e);
  if (!d.isObject()) throw std::runtime_error("/turn.json: resposta ilegível");
  const QJsonObject o = d.object();
  for (const QJsonValue& v : o.value(QStringLiteral("iceServers")).toArray())
    if (v.isObject()) c.iceServers << v.toObject().toVariantMap();
  const QJsonValue exp = o.value(QStringLiteral("expiraEm"));
  if (exp.isDouble()) c.expiraEm = qint64(exp.toDouble());
  return c;
}

std::optional<int> atrasoDaRenovacao(const std::optional<qint64>& expiraEm, qint64 agoraMs) {
  if (!expiraEm) return std::nullopt;
  const double resta = double(*expiraEm) * 1000.0 - double(agoraMs);
  if (resta <= 0) return std::nullopt;
  constexpr double dia = 24.0 * 3600 * 1000;
  // An hour left, 3600000 ms, gives 2880000 (48 minutes); 48 hours left would give 138240000 and
  // is cut to 86400000, which fits an int.
  return int(std::min(dia, std::round(0.8 * resta)));
}
