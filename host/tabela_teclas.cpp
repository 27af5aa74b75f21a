/*
 * Matches a key name against fixed patterns and returns its code, falling through to the default
 * when nothing fits.
 */
#include "host/tabela_teclas.h"

namespace tabela_teclas {

int codigo(std::string_view nome) {
  if (nome.size() == 4 && nome.substr(0, 3) == "Key" && nome[3] >= 'A' && nome[3] <= 'Z') return nome[3];
  if (nome.size() == 6 && nome.substr(0, 5) == "Digit" && nome[5] >= '0' && nome[5] <= '9') return nome[5];
  if (nome == "Space") return 32;
  if (nome.size() >= 2 && nome[0] == 'F') {
    int n = 0;
    // Stopping once n passes 24 prevents overflow on long digit strings: F12345 stops at 123 and
    // is refused.
    for (size_t i = 1; i < nome.size() && nome[i] >= '0' && nome[i] <= '9' && n <= 24; ++i) n = n * 10 + (nome[i] - '0');
    // F1 gives 112 and F24 gives 135.
    if (n >= 1 && n <= 24) return 111 + n;
  }
  if (nome == "CapsLock") return 20;
  if (nome == "Backquote") return 192;
  if (nome == "ShiftLeft") return 160;
  if (nome == "ControlLeft") return 162;
  if (nome == "AltLeft") return 164;
  return kTeclaPadrao;
}

}  // namespace tabela_teclas
