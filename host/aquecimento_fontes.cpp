#include "host/aquecimento_fontes.h"

#include <fontconfig/fontconfig.h>

namespace hospedeiro {

// FcInit installs the configuration with a compare-and-swap: concurrent callers are safe.
AquecimentoFontes::AquecimentoFontes() : _fio([] { FcInit(); }) {}

AquecimentoFontes::~AquecimentoFontes() {
  if (_fio.joinable()) _fio.join();
}

}  // namespace hospedeiro
