#pragma once
// The SFU client of one room: every control step is a POST to the site's "/sfu"; media goes
// over two connections of the room's engine, `envio` (publishing the local roles) and
// `recebimento` (pulling other participants' tracks). Steps that talk to "/sfu" or negotiate
// run one at a time in a queue; `encerrar` starts a new generation, so steps of an earlier
// connection end without effect. Replacing a sender's track (pausing) never queues.
//
// webrtcbin has no trickle towards the site, so every local description is sent once ICE
// gathering completed. A connection the engine calls "connected" that kept sending media for
// `kSilencioMs` with no word back counts as "disconnected": the SFU reports every second on
// the media it receives, and it drops a peer whose path went dead while the engine still calls
// the link connected, so a publisher would otherwise never reconnect. A released pulled track keeps its transceiver receive-only (an inactive
// m-line would end every pulled track of the connection); the site stops forwarding it.
// UI thread only.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <coroutine>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/calls/sfu_protocolo.h"
#include "app/foundation/config_site.h"
#include "plugins/webrtc/tipos.h"
#include "supabase/cliente.h"

class Temporizador;

namespace webrtc {
class MediaStream;
class MediaStreamTrack;
class MotorMidia;
class RTCPeerConnection;
class RTCRtpReceiver;
class RTCRtpSender;
class RTCRtpTransceiver;
}  // namespace webrtc

namespace sfu {
inline constexpr int kSilencioMs = 5000;
}

struct ContextoSfu {
  QPointer<supabase::Cliente> cliente;  // the token and the keep-alive RPC
  ConfigSite config;                    // origin, sfuMultiAtivo
  QPointer<webrtc::MotorMidia> motor;
  QStringList enderecosLocais;
  QString politicaIce = QStringLiteral("all");
  int limiteMs = 15000;  // one "/sfu" request; an unanswered one would hold the whole queue
};

struct GanchosSfu {
  std::function<void(QString estado)> aoMudarEstado;
  std::function<void(QString peerId, QString papel, webrtc::MediaStreamTrack* trilha)> aoReceberTrilha;
  std::function<void()> aoPublicar;
  std::function<void(QJsonObject diag)> aoRefazerRecebimento;
  std::function<void()> aoPerderEnvio;
  std::function<void(QString papel, QString erro)> aoFalharPublicacao;
};

class Sfu : public QObject {
  Q_OBJECT
 public:
  Sfu(ContextoSfu ctx, GanchosSfu ganchos, QObject* pai = nullptr);
  ~Sfu() override;
  // What the room reads and drives is virtual: room tests that need no media give a stand-in.

  using Trilhas = QHash<QString, webrtc::MediaStreamTrack*>;
  using Streams = QHash<QString, webrtc::MediaStream*>;

  // Replaces any earlier connection; the send session id, none when nothing was published.
  virtual QCoro::Task<std::optional<QString>> conectar(Trilhas trilhas, QList<QVariantMap> iceServers, QString sala,
                                                      Streams streams);
  QCoro::Task<> trocarTrilha(QString papel, webrtc::MediaStreamTrack* trilha);
  void pausarEnvio(QStringList papeis);
  virtual QCoro::Task<> puxar(QString peerId, QString sessaoRemota, QStringList papeis);
  virtual bool puxado(const QString& peerId) const;
  // Every role of the participant when `papeis` is none.
  virtual QCoro::Task<> soltar(QString peerId, std::optional<QStringList> papeis = std::nullopt);
  virtual void encerrar();
  QCoro::Task<> definirIceServers(QList<QVariantMap> lista);

  virtual QString estado() const;
  QString diagnostico() const;
  virtual QStringList publicadas() const;
  webrtc::RTCRtpSender* sender(const QString& papel) const;
  webrtc::RTCRtpReceiver* receptor(const QString& peerId) const;
  virtual QCoro::Task<std::optional<int>> rtt();

  virtual std::optional<QString> idDaSessaoEnvio() const {
    return _sessaoEnvio ? std::optional(_sessaoEnvio->id) : std::nullopt;
  }
  std::optional<QString> sessaoEnvio() const { return idDaSessaoEnvio(); }
  std::optional<QString> sessaoRecebimento() const {
    return _sessaoRecebimento ? std::optional(_sessaoRecebimento->id) : std::nullopt;
  }
  QHash<QString, QString> puxadas() const { return _puxadas; }
  // The relay application the next sessions ask for; kept across `encerrar`.
  virtual void definirApp(QString app) { _app = std::move(app); }
  std::optional<QString> app() const { return _app; }
  int geracao() const { return _geracao; }

 private:
  struct Vez {
    Sfu* sfu;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { sfu->_esperando << h; }
    void await_resume() const noexcept {}
  };
  void _acordar();
  QList<std::coroutine_handle<>> _esperando;
  using Operacao = std::function<QCoro::Task<QVariant>(int)>;
  Operacao _opConectar(QStringList papeis);
  Operacao _opPublicarTarde(QString papel);
  Operacao _opPuxar(QString peerId, QString sessao, QStringList papeis);
  Operacao _opSoltar(QString peerId, std::optional<QStringList> papeis);
  QCoro::Task<QVariant> _emFila(Operacao op);
  void _vigente(int geracao) const;
  QCoro::Task<QJsonObject> _chamar(int geracao, std::optional<SessaoSfu> sessao, sfu::Campos corpo);
  sfu::Campos _destinoDaSessao() const;
  QCoro::Task<SessaoSfu> _novaSessao(int geracao);
  QCoro::Task<QJsonObject> _abrirEnvioPublicando(int geracao, sfu::Campos corpo);
  void _manterSalaViva();
  void _avisarPerdaDeEnvio();

  webrtc::RTCPeerConnection* _novaConexao(bool envio);
  QCoro::Task<webrtc::RTCSessionDescriptionInit> _descricaoLocal(QPointer<webrtc::RTCPeerConnection> pc);
  QCoro::Task<QVariant> _empurrar(int geracao, QStringList papeis);
  std::optional<QString> _midDoEnvio(webrtc::RTCRtpTransceiver* t, const QString& sdp) const;
  QCoro::Task<QVariant> _passoConectar(int geracao, QStringList papeis);
  webrtc::MediaStreamTrack* _trilhaDe(const QString& papel) const;
  QCoro::Task<> _publicarTarde(QString papel);
  QCoro::Task<QVariant> _passoPublicarTarde(int geracao, QString papel);
  void _aplicarPausa();
  QCoro::Task<QVariant> _passoPuxar(int geracao, QString peerId, QString sessaoRemota, QStringList papeis);
  QCoro::Task<std::optional<QJsonObject>> _garantirRecebimento(int geracao, QJsonArray itens);
  QCoro::Task<QVariant> _passoSoltar(int geracao, QString peerId, std::optional<QStringList> papeis);
  QJsonObject _diagnosticoRecebimento(const QJsonValue& acao, const QJsonValue& status) const;
  void _recebimentoQuebrou(int geracao, const std::exception& erro);
  void _descartarRecebimento();
  void _aoTrilhaRecebida(webrtc::RTCPeerConnection* pc, webrtc::RTCRtpTransceiver* t, webrtc::MediaStreamTrack* trilha);
  QString _estadoVisto(webrtc::RTCPeerConnection* pc) const;
  void _conferirEstados();

  ContextoSfu _ctx;
  GanchosSfu _g;
  int _geracao = 0;
  qint64 _proximaVez = 0, _vez = 0;  // the queue: tickets served in order
  std::optional<SessaoSfu> _sessaoEnvio, _sessaoRecebimento;
  std::optional<QString> _sala, _app;
  bool _semNovaEPublicar = false, _semNovaEPuxar = false;
  Temporizador* _timerSalaViva = nullptr;
  Temporizador* _timerSilencio = nullptr;

  QPointer<webrtc::RTCPeerConnection> _envio, _recebimento;
  QList<QVariantMap> _iceServers;
  Streams _streams;
  QHash<QString, webrtc::RTCRtpTransceiver*> _transceivers;
  QStringList _negociados;  // in negotiation order
  QStringList _pausados;
  QHash<QString, QPointer<webrtc::MediaStreamTrack>> _pendentes;
  QHash<QString, QPointer<webrtc::MediaStreamTrack>> _atuais;
  struct Origem {
    QString papel, peerId;
  };
  QHash<QString, Origem> _origemPorMid;
  QHash<QString, QString> _puxadas;  // "<peerId>:<role>" → mid
  QString _estadoEnvio = QStringLiteral("new"), _estadoRecebimento = QStringLiteral("new");
};

// Disposes of a connection and closes it; failures ignored.
QCoro::Task<> liberarConexao(QPointer<webrtc::RTCPeerConnection> conexao);
