#pragma once
// Which tones a sound server plays: half a second of a sink's monitor, its RMS and each asked
// frequency's share of the power (Goertzel), so a test tells the sound it expects from its own
// echo or noise.
#include <QProcess>
#include <QString>
#include <QtEndian>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/pulse_privado.h"
#include "tests/support/qcoro_teste.h"

namespace teste {

struct Escuta {
  double rms = 0;
  std::vector<double> parcelas;  // per frequency asked; 1 for a pure tone at it
};

inline Escuta escutar(const PulsePrivado& pulse, const std::vector<double>& frequencias,
                      const QString& monitor = QStringLiteral("alto_falante.monitor")) {
  constexpr int kTaxa = 48000;
  QProcess parec;
  parec.setProcessEnvironment(pulse.ambiente());
  parec.start(QStringLiteral("parec"), {QStringLiteral("--device=") + monitor, QStringLiteral("--raw"),
                                        QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
  QByteArray dados;
  // The first 0.1 s is the recording's start, left out.
  const qsizetype inicio = kTaxa / 10 * 2, fim = inicio + kTaxa / 2 * 2;
  ate([&] {
    dados += parec.readAllStandardOutput();
    return dados.size() >= fim || parec.state() == QProcess::NotRunning;
  }, 5000);
  parec.kill();
  parec.waitForFinished();
  Escuta e;
  if (dados.size() < fim) return e;
  std::vector<double> x;
  for (qsizetype i = inicio; i < fim; i += 2) x.push_back(qFromLittleEndian<qint16>(dados.constData() + i) / 32768.0);
  double energia = 0;
  for (double v : x) energia += v * v;
  e.rms = std::sqrt(energia / x.size());
  for (double hz : frequencias) {
    // Goertzel: |X(hz)|²; 2|X|²/N over the energy is 1 for a pure tone of whole cycles.
    const double c = 2 * std::cos(2 * M_PI * hz / kTaxa);
    double s1 = 0, s2 = 0;
    for (double v : x) {
      const double s0 = v + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double potencia = s1 * s1 + s2 * s2 - c * s1 * s2;
    e.parcelas.push_back(energia > 0 ? 2 * potencia / x.size() / energia : 0);
  }
  return e;
}

inline std::string texto(const Escuta& e) {
  std::string r = "rms " + std::to_string(e.rms);
  for (double p : e.parcelas) r += ", share " + std::to_string(p);
  return r;
}

}  // namespace teste
