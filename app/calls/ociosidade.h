#pragma once
// Seconds since the session's last keyboard or mouse input, whichever program it went to, or
// nothing when the system can't say (Wayland has no general way; an X server without the
// MIT-SCREEN-SAVER extension; Windows without the two functions). Cheap and synchronous:
// the call's inactivity rule asks once a second.
#include <cstdint>
#include <optional>

namespace ociosidade {

// Windows' tick counts: (tick − last input) modulo 2^32, so the counter's wrap after about
// 49.7 days still gives the small difference; whole seconds, rounded down.
int segundosEntre(uint32_t tick, uint32_t ultimaEntrada);

// This platform's answer.
std::optional<int> segundos();

}  // namespace ociosidade

// The Windows form: GetLastInputInfo and GetTickCount bound at run time on the first query.
struct OciosidadeWindows {
  static std::optional<int> segundos();
};
