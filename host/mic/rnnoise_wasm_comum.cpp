/*
 * Answers two imports of the translated module, both acting on the memory recorded in the imports
 * struct.
 */
#include "host/mic/rnnoise_wasm_comum.h"

#include <cstdint>
#include <cstring>

extern "C" u32 RNN_IMPORTE_emscripten_resize_heap(struct RNN_MODULO_IMPORTES* a, u32 pedido) {
  wasm_rt_memory_t* m = a->memoria;
  if (pedido <= m->size) return 1;
  if (!a->podeCrescer) return 0;
  // Rounds the shortfall up to whole pages: 70000 missing bytes give 135535 / 65536 = 2.
  const u32 paginas = (pedido - m->size + 65535u) / 65536u;
  return wasm_rt_grow_memory(m, paginas) == UINT32_MAX ? 0 : 1;
}

extern "C" void RNN_IMPORTE_emscripten_memcpy_big(struct RNN_MODULO_IMPORTES* a, u32 destino, u32 origem, u32 n) {
  wasm_rt_memory_t* m = a->memoria;
  // 64-bit sums can't wrap, so a huge offset doesn't pass the check.
  if (uint64_t(destino) + n > m->size || uint64_t(origem) + n > m->size) wasm_rt_trap(WASM_RT_TRAP_OOB);
  std::memmove(m->data + destino, m->data + origem, n);
}

