#pragma once
// Binds a sign-in's unread unit to its Lobby: the unit reads the Lobby's navigation,
// conversations and groups; its counters are copied back into the Lobby's fields on every
// change, and the Lobby's own loads of them are handed to it before each use.
#include <QJsonObject>
#include <optional>

#include "app/foundation/conversas.h"

class Lobby;
class NaoLidosEstado;

// Builds the unit for `lobby` and fills `lobby->naoLidos`. The caller owns the unit.
NaoLidosEstado* ligarNaoLidos(Lobby* lobby);

// A group as the unread unit's notices carry it ("id", "canal_id", "nome", "membros").
QJsonObject grupoParaJson(const Grupo& grupo);
std::optional<Grupo> grupoDeJson(const QJsonObject& o);
