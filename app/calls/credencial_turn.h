#pragma once
// The reply of the site's "/turn.json" and when to renew it. Pure functions.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

struct CredencialTurn {
  bool servico = true;  // false: 204, no TURN service
  QList<QVariantMap> iceServers;
  std::optional<qint64> expiraEm;  // epoch s
};

// 204 → no service; 200 → the servers (passed through) and the expiry; anything else, or a
// body that is not a JSON object, throws std::runtime_error ("/turn.json respondeu <status>").
CredencialTurn lerCredencialTurn(int status, const QByteArray& corpo);
// round(0.8 × time left) ms, at most 24 h (a timer holds no more than ~24.8 days); nothing without
// an expiry or when it is not in the future.
std::optional<int> atrasoDaRenovacao(const std::optional<qint64>& expiraEm, qint64 agoraMs);
