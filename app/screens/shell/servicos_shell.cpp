#include "app/screens/shell/servicos_shell.h"

shell::ServicosShell& shell::ServicosShell::padrao() {
  static ServicosShell s;
  return s;
}
