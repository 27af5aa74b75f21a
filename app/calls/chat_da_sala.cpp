/*
 * Holds the process's one chat factory in a function-local static; until one is set, asking for a
 * chat gives null.
 */
#include "app/calls/chat_da_sala.h"

namespace {
CriarChatDaSala& doProcesso() {
  static CriarChatDaSala f;
  return f;
}
}  // namespace

void definirCriarChatDoProcesso(CriarChatDaSala f) { doProcesso() = std::move(f); }

ChatDaSala* criarChatDoProcesso(PedidoDeChat pedido, QObject* dono) {
  const CriarChatDaSala& f = doProcesso();
  return f ? f(std::move(pedido), dono) : nullptr;
}
