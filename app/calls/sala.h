#pragma once
// The room engine: one joined room. It walks the join, keeps the room channel (presence and the
// room's broadcasts), one `Par` per other session and, in the mesh, one peer connection per peer,
// and releases all of it once when it leaves. A change notifier: `mudou` after every visible
// change; the observable values notify on their own.
//
// Everything runs on the UI thread. Asynchronous steps re-check `saiu()` and the identity of the
// peer they work on after every wait.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/calls/contexto_sala.h"
#include "app/calls/par.h"
#include "app/calls/volumes_pares.h"
#include "app/foundation/observavel.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"
#include "supabase/realtime/canal_realtime.h"
#include "supabase/realtime/futuro.h"

class Sala : public QObject {
  Q_OBJECT
 public:
  using AoSair = std::function<void(std::optional<QString> aviso, std::optional<QString> codigo)>;
  using AoMudarFase = std::function<void(QString fase, double segundos)>;
  using AoAvisar = std::function<void(QString titulo, QString texto, bool erro)>;

  Sala(ContextoSala ctx, QString salaSlug, QJsonObject meuPerfil, bool comCamera, bool comTela, AoSair aoSair,
       AoMudarFase aoMudarFase, AoAvisar aoAvisar, QObject* pai = nullptr);
  ~Sala() override;

  // Returns when the join has finished or failed; a failure ends in `falha`, never in an error.
  QCoro::Task<> entrar();
  // The first call releases everything and calls the leave callback; later calls return at once.
  QCoro::Task<> sair(std::optional<QString> aviso = std::nullopt, std::optional<QString> codigo = std::nullopt);
  // Leave tone, then leave 220 ms later.
  void sairPeloBotao();
  // At quit, in a direct call not yet left: tells the site the user left (the exit hook waits
  // at most 2 s for it).
  QCoro::Task<> sairAoFechar();
  // The reaction to the change of one preference key.
  QCoro::Task<> aoMudarPref(QString chave);

  // Microphone: opened through the media seam, carried on the camera stream.
  QCoro::Task<> startMic();
  QCoro::Task<> stopMic();

  std::function<void()> aoFicarInativo;

  // Observable values.
  Observavel<QStringList> passos;
  Observavel<std::optional<QString>> falha;
  Observavel<std::optional<QString>> veredito;
  Observavel<std::optional<QString>> avisoDeCompartilhamento;
  Observavel<std::optional<QString>> avisoDeInatividade;
  Observavel<int> versaoDeFala{0};

  // Read outside.
  const QString& salaSlug() const { return _salaSlug; }
  const QJsonObject& meuPerfil() const { return _meuPerfil; }
  const std::optional<QJsonObject>& linhaDaSala() const { return _linhaDaSala; }
  const std::optional<QString>& comunidadeId() const { return _comunidadeId; }
  const std::optional<QString>& ligacaoId() const { return _ligacaoId; }
  const QList<QVariantMap>& servidoresIce() const { return _servidoresIce; }
  bool temRelay() const { return _temRelay; }
  qint64 entrouEm() const { return _entrouEm; }
  bool saiu() const { return _saiu; }
  bool inscrito() const { return _inscrito; }
  // In arrival order.
  QList<Par*> pares() const;
  Par* par(const QString& peerId) const { return _pares.value(peerId); }
  const QHash<QString, QString>& contaDoPar() const { return _contaDoPar; }
  const QHash<QString, QJsonObject>& perfisPorConta() const { return _perfisPorConta; }
  bool micOn() const { return _micOn; }
  bool cameraOn() const { return _cameraOn; }
  bool sharing() const { return _sharing; }
  bool deafened() const { return _deafened; }
  bool podeConvidarPorLink() const { return _podeConvidarPorLink; }
  bool podeGerenciarSons() const { return _podeGerenciarSons; }
  const QString& layout() const { return _layout; }
  double zoom() const { return _zoom; }
  QPointF pan() const { return _pan; }
  int limiteDeSonsDaSala() const { return _limiteDeSonsDaSala; }
  bool chatVisivel() const { return _chatVisivel; }
  qint64 ultimaAtividadeEm() const { return _ultimaAtividadeEm; }
  const QString& micIdAplicado() const { return _micIdAplicado; }
  const QString& cameraIdAplicado() const { return _cameraIdAplicado; }
  const QString& reducaoAplicada() const { return _reducaoAplicada; }

  // How loud a peer is heard here ("voz" | "tela", 0..200) and its local mute; kept for the
  // peer's account once presence names it, else for its peer id.
  int volumeDoPar(const QString& peerId, const QString& tipo);
  void definirVolumeDoPar(const QString& peerId, const QString& tipo, int volume);
  bool parSilenciado(const QString& peerId) const;
  void definirSilencioDoPar(const QString& peerId, bool silenciado);
  int estadosPendentes() const { return int(_estadosPendentes.size()); }
  webrtc::MotorMidia* motor() const { return _motor; }
  webrtc::MediaStream* streamDaCamera() const { return _streamDaCamera; }
  const ContextoSala& contexto() const { return _ctx; }
  // "sfu" or "malha", as the site configuration says.
  QString modo() const { return _ctx.config.sfuAtivo ? QStringLiteral("sfu") : QStringLiteral("malha"); }
  // The SFU client (none in the mesh) and its diagnostic line ("sem sfu" without one).
  Sfu* sfu() const { return _sfu.get(); }
  QString diagSfu() const;

  // The user's "estado" fields now.
  QJsonObject meuEstado() const;
  void publicarEstado();

 Q_SIGNALS:
  void mudou();
  void micConcluido();

 private:
  friend class SalaTeste;
  struct ErroEntrada {
    QString codigo;
  };

  // Join and leave.
  QCoro::Task<> _entrarNaSala();
  void _abrirCanalDaSala();
  void _ouvirPrefs();
  void _tentarTurnDeNovo();
  void _aoStatusDoCanal(supabase::StatusCanal status, const QString& erro);
  QCoro::Task<> _aoInscrever();
  void _falharPassoDaVoz(const QString& codigo);
  void _falharEVoltar(const QString& codigo);
  void _cancelarPassoDaVoz();
  QCoro::Task<> _esperarMic();
  void _avisar() { Q_EMIT mudou(); }
  void _registrar(const QString& nivel, const QString& mensagem, const QJsonObject& contexto = {}) const;
  Temporizador* _temporizador(int ms, bool unico, std::function<void()> f) { return _temporizador(this, ms, unico, std::move(f)); }
  Temporizador* _temporizador(QObject* dono, int ms, bool unico, std::function<void()> f);
  webrtc::RTCConfiguration _configuracaoRtc() const;
  qint64 _agoraMs() const { return _ctx.relogio->agoraMs(); }

  // TURN.
  QCoro::Task<> _carregarTurn();
  QCoro::Task<> _renovarTurn();
  void _agendarRenovacaoTurn(std::optional<qint64> expiraEm);
  void _trocarTurn(QList<QVariantMap> lista);
  QCoro::Task<> _reconfigurarIce(QPointer<Par> par);
  QCoro::Task<supabase::RespostaHttp> _pedirTurn();

  // Presence and the broadcast protocol.
  void _sincronizarPresenca();
  QCoro::Task<> _carregarPerfilDaConta(QString userId);
  void _conferirChamadaNoSite();
  bool _perdiAChamadaNoSite() const;
  bool _naPresenca(const QString& chave) const;
  void _enviar(const QString& tipo, const QJsonObject& campos);
  void _aplicarEstadoRemoto(const QJsonObject& campos);
  void _aplicarEstadoPendente(const QString& peerId);
  void _guardarEstadoPendente(const QString& from, const QJsonObject& campos);
  void _aplicarFalando(const QJsonObject& campos);
  void _aplicarLatenciaRemota(const QJsonObject& campos);

  // Peers and mesh negotiation.
  Par* _criarPar(const QString& peerId, bool polite, std::optional<QString> nome);
  QCoro::Task<> _montarConexao(QPointer<Par> par);
  void _ligarConexao(Par* par, webrtc::RTCPeerConnection* pc);
  QCoro::Task<> _aoNegociar(QPointer<Par> par);
  void _aoCandidatoLocal(Par* par, const QJsonObject& candidato);
  void _aoEstadoDaConexao(Par* par);
  void _aoEstadoDaSinalizacao(Par* par);
  void _receberSinal(const QJsonObject& campos);
  struct Operacao {
    QJsonObject sinal;
    bool negociar = false;
    bool destravar = false;
  };
  void _enfileirar(const QString& peerId, Operacao op);
  QCoro::Task<> _drenar(QString peerId);
  QCoro::Task<> _tratarSinal(QJsonObject campos);
  QCoro::Task<> _aplicarCandidatos(QPointer<Par> par, QJsonArray candidatos);
  void _enviarSinal(const QString& peerId, const QJsonObject& campos);
  QCoro::Task<QPointer<Par>> _esperarConexao(QString peerId, QPointer<Par> par);
  void _tentarIceRestart(Par* par);
  QCoro::Task<Par*> _recriarConexaoPar(QString peerId);
  QCoro::Task<> _destravarSinalizacao(QPointer<Par> par);
  void _removerPar(const QString& peerId, bool silencioso = false);
  QCoro::Task<> _broadcastTrack(QString papel, QPointer<webrtc::MediaStreamTrack> track, QPointer<webrtc::MediaStream> stream);
  webrtc::RTCRtpSender* _adicionarTrilha(webrtc::RTCPeerConnection* pc, webrtc::MediaStreamTrack* track, webrtc::MediaStream* stream);
  void _preferirCodec(webrtc::RTCPeerConnection* pc, webrtc::RTCRtpSender* sender, bool ehTela);
  std::optional<QString> _midDoSender(webrtc::RTCPeerConnection* pc, webrtc::RTCRtpSender* sender) const;
  webrtc::MediaStream* _garantirStreamDaCamera();
  void _aplicarStreamsDoPar(Par* par);
  QString _pessoaDoPar(const QString& peerId) const;
  void _aplicarVolumesDoPar(Par* par);
  void _aplicarVolumes();

  // The room over the SFU (sala_sfu.cpp).
  QCoro::Task<> _conectarSfu();
  QCoro::Task<bool> _entrarNoSfu();
  GanchosSfu _ganchosSfu();
  int _espectadores() const;
  QStringList _papeisPausados() const;
  void _plateiaMudouSfu();
  void _trocarTrilhaSfu(const QString& papel, webrtc::MediaStreamTrack* trilha);
  void _sincronizarPuxadasSfu(const QString& peerId);
  void _receberTrilhaSfu(const QString& peerId, const QString& papel, webrtc::MediaStreamTrack* trilha);
  void _aplicarStreamsSfu(Par* p);
  void _limparStreamsSfu(const QString& prefixo = {});
  void _estadoDoSfuMudou(const QString& estado);
  void _reconectarSfu();
  void _soltarDoSfu(const QString& peerId);
  void _sincronizarPuxadasSfuDepois(const QString& peerId, int ms);
  void _reconectarSfuDepois(int ms);
  void _puxadaTerminou(const QString& peerId, const QString& erro);
  void _publicacaoTerminou(const QString& papel, const QString& erro);

  ContextoSala _ctx;
  const QString _salaSlug;
  const QJsonObject _meuPerfil;
  const bool _comCamera;
  const bool _comTela;
  AoSair _aoSair;
  AoMudarFase _aoMudarFase;
  AoAvisar _aoAvisar;

  std::optional<QJsonObject> _linhaDaSala;
  std::optional<QString> _comunidadeId;
  std::optional<QString> _ligacaoId;
  QPointer<supabase::CanalRealtime> _canalDaSala;
  std::unique_ptr<Sfu> _sfu;
  QHash<QString, QPointer<webrtc::MediaStream>> _streamsDoSfu;  // "<peerId>:tela" | "<peerId>:camera"
  QPointer<Temporizador> _timerEstadoSfu;
  int _tentativasSfu = 0;
  bool _reconectandoSfu = false;
  QList<QVariantMap> _servidoresIce;
  QList<QVariantMap> _servidoresTurn;
  QPointer<Temporizador> _timerTurn;
  bool _temRelay = false;
  qint64 _entrouEm = 0;
  bool _saiu = false;
  bool _jaSincronizou = false;
  qint64 _sincronizouEm = 0;
  bool _inscrito = false;
  QPointer<Temporizador> _timerRealtime;
  QHash<QString, Par*> _pares;
  QStringList _ordemDosPares;
  struct EstadoPendente {
    QJsonObject campos;
    qint64 em = 0;
  };
  QHash<QString, EstadoPendente> _estadosPendentes;
  QHash<QString, QString> _contaDoPar;
  volumes::VolumesDosPares _volumes{nullptr};
  QHash<QString, QJsonObject> _perfisPorConta;
  QPointer<webrtc::MediaStream> _streamDaTela;
  QPointer<webrtc::MediaStream> _streamDaCamera;
  QPointer<webrtc::MediaStream> _streamDoMic;
  bool _sharing = false;
  bool _cameraOn = false;
  bool _micOn = false;
  bool _deafened = false;
  bool _abrindoMic = false;
  QString _layout = QStringLiteral("grid");
  std::optional<QString> _theaterId;
  double _zoom = 1.0;
  QPointF _pan;
  int _limiteDeSonsDaSala = 3;
  bool _podeGerenciarSons = false;
  bool _podeConvidarPorLink = false;
  bool _chatVisivel = true;
  qint64 _ultimaAtividadeEm = 0;
  QString _micIdAplicado;
  QString _cameraIdAplicado;
  QString _reducaoAplicada;
  QMetaObject::Connection _ouvintePrefs;
  QMetaObject::Connection _ouvintePresenca;
  QMetaObject::Connection _ouvintePerfis;
  QPointer<Temporizador> _timerChamadaNoSite;

  QPointer<webrtc::MotorMidia> _motor;
  // The room-channel step: finished once, by the status callback, its 15 s timer or the leave.
  std::optional<supabase::Futuro<std::optional<QString>>> _passoDaVoz;
  QPointer<Temporizador> _timerPassoDaVoz;
  // Per peer, one step at a time: received signals, our offers and the unlock never interleave
  // on one connection (the engine has no operations chain of its own).
  QHash<QString, QList<Operacao>> _filas;
  QSet<QString> _drenando;
};
