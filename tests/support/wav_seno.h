#pragma once
// A mono 16-bit 32 kHz WAV file holding a sine: a sound to upload and then find by its tone.
#include <QByteArray>
#include <QtEndian>
#include <cmath>

namespace teste {

inline QByteArray wavSeno(double segundos, double hz) {
  constexpr int kTaxa = 32000;
  const int n = int(segundos * kTaxa);
  QByteArray d(n * 2, '\0');
  for (int i = 0; i < n; ++i) qToLittleEndian<qint16>(qint16(16000 * std::sin(2 * M_PI * hz * i / kTaxa)), d.data() + i * 2);
  QByteArray f(16, '\0');
  qToLittleEndian<quint16>(1, f.data());
  qToLittleEndian<quint16>(1, f.data() + 2);
  qToLittleEndian<quint32>(kTaxa, f.data() + 4);
  qToLittleEndian<quint32>(kTaxa * 2, f.data() + 8);
  qToLittleEndian<quint16>(2, f.data() + 12);
  qToLittleEndian<quint16>(16, f.data() + 14);
  QByteArray tam(4, '\0'), riff(4, '\0');
  qToLittleEndian<quint32>(quint32(d.size()), tam.data());
  qToLittleEndian<quint32>(quint32(36 + d.size()), riff.data());
  return "RIFF" + riff + "WAVEfmt " + QByteArray("\x10\0\0\0", 4) + f + "data" + tam + d;
}

}  // namespace teste
