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
#include <QVariantMap>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/calls/chat_da_sala.h"
#include "app/calls/presenca_da_sala.h"
#include "app/calls/seletor_tela.h"
#include "app/calls/sfu.h"
#include "app/foundation/config_site.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sons.h"
#include "plugins/webrtc/tipos.h"
#include "supabase/cliente.h"

class ArmazemLocal;

namespace plugins {
class TocadorAudio;
}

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
  // Writes a preference (the room's own choices, e.g. a microphone that was proven to work).
  virtual void gravar(const QString& chave, const QJsonValue& valor) {
    (void)chave;
    (void)valor;
  }
 Q_SIGNALS:
  void mudou(const QString& chave);
};

// The media operations that preference changes, the join and the leave drive; the base does
// nothing (the microphone and playback output are `MidiaDaSalaReal`'s; the engine opens cameras and
// screens itself).
class MidiaDaSala {
 public:
  virtual ~MidiaDaSala() = default;
  virtual void aplicarVolumeSaida() {}
  virtual void aplicarVolumeSons() {}
  virtual QCoro::Task<> aplicarSaida() { co_return; }
  virtual void reenviarProcessador() {}
  virtual QCoro::Task<> enviarApertarParaFalar() { co_return; }
  virtual void reabrirMicrofone() {}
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
  // Notes synthesised at the peak `ganho` (0.0001..1) and played once, not awaited: every tone
  // of the room (confirmation, join and leave, ring-back) goes through here.
  virtual void tocarNotas(QList<Nota> notas, double ganho) {
    (void)notas;
    (void)ganho;
  }

  // The microphone's side of the host (sala_microfone.cpp):
  // The push-to-talk key as the host last reported it; `aoMudar` on every change while
  // `contexto` lives.
  virtual bool pttSegurando() const { return false; }
  virtual QMetaObject::Connection seguirPtt(QObject* contexto, std::function<void(bool)> aoMudar) {
    (void)contexto;
    (void)aoMudar;
    return {};
  }
  // A change of the media devices (the cached list is stale).
  virtual QMetaObject::Connection seguirAparelhos(QObject* contexto, std::function<void()> aoMudar) {
    (void)contexto;
    (void)aoMudar;
    return {};
  }
  // The microphone the next opening resolves to: the chosen one, else the host's default; ""
  // is the engine's default.
  virtual QCoro::Task<QString> microfoneEscolhido() { co_return QString(); }
  // Opens `id` instead of the chosen microphone until called with ""; never stored.
  virtual void usarMicrofoneProvisorio(QString id) { (void)id; }
  // The host processor's statistics ("blocos", "rmsEntrada", ...); {} without one.
  virtual QCoro::Task<QVariantMap> estatisticasDoMicrofone() { co_return QVariantMap(); }
  // Asked again a few seconds after the microphone opened: the system may undo them meanwhile.
  virtual QCoro::Task<int> sairDoDucking() { co_return 0; }
  virtual QCoro::Task<QVariantMap> fixarAparelhos() { co_return QVariantMap(); }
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
  // The screen and window picker; empty: nothing can be chosen.
  EscolherTela escolherTela;
  std::function<void(const QString& nivel, const QString& mensagem, const QJsonObject& contexto)> registrar;
  Relogio* relogio = nullptr;
  // A player for the community sounds played in the room; empty or null: they are not heard.
  std::function<std::unique_ptr<plugins::TocadorAudio>()> criarTocadorDeSom;
  // Seconds since the computer's last input, nothing when the system cannot say.
  std::function<std::optional<int>()> ociosidade;
  // Where per-person volumes and mutes are kept, and whether the call chat is shown; null: for
  // the room's life only.
  ArmazemLocal* armazem = nullptr;
  // The call chat of a community room; empty or null: the room has none.
  CriarChatDaSala criarChat;

  // Test seams of the connections: "relay" keeps ICE to relay candidates; host addresses ICE
  // may use (empty: ONDREL_ICE_ENDERECOS or every interface).
  QString politicaIce = QStringLiteral("all");
  QStringList enderecosLocais;
  // Limit of the "/turn.json" request.
  int limiteTurnMs = 10000;

  // A fresh read of the site configuration (nothing on failure), and making one the process's.
  // Empty: the room never re-reads it.
  std::function<QCoro::Task<std::optional<ConfigSite>>()> releerConfig;
  std::function<void(ConfigSite)> adotarConfig;
};

// The process's services: `sb()`, `config()`, `Prefs::i()`, `meuPeerId()`, the system clock and
// the event log and `Presenca::i()`; the microphone, output and devices on `CanalAudioCliente::i()`.
ContextoSala contextoDoProcesso();
