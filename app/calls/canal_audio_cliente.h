#pragma once
// The application's side of "ondrel/audio" (host/canal_audio.h lists what the host answers),
// the held state of the push-to-talk key the host reports, and the cached device list.
// No call raises: a missing host, an unanswered method or an answer of the wrong type gives the
// neutral value (false, 0, "", {}), the statistics {"erro": text}; so the room works without a
// host or its microphone processor. UI thread only.
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "engine/mensageiro.h"
#include "plugins/webrtc/tipos.h"

inline constexpr const char* kCanalAudioApp = "ondrel/audio";

struct DependenciasCanalAudio {
  QPointer<engine::Mensageiro> mensageiro;      // null: no host; every call is neutral
  std::function<QJsonValue(QString)> pref;      // empty: every preference is its default
  // The WebRTC engine's devices and their change event; empty: the process's `MediaDevices`.
  std::function<QCoro::Task<QList<webrtc::MediaDeviceInfo>>()> enumerar;
  std::function<void(QObject* contexto, std::function<void()> aoMudar)> seguirMudancas;
};

class CanalAudioCliente : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool pttSegurando READ pttSegurando NOTIFY pttMudou)
  Q_PROPERTY(int versaoDosAparelhos READ versaoDosAparelhos NOTIFY aparelhosMudaram)
 public:
  explicit CanalAudioCliente(DependenciasCanalAudio d, QObject* pai = nullptr);
  // The process's client, on `engine::Motor::atual()` and `Prefs::i()`.
  static CanalAudioCliente& i();

  QCoro::Task<QString> microfonePadrao();
  QCoro::Task<QString> saidaPadrao();
  // Opt-outs of the system's ducking that succeeded.
  QCoro::Task<int> sairDoDucking();
  // Sends the microphone preferences to the host's processor; true when it is attached.
  QCoro::Task<bool> processadorMic();
  QCoro::Task<QVariantMap> processadorMicStats();
  // Counts as released until the host reports the next change.
  QCoro::Task<> definirApertarParaFalar(bool ligado, QString tecla);
  bool pttSegurando() const { return _ptt; }

  // The preference "micId"/"saidaId", else the host's default; "" means the engine's default.
  QCoro::Task<QString> microfoneEscolhido();
  QCoro::Task<QString> saidaEscolhida();
  // `restricoes` with "optional" [{"sourceId": the chosen microphone}] when there is one.
  QCoro::Task<QVariantMap> comMicrofone(QVariantMap restricoes);

  // The WebRTC engine's "record from" and "play through" for a device id; false when refused.
  // Called after waits: it checks itself that its engine still lives.
  using UsarAparelho = std::function<bool(QString)>;
  // Pins the chosen devices, mapped to listed ids (`idDaLista`): {"entrada": bool, "saida": bool},
  // false for a side with no choice or that the engine refused.
  QCoro::Task<QVariantMap> fixarAparelhosPorIndice(UsarAparelho gravarDe, UsarAparelho tocarEm);
  // Plays through the chosen output as it is (no mapping); a refusal is ignored.
  QCoro::Task<> aplicarSaida(UsarAparelho tocarEm);

  // One enumeration shared by every caller until a device change; its failure reaches the
  // callers and drops the cache.
  QCoro::Task<QList<webrtc::MediaDeviceInfo>> aparelhosDeMidia();
  int versaoDosAparelhos() const { return _versao; }

 Q_SIGNALS:
  void pttMudou(bool segurando);
  void aparelhosMudaram();

 private:
  struct Pedido;
  struct EsperaPedido;
  QJsonValue _pref(const QString& chave) const;
  void _instalarPtt();
  void _seguirAparelhos();
  void _definirPtt(bool segurando);

  DependenciasCanalAudio _d;
  bool _ptt = false;
  bool _pttInstalado = false;
  bool _seguindo = false;
  int _versao = 0;
  std::shared_ptr<Pedido> _pedido;
};

// The arguments of "processadorMic" from the preferences "volumeMic", "reducaoRuido",
// "sensibilidadeAuto" and "sensibilidadeDb".
QVariantMap argumentosProcessadorMic(const std::function<QJsonValue(QString)>& pref);

// Maps a chosen id (possibly a host endpoint id ending in "{GUID}") to the id of a listed device
// of `tipo`: the same id, else one containing the id's last GUID (any case); else unchanged.
QString idDaLista(const QString& escolhido, const QString& tipo, const QList<webrtc::MediaDeviceInfo>& lista);
