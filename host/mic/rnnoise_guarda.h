#pragma once
// The translations of RNNoise's WASM build run without bounds checks: each linear memory is an
// 8 GiB reservation with only its used pages accessible, so an access out of bounds faults.
// This guard's SIGSEGV handler turns into a wasm trap only a fault inside the memory of the
// instance this thread is running; any other fault goes on to the handler that was there
// before, so a real crash stays a crash.
extern "C" {
#include "wasm-rt.h"
}

namespace processador_mic::rnnoise_guarda {

// Once per process, before the first instance runs.
void instalar();

// While alive, faults inside `m` on this thread are traps.
class Execucao {
 public:
  explicit Execucao(const wasm_rt_memory_t* m);
  ~Execucao();
  Execucao(const Execucao&) = delete;
  Execucao& operator=(const Execucao&) = delete;
};

}  // namespace processador_mic::rnnoise_guarda
