// The site configuration file (config.js) as the app reads it: its object, or ErroConfig.
#include <cstddef>
#include <cstdint>

#include "app/foundation/config_site.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  try {
    (void)objetoDoConfigJs(QByteArray(reinterpret_cast<const char*>(dados), qsizetype(n)));
  } catch (const ErroConfig&) {
  }
  return 0;
}
