#pragma once
// Joining a community through an invitation link opened from outside the app.
#include <QString>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"

class Lobby;

// Joins through the link's code, reloads the communities and shows the joined one at its first
// channel. A refusal (its text in the answer) changes nothing in `lobby`.
QCoro::Task<Resultado> entrarPorConvite(Lobby* lobby, QString codigo);
