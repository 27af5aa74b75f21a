// RNNoise from its published WASM build, translated to C by wasm2c at build time. Every
// instance has its own linear memory; the two frames live inside it, allocated once at creation
// with the module's own allocator, so a block only copies in, calls and copies out.
//
// wasm2c's runtime keeps its trap buffer and call depth in process globals: at most one thread
// may run translated code at a time. Instances are created on the UI thread before they are
// published to the audio thread, and each instance then runs on that one thread only.
#include <cstring>
#include <mutex>

extern "C" {
#include "rnnoise_nomes.h"
#include "rnnoise_wasm.h"
#include "wasm-rt-impl.h"
}

#include "host/mic/denoiser.h"

struct RNN_MODULO_IMPORTES {
  Z_rnnoise_instance_t* modulo = nullptr;
  // Heap growth is allowed while the instance is being set up, never per block.
  bool podeCrescer = false;
};

namespace {
wasm_rt_memory_t* memoria(RNN_MODULO_IMPORTES* a) { return RNN_MEMORIA(a->modulo); }
}  // namespace

extern "C" u32 RNN_IMPORTE_emscripten_resize_heap(struct RNN_MODULO_IMPORTES* a, u32 pedido) {
  wasm_rt_memory_t* m = memoria(a);
  if (pedido <= m->size) return 1;
  if (!a->podeCrescer) return 0;
  const u32 paginas = (pedido - m->size + 65535u) / 65536u;
  return wasm_rt_grow_memory(m, paginas) == UINT32_MAX ? 0 : 1;
}

extern "C" void RNN_IMPORTE_emscripten_memcpy_big(struct RNN_MODULO_IMPORTES* a, u32 destino, u32 origem, u32 n) {
  wasm_rt_memory_t* m = memoria(a);
  if (uint64_t(destino) + n > m->size || uint64_t(origem) + n > m->size) wasm_rt_trap(WASM_RT_TRAP_OOB);
  std::memmove(m->data + destino, m->data + origem, n);
}

namespace processador_mic {
namespace {

constexpr u32 kBytesQuadro = kQuadroRnnoise * sizeof(float);

void iniciarRuntime() {
  static std::once_flag uma;
  std::call_once(uma, [] {
    wasm_rt_init();
    Z_rnnoise_init_module();
  });
}

class RnnoiseWasm final : public Denoiser {
 public:
  ~RnnoiseWasm() override {
    if (_instanciado) Z_rnnoise_free(&_modulo);
  }

  bool criar() {
    iniciarRuntime();
    _importes.modulo = &_modulo;
    _importes.podeCrescer = true;
    if (wasm_rt_impl_try() != 0) return false;
    Z_rnnoise_instantiate(&_modulo, &_importes);
    _instanciado = true;
    RNN_EXPORTE___wasm_call_ctors(&_modulo);
    _estado = RNN_EXPORTE_rnnoise_create(&_modulo, 0);
    _entrada = RNN_EXPORTE_malloc(&_modulo, kBytesQuadro);
    _saida = RNN_EXPORTE_malloc(&_modulo, kBytesQuadro);
    _importes.podeCrescer = false;
    return _estado && _entrada && _saida;
  }

  float processar(float* saida, const float* entrada) override {
    if (_falhou) return -1.f;
    wasm_rt_memory_t* m = RNN_MEMORIA(&_modulo);
    std::memcpy(m->data + _entrada, entrada, kBytesQuadro);
    if (wasm_rt_impl_try() != 0) {
      _falhou = true;
      return -1.f;
    }
    const float v = RNN_EXPORTE_rnnoise_process_frame(&_modulo, _estado, _saida, _entrada);
    std::memcpy(saida, m->data + _saida, kBytesQuadro);
    return v;
  }

 private:
  Z_rnnoise_instance_t _modulo{};
  RNN_MODULO_IMPORTES _importes;
  bool _instanciado = false;
  bool _falhou = false;
  u32 _estado = 0, _entrada = 0, _saida = 0;
};

}  // namespace

std::unique_ptr<Denoiser> criarRnnoise() {
  auto d = std::make_unique<RnnoiseWasm>();
  if (!d->criar()) return nullptr;
  return d;
}

}  // namespace processador_mic
