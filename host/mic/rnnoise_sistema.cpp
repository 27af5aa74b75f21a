// RNNoise from the system library.
#include <rnnoise.h>

#include "host/mic/denoiser.h"

namespace processador_mic {
namespace {
// Owns the state it is given: the destructor frees it, so a state must go to one object only.
class RnnoiseSistema final : public Denoiser {
 public:
  explicit RnnoiseSistema(DenoiseState* st) : _st(st) {}
  ~RnnoiseSistema() override { rnnoise_destroy(_st); }
  float processar(float* saida, const float* entrada) override { return rnnoise_process_frame(_st, saida, entrada); }
  // Resets the existing state in place; null selects the library's built-in model, the same as at
  // creation.
  void reiniciar() override { rnnoise_init(_st, nullptr); }

 private:
  DenoiseState* _st;
};
}  // namespace

std::unique_ptr<Denoiser> criarRnnoise() {
  DenoiseState* st = rnnoise_create(nullptr);
  if (!st) return nullptr;
  return std::make_unique<RnnoiseSistema>(st);
}
}  // namespace processador_mic
