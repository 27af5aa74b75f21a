#pragma once
// Real speech for the microphone tests: espeak-ng's voice, read from its WAV output and
// resampled to 48 kHz, on the 16-bit scale of tests/host/sinais_mic.h.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>
#include <vector>

namespace fala {

// Mono 16-bit PCM samples of a WAV file (the "data" chunk), and its rate.
inline std::vector<float> lerWav(const QString& caminho, int& taxa) {
  QFile f(caminho);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  auto u32 = [&](int i) { return quint32(quint8(b[i])) | quint32(quint8(b[i + 1])) << 8 | quint32(quint8(b[i + 2])) << 16 | quint32(quint8(b[i + 3])) << 24; };
  taxa = int(u32(24));
  int i = 12;
  while (i + 8 <= b.size() && std::memcmp(b.constData() + i, "data", 4) != 0) i += 8 + int(u32(i + 4));
  std::vector<float> x;
  for (int j = i + 8; j + 1 < b.size(); j += 2) x.push_back(float(qint16(quint16(quint8(b[j])) | quint16(quint8(b[j + 1])) << 8)));
  return x;
}

inline std::vector<float> para48k(const std::vector<float>& x, int taxa) {
  std::vector<float> y(size_t(double(x.size()) * 48000 / taxa));
  for (size_t i = 0; i < y.size(); ++i) {
    const double t = double(i) * taxa / 48000;
    const size_t k = size_t(t);
    const double f = t - double(k);
    y[i] = float(x[k] * (1 - f) + (k + 1 < x.size() ? x[k + 1] : 0) * f);
  }
  return y;
}

// `texto` spoken at 48 kHz; empty when espeak-ng is missing or fails.
inline std::vector<float> falar(const QString& texto) {
  const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
  if (espeak.isEmpty()) return {};
  QTemporaryDir dir;
  const QString wav = dir.filePath(QStringLiteral("fala.wav"));
  if (QProcess::execute(espeak, {QStringLiteral("-w"), wav, texto}) != 0) return {};
  int taxa = 0;
  const std::vector<float> bruta = lerWav(wav, taxa);
  return taxa > 0 ? para48k(bruta, taxa) : std::vector<float>{};
}

}  // namespace fala
