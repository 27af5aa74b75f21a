/*
 * Holds the one drawer flag, false until somebody sets it.
 */
#include "app/screens/shell/janela.h"

Observavel<bool>& inicio::gavetaAberta() {
  static Observavel<bool> v{false};
  return v;
}
