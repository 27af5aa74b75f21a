#pragma once
// The room's microphone and playback output on the audio-channel client: the capture opened with
// the chosen microphone and the processor's settings sent, the chosen output pinned on the
// room's WebRTC engine, push-to-talk handed to the host while the room lasts. UI thread only.
#include <QJsonObject>
#include <QByteArray>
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

  // The confirmation tones: note i starts at 0.11 × i s, 0.11 s long, at "volumeSaida" × 0.3 / 100.
  void tocarTons(QList<double> frequencias) override;
  void tocarNotas(QList<Nota> notas, double ganho) override;
  bool pttSegurando() const override { return _canal && _canal->pttSegurando(); }
  QMetaObject::Connection seguirPtt(QObject* contexto, std::function<void(bool)> aoMudar) override;
  QMetaObject::Connection seguirAparelhos(QObject* contexto, std::function<void()> aoMudar) override;
  QCoro::Task<QString> microfoneEscolhido() override;
  void usarMicrofoneProvisorio(QString id) override { _provisorio = std::move(id); }
  QCoro::Task<QVariantMap> estatisticasDoMicrofone() override;
  QCoro::Task<int> sairDoDucking() override;
  QCoro::Task<QVariantMap> fixarAparelhos() override;

  // Where rendered tones go; the process's `Sons` unless a test listens.
  using Tocador = std::function<void(QByteArray wav)>;
  void definirTocador(Tocador t) { _tocador = std::move(t); }

 private:
  QPointer<CanalAudioCliente> _canal;
  std::shared_ptr<PrefsDaSala> _prefs;
  Registrar _registrar;
  QString _sala;
  QPointer<webrtc::MotorMidia> _motor;
  QString _provisorio;
  Tocador _tocador;
};

// The microphone's `audio` constraints before the chosen device is added.
QVariantMap restricoesDoMicrofone(const PrefsDaSala* prefs);
