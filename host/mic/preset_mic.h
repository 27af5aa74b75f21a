#pragma once
// The noise-reduction levels the application offers, as gate and denoiser settings.
// Times in milliseconds; levels linear with full scale 1.0.
#include <string_view>

namespace processador_mic {

struct PresetMic {
  float fatorRuido = 0;     // the level gate opens above this multiple of the noise floor
  float limiarMin = 0;      // ... and never below this level
  float ganhoFechado = 1;   // gain while the gate is closed
  float ataqueMs = 5;       // gate gain rise
  float soltarMs = 300;     // gate gain fall
  float seguraMs = 200;     // hold after opening
  float atrasoMs = 0;       // level gate: delay and time above threshold; voice gate: voice time before opening
  bool usaRnnoise = false;  // denoise (48 kHz only)
  bool exigeVoz = false;    // the level gate also needs RNNoise's voice probability >= 0.5
  bool portaDeVoz = false;  // voice-band gate instead of the level gate
  float limiarVoz = 0;      // voice gate threshold
  float atrasoVozMs = 0;    // voice gate delay line (capped at 50 ms)
};

// "desligado" and every unknown name.
inline constexpr PresetMic kPresetPadrao{};

// The row of `nivel` (exact name), or null when it is not a level.
const PresetMic* presetDe(std::string_view nivel);
const PresetMic& presetPadraoVoz();  // "padrao"
const PresetMic& presetForte();      // "forte": the fallback when RNNoise can't run

}  // namespace processador_mic
