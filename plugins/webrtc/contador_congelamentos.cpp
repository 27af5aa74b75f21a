/*
 * Sorts each gap between frames into pause, freeze or normal, judging freezes against a running
 * mean of recent gaps that pauses never enter.
 */
#include "plugins/webrtc/contador_congelamentos.h"

#include <algorithm>

namespace webrtc::detalhe {

void ContadorCongelamentos::quadro(qint64 ns) {
  if (_quadros++ == 0) {
    _ultimo = ns;
    return;
  }
  const qint64 atraso = std::max<qint64>(0, ns - _ultimo);
  _ultimo = ns;
  const double s = atraso / 1e9;
  _somaAtrasos += s;
  _somaQuadrados += s * s;
  if (atraso >= pausaNs) {
    // A paused stream is no measure of its rate either.
    ++_pausas;
    _nsPausado += atraso;
    return;
  }
  if (_n >= minimoParaMedir) {
    const qint64 media = _somaJanela / _n;
    // The mean does not yet include this gap; the fixed margin decides while the mean is under
    // half of it.
    if (atraso >= std::max(3 * media, media + acrescimoMinimoNs)) {
      ++_congelamentos;
      _nsCongelado += atraso;
    }
  }
  // When full, _proximo points at the oldest gap, which must leave the sum before it is
  // overwritten.
  if (_n == janela)
    _somaJanela -= _atrasos[_proximo];
  else
    ++_n;
  _atrasos[_proximo] = atraso;
  _somaJanela += atraso;
  _proximo = (_proximo + 1) % janela;
}

}  // namespace webrtc::detalhe
