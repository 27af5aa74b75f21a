#pragma once
// The translations of RNNoise's WASM build in this binary: one for any x86-64, one for CPUs
// with AVX2 and FMA (x86-64-v3). criarRnnoise picks the wider one where the CPU has it.
#include <memory>

#include "host/mic/denoiser.h"

namespace processador_mic {

std::unique_ptr<Denoiser> criarRnnoiseBase();
std::unique_ptr<Denoiser> criarRnnoiseV3();
bool cpuTemV3();

}  // namespace processador_mic
