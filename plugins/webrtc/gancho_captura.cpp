/*
 * Keeps one process-wide factory behind a mutex, so it can be replaced while other threads open
 * capture branches.
 */
#include "plugins/webrtc/gancho_captura.h"

#include <mutex>

namespace webrtc {
namespace {
std::mutex trava;
FabricaProcessadorCaptura fabrica;
}  // namespace

void definirGanchoCaptura(FabricaProcessadorCaptura f) {
  std::lock_guard l(trava);
  fabrica = std::move(f);
}

bool temGanchoCaptura() {
  std::lock_guard l(trava);
  return static_cast<bool>(fabrica);
}

GstElement* criarProcessadorCaptura() {
  FabricaProcessadorCaptura f;
  {
    // Copied under the lock but called outside it, so a slow factory blocks nobody and may itself
    // use these functions.
    std::lock_guard l(trava);
    f = fabrica;
  }
  return f ? f() : nullptr;
}

}  // namespace webrtc
