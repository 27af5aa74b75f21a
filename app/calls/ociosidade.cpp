/*
 * Turns wrapping tick counts into whole seconds: 1500 and 4294966796 give 2.
 */
#include "app/calls/ociosidade.h"

namespace ociosidade {

int segundosEntre(uint32_t tick, uint32_t ultimaEntrada) { return int(uint32_t(tick - ultimaEntrada) / 1000u); }

}  // namespace ociosidade
