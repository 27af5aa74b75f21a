// WAV files chosen for the soundboard: read, cut and re-encoded, their waveform.
#include <cstddef>
#include <cstdint>

#include "app/screens/community/trecho_wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  const auto pcm = trecho::lerWav(QByteArray(reinterpret_cast<const char*>(dados), qsizetype(n)));
  if (!pcm || pcm->segundos() > 30) return 0;
  (void)trecho::recortarParaWav(*pcm, 0.25, 0.5);
  const auto picos = trecho::picosDaOnda(*pcm, 300);
  (void)trecho::barrasDaOnda(picos, 300, 60, 0.1, 0.9);
  return 0;
}
