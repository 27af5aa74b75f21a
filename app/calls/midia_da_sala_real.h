#pragma once
// The room's microphone and playback output on the audio-channel client: the capture opened with
// the chosen microphone and the processor's settings sent, the chosen output pinned on the
// room's WebRTC engine, push-to-talk handed to the host while the room lasts. UI thread only.
#include <QJsonObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/calls/canal_audio_cliente.h"
#include "app/calls/contexto_sala.h"

class MidiaDaSalaReal : public MidiaDaSala {
 public:
  using Registrar = std::function<void(const QString& nivel, const QString& mensagem, const QJsonObject& contexto)>;
  // `canal` outlives the room or is deleted first (then every call does nothing).
  MidiaDaSalaReal(CanalAudioCliente* canal, std::shared_ptr<PrefsDaSala> prefs, Registrar registrar);

  void usarMotor(webrtc::MotorMidia* motor, QString sala) override {
    _motor = motor;
    _sala = std::move(sala);
  }
  QCoro::Task<webrtc::MediaStream*> abrirMicrofone(webrtc::MotorMidia* motor) override;
  void reenviarProcessador() override;
  QCoro::Task<> enviarApertarParaFalar() override;
  QCoro::Task<> aoSairDaSala() override;
  QCoro::Task<> aplicarSaida() override;
  void tocarNotas(QList<Nota> notas, double ganho) override;

 private:
  QPointer<CanalAudioCliente> _canal;
  std::shared_ptr<PrefsDaSala> _prefs;
  Registrar _registrar;
  QString _sala;
  QPointer<webrtc::MotorMidia> _motor;
};

// The microphone's `audio` constraints before the chosen device is added.
QVariantMap restricoesDoMicrofone(const PrefsDaSala* prefs);
