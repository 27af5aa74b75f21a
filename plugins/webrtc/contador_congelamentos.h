#pragma once
// Internal. How smoothly a video's frames are handed on, as the standard counts it: the delay
// between consecutive frames, freezes (a delay of at least max(3 × average, average + 150 ms),
// the average over the last 30 delays) and pauses (5 s or more without a frame, which are not
// freezes). Pure: the caller gives the times and serialises the calls.
#include <QtGlobal>
#include <array>

namespace webrtc::detalhe {

class ContadorCongelamentos {
 public:
  // A frame handed on at `ns` (a monotonic clock, nanoseconds).
  void quadro(qint64 ns);

  quint64 quadros() const { return _quadros; }
  quint64 freezeCount() const { return _congelamentos; }
  double totalFreezesDuration() const { return _nsCongelado / 1e9; }
  quint64 pauseCount() const { return _pausas; }
  double totalPausesDuration() const { return _nsPausado / 1e9; }
  double totalInterFrameDelay() const { return _somaAtrasos; }
  double totalSquaredInterFrameDelay() const { return _somaQuadrados; }

  static constexpr int janela = 30;
  // Fewer delays than this say nothing about the rate yet.
  static constexpr int minimoParaMedir = 5;
  static constexpr qint64 acrescimoMinimoNs = 150'000'000;
  static constexpr qint64 pausaNs = 5'000'000'000;

 private:
  quint64 _quadros = 0;
  qint64 _ultimo = 0;
  std::array<qint64, janela> _atrasos{};
  int _n = 0;       // delays in the window
  int _proximo = 0;  // where the next one goes
  qint64 _somaJanela = 0;
  quint64 _congelamentos = 0;
  qint64 _nsCongelado = 0;
  quint64 _pausas = 0;
  qint64 _nsPausado = 0;
  double _somaAtrasos = 0;
  double _somaQuadrados = 0;
};

}  // namespace webrtc::detalhe
