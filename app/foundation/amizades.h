#pragma once
// Friendships (people.amizades): one row per pair, "pendente" until the addressee accepts.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"

namespace dados {

// Every row the user may see (the row rules keep them to the user's own).
QCoro::Task<QJsonArray> listarAmizades();
// Pending requests to me, newest first, each with "quem" (the requester's cached profile or null).
QCoro::Task<QJsonArray> pedidosRecebidos(QString meuId);
// The row between the signed-in user and `outroId`, or nothing.
QCoro::Task<std::optional<QJsonObject>> relacaoCom(QString outroId);

QCoro::Task<Resultado> pedirAmizade(QString meuId, QString outroId);
QCoro::Task<Resultado> aceitarAmizade(QString amizadeId);
// Refuses a received request, withdraws a sent one or ends a friendship.
QCoro::Task<Resultado> desfazerAmizade(QString amizadeId);

}  // namespace dados
