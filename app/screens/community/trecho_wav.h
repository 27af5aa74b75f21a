#pragma once
// WAV files for the soundboard: reading any plain WAV into one channel of floats, cutting a piece
// and re-encoding it as 32000 Hz mono 16-bit WAV, and the waveform's peaks and bars. Pure; the
// reader takes untrusted bytes and never reads outside them.
#include <QByteArray>
#include <QRectF>
#include <QVector>
#include <optional>
#include <vector>

namespace trecho {

inline constexpr int kTaxaSaida = 32000;

struct Pcm {
  std::vector<float> amostras;  // the mean of the channels, nominally -1..1 (floats not clamped)
  int taxa = 0;                 // samples per second, above 0
  double segundos() const { return taxa > 0 ? double(amostras.size()) / taxa : 0; }
};

// None for anything it cannot decode: not RIFF/WAVE, no "data" after a "fmt ", a width other
// than 8/16/24/32 bits, no channels, a rate of 0, "fmt " fields past the end of the bytes.
std::optional<Pcm> lerWav(const QByteArray& bytes);
// The piece [inicio, inicio + duracao) s, resampled by linear interpolation; past the end is
// silence. At least one sample.
QByteArray recortarParaWav(const Pcm& pcm, double inicio, double duracao);
// round(largura / 3) peaks (at least 60), each the largest |sample| of its step.
QVector<float> picosDaOnda(const Pcm& pcm, double largura);

struct Barra {
  QRectF caixa;
  bool dentro = false;  // its left edge lies within the selected band
};
// The bars of `picos` on a W×H canvas with the band [inicio, fim] (fractions of the width).
QVector<Barra> barrasDaOnda(const QVector<float>& picos, double largura, double altura, double inicio, double fim);

}  // namespace trecho
