#pragma once
// The process-wide services a room engine uses, injected so that two engines in one process are
// two sessions with their own peer id, backend client, preferences and presence.
// `contextoDoProcesso()` fills it from the process's singletons.
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/calls/presenca_da_sala.h"
#include "app/calls/sfu.h"
#include "app/foundation/config_site.h"
#include "app/foundation/relogio.h"
#include "plugins/webrtc/tipos.h"
#include "supabase/cliente.h"

class ArmazemLocal;

namespace webrtc {
class MediaStream;
class MotorMidia;
}  // namespace webrtc

// The preferences as the engine reads them; `mudou` carries the key, so two keys written before
// the listener runs are two reactions.
class PrefsDaSala : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QJsonValue valor(const QString& chave) const = 0;
  QString texto(const QString& chave) const { return valor(chave).toString(); }
 Q_SIGNALS:
  void mudou(const QString& chave);
};

// The media operations that preference changes, the join and the leave drive; the base does
// nothing (the microphone and playback output are `MidiaDaSalaReal`'s; camera and screen still nothing).
class MidiaDaSala {
 public:
  virtual ~MidiaDaSala() = default;
  virtual void aplicarVolumeSaida() {}
  virtual void aplicarVolumeSons() {}
  virtual QCoro::Task<> aplicarSaida() { co_return; }
  virtual void reenviarProcessador() {}
  virtual QCoro::Task<> enviarApertarParaFalar() { co_return; }
  virtual void reabrirMicrofone() {}
  virtual void reiniciarCamera() {}
  virtual void aplicarQualidadeTela() {}
  // The room's WebRTC engine once it exists (the one playback and capture are set on) and the
  // room's slug for the log.
  virtual void usarMotor(webrtc::MotorMidia* motor, QString sala) {
    (void)motor;
    (void)sala;
  }
  // The room was left: what the join handed to the host (push-to-talk) is taken back.
  virtual QCoro::Task<> aoSairDaSala() { co_return; }
  // The microphone's capture for the room engine `motor`: a stream with one audio track, null
  // when there is nothing to open, or the capture's failure (the room goes on without it).
  virtual QCoro::Task<webrtc::MediaStream*> abrirMicrofone(webrtc::MotorMidia* motor) {
    (void)motor;
    co_return nullptr;
  }
  // Two notes (Hz) played one after the other: the join and leave tones.
  virtual void tocarTons(QList<double> frequencias) { (void)frequencias; }
};

struct ContextoSala {
  QString peerId;
  QPointer<supabase::Cliente> cliente;  // REST, realtime and the access token
  ConfigSite config;
  std::shared_ptr<PrefsDaSala> prefs;
  std::shared_ptr<PresencaDaSala> presenca;
  std::shared_ptr<MidiaDaSala> midia;
  // The SFU client of one room (a `Sfu` over its context and the room's hooks); empty: none.
  std::function<std::unique_ptr<Sfu>(ContextoSfu ctx, GanchosSfu ganchos)> criarSfu;
  std::function<QCoro::Task<webrtc::MotorMidia*>(QObject* dono)> criarMotor;
  // The media devices (input, output, camera); a failure or nothing gives an empty list.
  std::function<QCoro::Task<QList<webrtc::MediaDeviceInfo>>()> aparelhos;
  std::function<void(const QString& nivel, const QString& mensagem, const QJsonObject& contexto)> registrar;
  Relogio* relogio = nullptr;
  // Where per-person volumes and mutes are kept; null: for the room's life only.
  ArmazemLocal* armazem = nullptr;

  // Test seams of the connections: "relay" keeps ICE to relay candidates; host addresses ICE
  // may use (empty: ONDREL_ICE_ENDERECOS or every interface).
  QString politicaIce = QStringLiteral("all");
  QStringList enderecosLocais;
  // Limit of the "/turn.json" request.
  int limiteTurnMs = 10000;
};

// The process's services: `sb()`, `config()`, `Prefs::i()`, `meuPeerId()`, the system clock and
// the event log and `Presenca::i()`; the microphone, output and devices on `CanalAudioCliente::i()`.
ContextoSala contextoDoProcesso();
