// RNNoise from its published WASM build, translated to C by wasm2c at build time. Every
// instance has its own linear memory; the two frames live inside it, allocated once at creation
// with the module's own allocator, so a block only copies in, calls and copies out.
//
// wasm2c's runtime keeps its trap buffer and call depth in process globals: at most one thread
// may run translated code at a time. Instances are created on the UI thread before they are
// published to the audio thread, and each instance then runs on that one thread only.
//
// This file is compiled once per translation (RNN_CRIAR names its factory); the build chooses
// the variant by the CPU at run time (rnnoise_variantes.h).
#include <cstring>
#include <mutex>

#include "host/mic/rnnoise_wasm_comum.h"

extern "C" {
#include "rnnoise_nomes.h"
#include "rnnoise_wasm.h"
#include "wasm-rt-impl.h"
}

#include "host/mic/denoiser.h"
#include "host/mic/rnnoise_variantes.h"

namespace processador_mic {
namespace {

constexpr u32 kBytesQuadro = kQuadroRnnoise * sizeof(float);

void iniciarRuntime() {
  static std::once_flag uma;
  std::call_once(uma, [] {
    wasm_rt_init();
    rnnoise_guarda::instalar();
    RNN_INICIAR_MODULO();
  });
}

class RnnoiseWasm final : public Denoiser {
 public:
  ~RnnoiseWasm() override {
    if (_instanciado) RNN_LIBERAR(&_modulo);
  }

  bool criar() {
    iniciarRuntime();
    _importes.podeCrescer = true;
    if (wasm_rt_impl_try() != 0) return false;
    RNN_INSTANCIAR(&_modulo, &_importes);
    _instanciado = true;
    _importes.memoria = RNN_MEMORIA(&_modulo);
    rnnoise_guarda::Execucao guarda(_importes.memoria);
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
    rnnoise_guarda::Execucao guarda(m);
    if (wasm_rt_impl_try() != 0) {
      _falhou = true;
      return -1.f;
    }
    const float v = RNN_EXPORTE_rnnoise_process_frame(&_modulo, _estado, _saida, _entrada);
    std::memcpy(saida, m->data + _saida, kBytesQuadro);
    return v;
  }

  void reiniciar() override {
    if (_falhou) return;
    rnnoise_guarda::Execucao guarda(RNN_MEMORIA(&_modulo));
    if (wasm_rt_impl_try() != 0) {
      _falhou = true;
      return;
    }
    RNN_EXPORTE_rnnoise_init(&_modulo, _estado, 0);
  }

 private:
  RNN_INSTANCIA _modulo{};
  RNN_MODULO_IMPORTES _importes;
  bool _instanciado = false;
  bool _falhou = false;
  u32 _estado = 0, _entrada = 0, _saida = 0;
};

}  // namespace

std::unique_ptr<Denoiser> RNN_CRIAR() {
  auto d = std::make_unique<RnnoiseWasm>();
  if (!d->criar()) return nullptr;
  return d;
}

}  // namespace processador_mic
