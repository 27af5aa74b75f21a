// Deep links as a later launch hands them over on the single-instance socket (its arguments, one
// a line) and as the app reads a sign-in link's code and errors from them.
#include <cstddef>
#include <cstdint>

#include "app/foundation/link_auth.h"
#include "plugins/deeplinks/pedido_links.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  for (const QUrl& link : plugins::linksDoPedido(QByteArray(reinterpret_cast<const char*>(dados), qsizetype(n)))) {
    if (const auto p = lerLinkAuth(link)) {
      (void)p->caminho.size();
      if (p->descricaoErro) (void)p->descricaoErro->simplified();
    }
  }
  return 0;
}
