/*
 * Holds one picker callback for the whole process and awaits it on request, answering nothing when
 * none is set.
 */
#include "app/calls/seletor_tela.h"

namespace {
EscolherTela& doProcesso() {
  static EscolherTela f;
  return f;
}
}  // namespace

void definirEscolherTelaDoProcesso(EscolherTela f) { doProcesso() = std::move(f); }

QCoro::Task<std::optional<EscolhaDeTela>> escolherTelaDoProcesso() {
  EscolherTela f = doProcesso();
  if (!f) co_return std::nullopt;
  auto pedido = f();
  co_return co_await pedido;
}
