#pragma once
// Synthetic signals and an offline harness for the microphone processor: signals on the
// 16-bit scale, cut into 10 ms blocks and run through a processor as the capture engine would.
#include <cmath>
#include <random>
#include <vector>

#include "host/mic/processador.h"

namespace sinais {

inline constexpr float kFS = 32768.f;

inline std::vector<float> tom(int n, float hz, float amplitude, int taxa = 48000, int inicio = 0) {
  std::vector<float> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) x[size_t(i)] = amplitude * kFS * float(std::sin(2 * M_PI * hz * (i + inicio) / taxa));
  return x;
}

inline std::vector<float> ruido(int n, float rms, unsigned semente = 1) {
  std::mt19937 g(semente);
  std::normal_distribution<float> d(0.f, rms * kFS);
  std::vector<float> x(static_cast<size_t>(n));
  for (auto& v : x) v = d(g);
  return x;
}

inline void juntar(std::vector<float>& a, const std::vector<float>& b) { a.insert(a.end(), b.begin(), b.end()); }

inline double rms(const std::vector<float>& x, size_t de, size_t ate) {
  double e = 0;
  for (size_t i = de; i < ate; ++i) e += double(x[i]) * x[i];
  return std::sqrt(e / double(ate - de)) / kFS;
}

// Mono blocks of taxa/100 samples; returns the output.
inline std::vector<float> processar(processador_mic::Processador& p, std::vector<float> x, int taxa = 48000) {
  const int n = taxa / 100;
  for (size_t i = 0; i + size_t(n) <= x.size(); i += size_t(n)) p.processar(1, n, n, x.data() + i);
  return x;
}

}  // namespace sinais
