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
#include <QSizeF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/calls/atividade_voz.h"
#include "app/calls/chat_da_sala.h"
#include "app/calls/contexto_sala.h"
#include "app/calls/fila_de_midia.h"
#include "app/calls/info_tile.h"
#include "app/calls/ligacao_estado.h"
#include "app/calls/mesa_de_sons.h"
#include "app/calls/metricas_video.h"
#include "app/calls/modo_da_sala.h"
#include "app/calls/par.h"
#include "app/calls/teatro.h"
#include "app/calls/volumes_pares.h"
#include "app/foundation/ligacoes_dados.h"
#include "app/foundation/observavel.h"
#include "app/foundation/prefs.h"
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
  // Mute, deafen and the settings' microphone test (sala_microfone.cpp). Undeafening unmutes
  // only what deafening muted; the test pause nests with nothing.
  QCoro::Task<> alternarMic();
  QCoro::Task<> alternarSurdo();
  QCoro::Task<> pausarParaTesteDeMic();
  QCoro::Task<> retomarAposTesteDeMic();
  // "self", a peer id or an account id: speaking with the microphone on.
  bool falando(const QString& tileId) const;
  bool contaFalando(const QString& contaId) const;
  bool euFalando() const { return _euFalando; }
  bool pausadoParaTeste() const { return _pausadoParaTeste; }
  const QString& microfoneEmUso() const { return _microfoneEmUso; }
  // The soundboard's players' gain (clamped to 0..1 by them).
  double ganhoDosSons() const;

  std::function<void()> aoFicarInativo;
  // A sign of life from the user (input in the window, the countdown's button, the notice).
  void marcarAtividade();

  // Camera and screen sharing. The steps of each kind run one after another.
  QCoro::Task<> startCamera();
  QCoro::Task<> stopCamera();
  QCoro::Task<> alternarCamera();
  QCoro::Task<> startShare();
  QCoro::Task<> stopShare();
  QCoro::Task<> alternarTela();
  // Another source for the running share; the stream (and its id) stays.
  QCoro::Task<> changeShare();
  // Re-applies every outgoing video's parameters (preset, receivers, measured capture).
  void applyQualitySettings();
  // "self" first when the user shares, then the sharing peers in arrival order.
  QStringList activeSharerIds() const;
  // The theater's subject when it is a peer.
  std::optional<QString> telaQueAssisto() const;
  webrtc::MediaStream* streamDaTela() const { return _streamDaTela; }
  std::optional<double> alturaDaCaptura() const { return _alturaDaCaptura; }
  bool escalaConferida() const { return _escalaConferida; }

  // The stage: tiles, names, accounts and the theater.
  InfoTile tile(const QString& id) const;
  QStringList idsNaSala() const;
  QString nomeDoTile(const QString& id) const;
  // Only accounts the site bound to the peer's presence key, never a claimed one.
  std::optional<QString> contaDoTile(const QString& id) const;
  std::optional<QJsonObject> perfilDoTile(const QString& id) const;
  std::optional<QString> peerDaConta(const QString& userId) const;
  QString meuUserId() const;
  QString myName() const;
  void enterTheater(const QString& id);
  void exitTheater();
  void selecionarNoTeatro(const QString& id);
  void cycleTheater(int passo);
  void definirZoom(double valor, std::optional<QSizeF> caixa = std::nullopt);
  void moverPan(QPointF delta, QSizeF caixa);
  void alternarPipOculto();
  void alternarPipTrocado(const QString& id);
  void alternarFaixa();
  const std::optional<QString>& theaterId() const { return _teatro.theaterId; }
  bool faixaOculta() const { return _teatro.faixaOculta; }
  const QSet<QString>& pipTrocados() const { return _teatro.pipTrocados; }
  bool pipOculto() const { return _teatro.pipOculto; }
  // The direct call's cover instead of the stage.
  bool usaCapa() const;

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
  const QString& layout() const { return _teatro.layout; }
  double zoom() const { return _teatro.zoom; }
  QPointF pan() const { return _teatro.pan; }
  int limiteDeSonsDaSala() const { return _sons->limiteDeSonsDaSala(); }
  // The soundboard (mesa_de_sons.h).
  MesaDeSons& sons() const { return *_sons; }
  // The call chat (sala_chat.cpp): the room's voice-channel chat, made at the join of a community
  // room once its members are read; none in a direct call and once the room was left.
  ChatDaSala* chatDaChamada() const { return _saiu ? nullptr : _chatDaChamada.data(); }
  const QJsonArray& membrosDaComunidade() const { return _membrosDaComunidade; }
  // Shown beside the stage; remembered on this computer ("disc:chat-chamada").
  bool chatVisivel() const { return _chatVisivel; }
  // Rows arrived while it was hidden.
  bool chatComNovidade() const { return _chatComNovidade; }
  void mostrarChat(bool mostrar);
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
  // The user answered the warning that an unwatched share is about to stop: ten more minutes.
  void continuarCompartilhando();

  // The user's "estado" fields now.
  QJsonObject meuEstado() const;
  void publicarEstado();

  // Direct call ("lig-" rooms, sala_ligacao.cpp). The call row and the participant rows as the
  // site sends them; the phase is "" outside a call.
  const std::optional<QJsonObject>& linhaDaLigacao() const { return _linhaDaLigacao; }
  bool euLiguei() const { return _euLiguei; }
  QString estadoDaLigacao() const { return _estadoDaLigacao ? _estadoDaLigacao->estado() : QString(); }
  const QList<QJsonObject>& convidados() const { return _convidados; }
  bool encerrandoLigacao() const { return _encerrandoLigacao; }
  QString textoDaFase() const;
  bool mostraDesistir() const;
  // The accepted friends who could be invited, sorted by name (sala_convites.cpp); loaded when
  // a direct call is joined.
  const QList<QJsonObject>& amigosParaChamar() const { return _amigosParaChamar; }
  QCoro::Task<QList<QJsonObject>> carregarAmigosParaChamar();
  QCoro::Task<ResultadoConvite> chamarAmigo(QString perfilId);
  // The names of the group the call would become with `perfilId` added, "você" last.
  QStringList pessoasDoGrupoComTexto(const QString& perfilId) const;
  // The caller gives up: cancels the call (waiting 5 s at most) and leaves.
  QCoro::Task<> desistir();
  std::optional<QJsonObject> perfilDoOutroLado() const;
  // Seconds since the call connected, on the site's clock.
  double duracaoDaLigacao() const;
  int ocupacaoDaLigacao() const;

  // Room mode, SFU application and latency (sala_modo.cpp).
  std::optional<int> minhaLatenciaMs() const { return _minhaLatenciaMs; }
  std::optional<int> mediaLatenciaPropria() const;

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
  bool _trocaVisivel(const Par* par) const;
  QCoro::Task<> _reconstruirPar(QString peerId);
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
  // Who watches the user's screen (sala_plateia.cpp): pauses what nobody receives and stops a
  // share nobody watched for ten minutes.
  void _plateiaMudou();
  void _conferirPlateia();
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
  void _puxadaTerminou(const QString& peerId, const QStringList& erros, bool puxou);
  void _publicacaoTerminou(const QString& papel, const QString& erro);

  // What the video costs, logged every few minutes (sala_custo_video.cpp).
  void _iniciarCustoDoVideo();
  QCoro::Task<> _medirCustoDoVideo();
  webrtc::RTCRtpSender* _senderParaMetrica(const QString& papel) const;
  webrtc::RTCRtpReceiver* _receptorDaTela(const QString& peerId) const;

  // Microphone, voice activity, push-to-talk (sala_microfone.cpp).
  void _ligarMicrofone();
  void _desligarMicrofone();
  void _aposAbrirMic(QPointer<webrtc::MediaStream> stream);
  QCoro::Task<> _mutarMic();
  QCoro::Task<> _desmutarMic();
  QCoro::Task<> _reabrirMicrofone();
  void _bip(QList<double> frequencias);
  void _iniciarDeteccaoDeVoz();
  void _pararDeteccaoDeVoz();
  QCoro::Task<> _amostrarVoz();
  void _definirFalando(bool on);
  void _aoPtt(bool segurando);
  bool _comApertarParaFalar() const;
  webrtc::RTCRtpSender* _senderDoMic() const;
  void _seguirPadraoDoSistema();
  QCoro::Task<> _aoMudarAparelhos();
  QCoro::Task<> _fixarDeNovo(int aposMs);
  QCoro::Task<> _conferirMicMudo(QPointer<webrtc::MediaStream> stream);
  QCoro::Task<std::optional<double>> _rmsDeEntrada();

  // Camera, screen and the stage.
  QCoro::Task<> _ligarCamera();
  QCoro::Task<> _desligarCamera();
  // Queued on the camera's chain: stop, then start with the preference's device.
  QCoro::Task<> _reiniciarCamera();
  QCoro::Task<> _iniciarTela(bool trocar);
  QCoro::Task<> _pararTela();
  QCoro::Task<webrtc::MediaStream*> _capturarTela();
  QCoro::Task<> _trocarTrilhasDaTela(QPointer<webrtc::MediaStream> novo);
  webrtc::MediaStream* _garantirStreamDaTela();
  void _descobrirAlturaDaCaptura();
  QCoro::Task<> _lerAlturaDaCaptura();
  QCoro::Task<> _conferirEscala(double medida);
  webrtc::RTCRtpSender* _senderDaTela() const;
  PresetTela _preset() const;
  void _acertarTeatro();
  // What the user watches goes to the others with the SFU's audience rule (sala_sfu.cpp).
  void _anunciarQuemAssisto();
  bool _usaCapaCom(std::optional<QString> estadoDaLigacao, int linhas) const;

  // Direct call.
  void _iniciarLigacao(const QJsonObject& linhaDaSala);
  QCoro::Task<> _concluirEntradaNaLigacao();
  QCoro::Task<> _prepararLigacao();
  void _abrirCanalDaLigacao();
  QCoro::Task<> _aoAssinarLigacao();
  QCoro::Task<> _lerLinhasDaLigacao(bool tambemAChamada);
  QCoro::Task<> _aoMudarParticipante(QJsonObject novo);
  QCoro::Task<> _recarregarConvidados();
  void _avisarRecusas();
  void _atualizarFase();
  QString _conexaoDaSala() const;
  void _ligacaoNotarMidia();
  void _pintarLigacao();
  void _agendarTiqueDaLigacao();
  void _encerrarPeloDesfecho(const QString& estado);
  QCoro::Task<> _relerLinhaDaLigacao();
  QCoro::Task<> _baterPulso();
  QCoro::Task<> _desistirPorTempo();
  QCoro::Task<> _cancelarLigacaoComLimite();
  supabase::Futuro<bool> _pedirCancelamento(QPointer<Temporizador>* limite);
  QString _nomeDoOutroLado() const;
  void _pararLigacao();

  // The call chat (sala_chat.cpp).
  QCoro::Task<> _iniciarChat();
  void _encerrarChat();

  // Inactivity (sala_inatividade.cpp).
  void _iniciarInatividade();
  void _conferirInatividade();
  bool _presencaNaChamada() const;

  // Room mode, SFU application, latency and ring-back.
  void _depoisDoEstadoRemoto(Par* par, const QJsonObject& campos);
  QCoro::Task<> _conferirModoDaSala();
  void _agendarConferenciaDoApp();
  QCoro::Task<> _conferirAppDoSfu();
  void _iniciarLatencias();
  QCoro::Task<> _medirLatencias();
  void _emitirRetorno();
  void _pararModo();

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
  std::optional<QString> _assistindoAnunciado;
  std::optional<qint64> _semPlateiaDesde;
  QPointer<Temporizador> _timerPlateia;
  struct CustoDoVideo {
    std::optional<ContadoresVideo> contadores;
    qint64 proxima = 0;
  };
  QHash<QString, CustoDoVideo> _contadoresDeVideo;  // "tela-saindo" | "camera-saindo" | "tela-entrando"
  QPointer<Temporizador> _timerCustoDoVideo;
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
  EstadoTeatro _teatro;
  FilaDeMidia* _filaCamera = new FilaDeMidia(this);
  FilaDeMidia* _filaTela = new FilaDeMidia(this);
  std::optional<double> _alturaDaCaptura;
  bool _escalaConferida = false;
  QPointer<Temporizador> _timerAltura;
  QPointer<Temporizador> _timerAlturaFinal;
  MesaDeSons* _sons = nullptr;
  bool _podeGerenciarSons = false;
  bool _podeConvidarPorLink = false;
  bool _chatVisivel = true;
  bool _chatComNovidade = false;
  QPointer<ChatDaSala> _chatDaChamada;
  QJsonArray _membrosDaComunidade;
  qint64 _ultimaAtividadeEm = 0;
  bool _avisouInatividade = false;
  QPointer<Temporizador> _timerInatividade;
  QString _micIdAplicado;
  QString _microfoneEmUso;
  bool _micAntesDoSurdo = false;
  bool _pausadoParaTeste = false;
  bool _micAntesDoTeste = false;
  bool _euFalando = false;
  bool _amostrando = false;
  bool _seguindoPadraoDoSistema = false;
  bool _buscandoMicrofone = false;
  bool _micMudoSemSaida = false;
  AtividadeDeVoz _voz;
  QPointer<Temporizador> _timerDeteccaoDeVoz;
  QMetaObject::Connection _ouvintePtt;
  QMetaObject::Connection _ouvinteAparelhos;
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

  // Direct call.
  std::optional<QJsonObject> _linhaDaLigacao;
  bool _euLiguei = false;
  std::optional<LigacaoEstado> _estadoDaLigacao;
  QList<QJsonObject> _convidados;
  QList<QJsonObject> _amigosParaChamar;
  QHash<QString, QString> _estadosVistos;  // person → participant state last looked at for declines
  QPointer<supabase::CanalRealtime> _canalDaLigacao;
  QPointer<Temporizador> _relogioDaLigacao;
  QPointer<Temporizador> _timerPulso;
  QPointer<Temporizador> _timerRetorno;
  QPointer<Temporizador> _timerDesistir;
  bool _encerrandoLigacao = false;
  double _desvioDoRelogioMs = 0;
  bool _relendoLigacao = false;
  int _leiturasDaLigacao = 0;

  // Room mode, SFU application, latency.
  qint64 _modoConferidoEm = 0;
  QPointer<Temporizador> _timerConferenciaDoApp;
  bool _reconectandoSfu = false;
  qint64 _appMovidoEm = 0;
  QPointer<Temporizador> _timerLatencia;
  bool _medindoLatencias = false;
  std::optional<int> _minhaLatenciaMs;
  LatenciaEnviada _ultimaLatenciaEnviada;
};
