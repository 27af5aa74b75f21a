/*
 * Chooses between two denoiser factories by testing the CPU, and keeps the answer in a static so
 * later calls reuse it.
 */
#include "host/mic/rnnoise_variantes.h"

namespace processador_mic {

bool cpuTemV3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2");
}

std::unique_ptr<Denoiser> criarRnnoise() {
  static const bool v3 = cpuTemV3();
  return v3 ? criarRnnoiseV3() : criarRnnoiseBase();
}

}  // namespace processador_mic
