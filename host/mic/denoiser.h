#pragma once
// The denoiser the pipeline calls once per 10 ms block at 48 kHz: RNNoise with its built-in
// model. Samples are floats on the 16-bit scale (full scale 32768).
#include <memory>

namespace processador_mic {

inline constexpr int kQuadroRnnoise = 480;

class Denoiser {
 public:
  virtual ~Denoiser() = default;
  // Denoises one frame of kQuadroRnnoise samples; answers the voice probability (0..1), or a
  // negative value when the denoiser has failed for good (the caller then stops using it).
  virtual float processar(float* saida, const float* entrada) = 0;
  // Back to a fresh state, in place (the audio thread calls it: no allocation).
  virtual void reiniciar() {}
};

// A new RNNoise state, or null when this build has no RNNoise or it can't be created.
std::unique_ptr<Denoiser> criarRnnoise();

}  // namespace processador_mic
