#pragma once
// What the translations of RNNoise's WASM build share: the state their imports see.
extern "C" {
#include "rnnoise_nomes.h"
#include "rnnoise_wasm.h"
}

// The imports' instance (the generated headers name it); the same for every translation.
struct RNN_MODULO_IMPORTES {
  wasm_rt_memory_t* memoria = nullptr;
  // Heap growth is allowed while the instance is being set up, never per block.
  bool podeCrescer = false;
};

#include "host/mic/rnnoise_guarda.h"
