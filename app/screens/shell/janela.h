#pragma once
// The shell's window classes and the flag that opens the channel drawer of narrow windows.
#include "app/foundation/observavel.h"

namespace shell {

enum class ClasseJanela { estreita, media, larga };

// By the top-level view's logical width: narrow up to 640, medium up to 1100, wide above.
constexpr ClasseJanela classeDaLargura(int largura) {
  return largura <= 640 ? ClasseJanela::estreita : largura <= 1100 ? ClasseJanela::media : ClasseJanela::larga;
}
constexpr bool estreita(int largura) { return classeDaLargura(largura) == ClasseJanela::estreita; }

}  // namespace shell

namespace inicio {
// True asks the shell to show the channel drawer (narrow windows); the shell clears it.
Observavel<bool>& gavetaAberta();
}  // namespace inicio
