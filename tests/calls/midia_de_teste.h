#pragma once
// The room's media seam in tests: the plug-in's capture of a test tone (none without a device),
// with the preference reactions and tones it is asked for recorded.
#include <QStringList>
#include <QVariantMap>

#include "app/calls/midia_da_sala_real.h"
#include "app/calls/sala.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"

class MidiaDeTeste : public MidiaDaSala {
 public:
  explicit MidiaDeTeste(QString aparelho = {}) : aparelho(std::move(aparelho)) {}
  QString aparelho;
  // The room's own capture processing (echo canceller, noise suppression, gain control), as
  // benchmarks measure the voice a person hears; tests keep it off so their tones stay exact.
  bool comoASala = false;
  QStringList acoes;
  QList<QList<double>> tons;
  void aplicarVolumeSaida() override { acoes << QStringLiteral("volumeSaida"); }
  void aplicarVolumeSons() override { acoes << QStringLiteral("volumeSons"); }
  QCoro::Task<> aplicarSaida() override {
    acoes << QStringLiteral("saida");
    co_return;
  }
  void reenviarProcessador() override { acoes << QStringLiteral("processador"); }
  QCoro::Task<> enviarApertarParaFalar() override {
    acoes << QStringLiteral("apertarParaFalar");
    co_return;
  }
  void reabrirMicrofone() override { acoes << QStringLiteral("reabrirMic"); }
  void tocarTons(QList<double> f) override { tons << f; }
  struct Toque {
    QList<Nota> notas;
    double ganho = 0;
  };
  QList<Toque> notas;
  void tocarNotas(QList<Nota> n, double ganho) override { notas << Toque{n, ganho}; }
  QCoro::Task<webrtc::MediaStream*> abrirMicrofone(webrtc::MotorMidia* motor) override {
    if (aparelho.isEmpty() || !motor) co_return nullptr;
    co_return co_await motor->getUserMedia(restricoes());
  }
  QVariantMap restricoes() const {
    QVariantMap audio{{QStringLiteral("echoCancellation"), false},
                      {QStringLiteral("noiseSuppression"), false},
                      {QStringLiteral("autoGainControl"), false}};
    if (comoASala) audio = restricoesDoMicrofone(nullptr);
    audio.insert(QStringLiteral("deviceId"), aparelho);
    return {{QStringLiteral("audio"), audio}};
  }
};
