/*
 * Finds the lost-connection flag, a given one winning over the process's watcher, and holds the
 * single default service table.
 */
#include "app/screens/shell/servicos_shell.h"

#include "app/foundation/conexao_realtime.h"

Observavel<bool>* shell::conexaoPerdida(const ServicosShell& servicos) {
  if (servicos.conexaoPerdida) return servicos.conexaoPerdida;
  ConexaoRealtime* c = ConexaoRealtime::doProcesso();
  return c ? &c->perdida() : nullptr;
}

shell::ServicosShell& shell::ServicosShell::padrao() {
  static ServicosShell s;
  return s;
}
