// Presence by person for the screens that list people outside the friend list (requests).
#include "app/state/lobby.h"

QHash<QString, EntradaPresenca> Lobby::presencaPorPessoa() const {
  return _servicos.presenca && !_descartado ? _servicos.presenca->porPessoa() : QHash<QString, EntradaPresenca>{};
}
