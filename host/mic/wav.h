#pragma once
// Mono 16-bit PCM WAV bytes of float samples. Free of Qt and POSIX: the Windows forms write
// recordings with it too.
#include <cstdint>
#include <vector>

namespace gravacao {

// The 44-byte header and the samples as signed 16-bit (clamped, halves away from zero).
std::vector<uint8_t> wav(const float* amostras, int n, int taxa);
int16_t amostra16(float x);

}  // namespace gravacao
