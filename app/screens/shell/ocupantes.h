#pragma once
// Who is in each voice room as the channel column lists them: presence, completed in the user's
// own room with the engine's peers that presence does not list yet.
#include <optional>

#include "app/calls/presenca_tipos.h"
#include "app/state/tipos_lobby.h"

class SalaDoLobby;

namespace shell {

// Unchanged without a call, a room slug, an engine or peers. Otherwise the call's room lists
// presence's occupants first, then each peer whose account the engine knows and presence does
// not list, in the engine's peer order, with the avatar of the profile the engine holds.
MapaOrdenado<QList<OcupanteSala>> comMinhaChamada(const std::optional<ChamadaAtiva>& chamada, const SalaDoLobby* sala,
                                                  MapaOrdenado<QList<OcupanteSala>> porSala);

}  // namespace shell
