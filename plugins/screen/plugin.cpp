/*
 * Creates the screen service without a parent, leaving its lifetime to the caller.
 */
#include "plugins/screen/plugin.h"

#include "plugins/screen/informacao_telas.h"

namespace plugins::screen {

QObject* criar(const engine::ContextoPlugin&) { return new tela::InformacaoTelas; }

}  // namespace plugins::screen
