/*
 * Builds a complete WAV in one buffer: a fixed 44-byte header, then the samples, with numbers
 * stored low byte first.
 */
#include "host/mic/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gravacao {
namespace {

void le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

int16_t amostra16(float x) {
  // NaN would pass through clamp, and infinities also become silence.
  if (!std::isfinite(x)) return 0;
  return int16_t(std::lround(std::clamp(x, -32768.f, 32767.f)));
}

std::vector<uint8_t> wav(const float* amostras, int n, int taxa) {
  std::vector<uint8_t> b(44 + 2 * size_t(n));
  std::memcpy(&b[0], "RIFF", 4);
  // Counts what follows the first 8 bytes: 44 - 8 = 36, plus the samples.
  le32(&b[4], uint32_t(36 + 2 * n));
  std::memcpy(&b[8], "WAVEfmt ", 8);
  le32(&b[16], 16);
  le16(&b[20], 1);
  le16(&b[22], 1);
  le32(&b[24], uint32_t(taxa));
  // Bytes per second at 2 bytes a sample: 48000 gives 96000.
  le32(&b[28], uint32_t(2 * taxa));
  le16(&b[32], 2);
  le16(&b[34], 16);
  std::memcpy(&b[36], "data", 4);
  le32(&b[40], uint32_t(2 * n));
  for (int i = 0; i < n; ++i) le16(&b[44 + 2 * size_t(i)], uint16_t(amostra16(amostras[i])));
  return b;
}

}  // namespace gravacao
