/*
 * Sends and receives a room's tracks through a media server, using one peer connection for each
 * direction and the site's /sfu route for sessions and descriptions. Connecting, late publishing,
 * pulling and releasing are queued by _emFila, which runs them one at a time because each may
 * renegotiate a shared connection. conectar must come first, since the queue skips steps while
 * there is no sending connection. encerrar raises _geracao, and a step that resumes afterwards
 * stops at _vigente instead of touching the new state. Results and losses reach the owner through
 * the hooks in _g.
 */
#include "app/calls/sfu.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimer>
#include <cmath>


#include "app/calls/dados_da_sala.h"
#include "app/calls/sdp_ajustado.h"
#include "app/foundation/relogio.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"
#include "plugins/webrtc/rtc_peer_connection.h"
#include "plugins/webrtc/rtc_rtp.h"

using webrtc::MediaStreamTrack;
using webrtc::RTCPeerConnection;
using webrtc::RTCRtpTransceiver;
using webrtc::RTCSessionDescriptionInit;

namespace {

// Ids, mids and error codes may arrive as text or as numbers: 0 becomes "0". Anything else,
// including a missing field, becomes an empty string.
QString comoTexto(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  if (v.isDouble()) return QString::number(v.toInteger());
  return {};
}

SessaoSfu sessaoDe(const QJsonObject& o) {
  return {comoTexto(o.value(QStringLiteral("sessionId"))), comoTexto(o.value(QStringLiteral("assinatura"))),
          Relogio::i().agoraUtc()};
}

// Appends without reordering. _chamar takes the action from the first field, so the part holding
// "acao" has to be the left one.
sfu::Campos com(sfu::Campos a, const sfu::Campos& b) {
  a << b;
  return a;
}

const QString kTrocada = QStringLiteral("conexao com o SFU foi trocada");

}  // namespace

// deleteLater lets a connection be released from inside one of its own signals. There is no
// waiting point here, so callers that drop the returned task still get the close done before the
// call returns.
QCoro::Task<> liberarConexao(QPointer<RTCPeerConnection> conexao) {
  if (!conexao) co_return;
  conexao->close();
  conexao->deleteLater();
  co_return;
}

Sfu::Sfu(ContextoSfu ctx, GanchosSfu ganchos, QObject* pai) : QObject(pai), _ctx(std::move(ctx)), _g(std::move(ganchos)) {}

Sfu::~Sfu() { encerrar(); }

// ---- control: requests, sessions, the queue ----

void Sfu::_vigente(int geracao) const {
  // Steps call this after a wait, before they use members again. A replaced generation and a
  // missing sending connection end the step with the same error.
  if (geracao != _geracao || !_envio) throw ErroSfu(kTrocada);
}

// Waiting steps look at the queue again from the event loop, never inside the step that moved
// it (a step resumed there could end and free what is still running).
void Sfu::_acordar() {
  if (_esperando.isEmpty()) return;
  QTimer::singleShot(0, this, [this] {
    // The list is emptied before anything is resumed, so entries added to it meanwhile wait for
    // the next wake-up instead of changing the list being walked.
    for (std::coroutine_handle<> h : std::exchange(_esperando, {})) h.resume();
  });
}

// Runs operations in ticket order: if _vez is 4 and this call draws 5, it waits until the step
// before it raises _vez to 5. A null result means that the operation had nothing to return or was
// never run.
QCoro::Task<QVariant> Sfu::_emFila(Operacao op) {
  QPointer<Sfu> eu(this);
  // The generation is taken when the call is queued, not when its turn comes, so work queued
  // before encerrar is dropped rather than run on the next connection.
  const int g = _geracao;
  const qint64 bilhete = _proximaVez++;
  while (eu && _geracao == g && _vez != bilhete) {
    Vez vez{this};
    co_await vez;
  }
  if (!eu || _geracao != g) co_return QVariant();
  // The turn is passed on even though nothing ran; otherwise every later ticket would wait for
  // this one.
  if (!_envio) {
    ++_vez;
    _acordar();
    co_return QVariant();
  }
  QVariant r;
  std::exception_ptr falha;
  try {
    auto passo = op(g);
    r = co_await passo;
  } catch (...) {
    // The exception is held back so that the queue can move on first; it is rethrown to the caller
    // below.
    falha = std::current_exception();
  }
  // A step of an ended generation does not move the new generation's queue.
  if (eu && _geracao == g) {
    ++_vez;
    _acordar();
  }
  if (falha) std::rethrow_exception(falha);
  co_return r;
}

// Fields without a value are left out. They accompany the requests that open a session, not those
// that name an existing one.
sfu::Campos Sfu::_destinoDaSessao() const {
  sfu::Campos c;
  if (_sala) c << qMakePair(QStringLiteral("sala"), QJsonValue(*_sala));
  if (_app) c << qMakePair(QStringLiteral("app"), QJsonValue(*_app));
  return c;
}

// Sends one action to the site and returns its parsed answer. The first field of `corpo` must be
// the action, which is also used in the error texts. The generation is checked before sending and
// again after the answer.
QCoro::Task<QJsonObject> Sfu::_chamar(int geracao, std::optional<SessaoSfu> sessao, sfu::Campos corpo) {
  _vigente(geracao);
  const QString acao = corpo.value(0).second.toString();
  const std::shared_ptr<supabase::Transporte> transporte = _ctx.cliente ? _ctx.cliente->contexto().transporte : nullptr;
  if (!transporte) throw ErroSfu(QStringLiteral("/sfu %1: sem cliente do site").arg(acao));
  supabase::PedidoHttp p;
  p.metodo = "POST";
  p.url = _ctx.config.rota(QStringLiteral("/sfu"));
  p.definirCabecalho("Authorization", "Bearer " + dados_sala::tokenDe(_ctx.cliente).toUtf8());
  p.definirCabecalho("Content-Type", "application/json");
  p.corpo = sfu::corpo(sessao, corpo);
  p.limiteMs = _ctx.limiteMs;
  QPointer<Sfu> eu(this);
  auto envio = transporte->enviar(p);
  const supabase::RespostaHttp r = co_await envio;
  // This test has to precede _vigente, which reads members of an object that may be gone by now.
  if (!eu) throw ErroSfu(kTrocada);
  _vigente(geracao);
  if (r.status == 0) throw ErroSfu(QStringLiteral("/sfu %1 sem resposta").arg(acao));
  std::optional<QJsonObject> diag;
  // Status 410 is matched by session id, so a late answer about a replaced session does not report
  // the current one as lost. A lost sending session goes to the hook; a lost receiving one only
  // adds a diagnosis to the error, and the pulling or releasing step reacts to it.
  if (r.status == 410 && sessao && _sessaoEnvio && sessao->id == _sessaoEnvio->id) {
    _avisarPerdaDeEnvio();
  } else if (r.status == 410 && sessao && _sessaoRecebimento && sessao->id == _sessaoRecebimento->id) {
    diag = _diagnosticoRecebimento(acao, 410);
  }
  try {
    co_return sfu::lerResposta(acao, r.status, r.corpo);
  } catch (ErroSfu& e) {
    // The diagnosis travels with the error, and _recebimentoQuebrou prefers it to one built later.
    if (diag) e.diag = diag;
    throw;
  }
}

// Right after the current step; not a coroutine (GCC 12 and callables built inside one).
void Sfu::_avisarPerdaDeEnvio() {
  QTimer::singleShot(0, this, [this] {
    if (_g.aoPerderEnvio) _g.aoPerderEnvio();
  });
}

QCoro::Task<SessaoSfu> Sfu::_novaSessao(int geracao) {
  auto pedido = _chamar(geracao, std::nullopt, com({{QStringLiteral("acao"), QStringLiteral("nova")}}, _destinoDaSessao()));
  const QJsonObject o = co_await pedido;
  co_return sessaoDe(o);
}

// Opens the sending session and publishes in one request. If the site does not know that action,
// it falls back to two requests and remembers this in _semNovaEPublicar until encerrar clears it.
QCoro::Task<QJsonObject> Sfu::_abrirEnvioPublicando(int geracao, sfu::Campos corpo) {
  if (!_semNovaEPublicar) {
    // The fallback is marked with a flag because C++ does not allow co_await inside a catch block.
    bool desconhecida = false;
    QJsonObject o;
    try {
      auto pedido = _chamar(geracao, std::nullopt,
                            com(com({{QStringLiteral("acao"), QStringLiteral("nova-e-publicar")}}, _destinoDaSessao()), corpo));
      o = co_await pedido;
    } catch (const ErroSfu& e) {
      if (!e.acaoDesconhecida()) throw;
      desconhecida = true;
    }
    if (!desconhecida) {
      _sessaoEnvio = sessaoDe(o);
      co_return o;
    }
    _semNovaEPublicar = true;
  }
  auto nova = _novaSessao(geracao);
  const SessaoSfu s = co_await nova;
  // Stored before the next request, so that a 410 on that request is recognised as the loss of the
  // sending session.
  _sessaoEnvio = s;
  auto pedido = _chamar(geracao, s, com({{QStringLiteral("acao"), QStringLiteral("trilhas")}}, corpo));
  const QJsonObject r = co_await pedido;
  co_return r;
}

void Sfu::_manterSalaViva() {
  // Stopped before the conditions are tested, so a connection that needs no such timer does not
  // inherit the one from an earlier room.
  if (_timerSalaViva) _timerSalaViva->parar();
  if (!_ctx.config.sfuMultiAtivo || !_sala) return;
  if (!_timerSalaViva) {
    _timerSalaViva = Relogio::i().criarTemporizador(this);
    connect(_timerSalaViva, &Temporizador::disparou, this, [this] {
      if (!_ctx.cliente || !_sala) return;
      // Result and failure ignored: the next tick tries again.
      [](QPointer<supabase::Cliente> c, QString sala) -> QCoro::Task<> {
        // The client and the room id are parameters, not captures: parameters live in the
        // coroutine frame, while the closure is gone as soon as the call returns to the timer.
        try {
          auto consulta = c->rpc(QStringLiteral("sfu_tocar_sala"), {{QStringLiteral("p_sala"), sala}});
          auto r = consulta.executar();
          co_await r;
        } catch (...) {
        }
      }(_ctx.cliente, *_sala);
    });
  }
  _timerSalaViva->iniciar(300 * 1000);
}

// ---- connections ----

RTCPeerConnection* Sfu::_novaConexao(bool envio) {
  // Builds either connection from the current _iceServers. The caller stores the result in _envio
  // or _recebimento, and until then the state handler below ignores its events.
  QVariantList servidores;
  for (const QVariantMap& s : _iceServers) servidores << s;
  webrtc::RTCConfiguration c = webrtc::RTCConfiguration::deMapa({{QStringLiteral("iceServers"), servidores},
                                                                 {QStringLiteral("bundlePolicy"), QStringLiteral("max-bundle")},
                                                                 {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")}});
  c.enderecosLocais = _ctx.enderecosLocais;
  c.iceTransportPolicy = _ctx.politicaIce;
  RTCPeerConnection* pc = _ctx.motor->createPeerConnection(c);
  QPointer<RTCPeerConnection> fraca(pc);
  connect(pc, &RTCPeerConnection::connectionstatechange, this, [this, fraca, envio] {
    // An event of a replaced connection must not overwrite the state kept for the current one.
    if (!fraca || (envio ? _envio : _recebimento) != fraca) return;
    (envio ? _estadoEnvio : _estadoRecebimento) = _estadoVisto(fraca);
    if (_g.aoMudarEstado) _g.aoMudarEstado(estado());
  });
  // One timer serves both directions. It is created once and restarted here after encerrar has
  // stopped it.
  if (!_timerSilencio) {
    _timerSilencio = Relogio::i().criarTemporizador(this);
    connect(_timerSilencio, &Temporizador::disparou, this, &Sfu::_conferirEstados);
  }
  if (!_timerSilencio->ativo()) _timerSilencio->iniciar(1000);
  if (!envio)
    connect(pc, &RTCPeerConnection::track, this, [this, fraca](const webrtc::RTCTrackEvent& ev) {
      if (fraca) _aoTrilhaRecebida(fraca, ev.transceiver, ev.track);
    });
  return pc;
}

QString Sfu::_estadoVisto(RTCPeerConnection* pc) const {
  const QString e = sfu::nomeDoEstado(pc->connectionState());
  // The SFU reports on the media it receives: media kept going out for `kSilencioMs` after the
  // last word from it. Sending nothing (muted, paused) proves nothing either way.
  const qint64 calado = pc->msSemReceber(), enviando = pc->msSemEnviarMidia();
  // If the last packet came in 9000 ms ago and media last went out 200 ms ago, media flowed for
  // 8800 ms after the last word, and that figure is compared with kSilencioMs. A negative reading
  // on either side rules the check out.
  const bool semResposta = calado >= 0 && enviando >= 0 && calado - enviando > sfu::kSilencioMs;
  return e == QLatin1String("connected") && semResposta ? QStringLiteral("disconnected") : e;
}

// Compares the observed state with the stored one, so silence shows up without a state event, and
// so does the recovery when packets return. The hook is called once even if both directions
// changed.
void Sfu::_conferirEstados() {
  bool mudou = false;
  for (const bool envio : {true, false}) {
    RTCPeerConnection* pc = envio ? _envio.data() : _recebimento.data();
    if (!pc) continue;
    QString& guardado = envio ? _estadoEnvio : _estadoRecebimento;
    // A connection still waiting for its first state event keeps "new".
    if (guardado == QLatin1String("new")) continue;
    const QString visto = _estadoVisto(pc);
    if (visto == guardado) continue;
    guardado = visto;
    mudou = true;
  }
  if (mudou && _g.aoMudarEstado) _g.aoMudarEstado(estado());
}

void Sfu::_aoTrilhaRecebida(RTCPeerConnection* pc, RTCRtpTransceiver* t, MediaStreamTrack* trilha) {
  // The mid must already be in _origemPorMid when the track event comes; a track with an unknown
  // mid is ignored.
  if (pc != _recebimento || !t) return;
  const auto it = _origemPorMid.constFind(t->mid());
  if (it != _origemPorMid.cend() && _g.aoReceberTrilha) _g.aoReceberTrilha(it->peerId, it->papel, trilha);
}

QCoro::Task<RTCSessionDescriptionInit> Sfu::_descricaoLocal(QPointer<RTCPeerConnection> pc) {
  // The site takes no trickled candidates: the description goes once gathering completed.
  for (int i = 0; i < 250 && pc && pc->iceGatheringState() != QLatin1String("complete"); ++i) {
    auto pausa = esperar(this, 20);
    co_await pausa;
  }
  if (!pc) throw ErroSfu(kTrocada);
  co_return pc->localDescription();
}

// ---- publishing ----

webrtc::MediaStreamTrack* Sfu::_trilhaDe(const QString& papel) const {
  // A paused role yields null, so replaceTrack stops its media while _atuais still holds the track
  // for the resume.
  return _pausados.contains(papel) ? nullptr : _atuais.value(papel).data();
}

namespace {
webrtc::RTCRtpTransceiverInit envioDe(webrtc::MediaStream* stream) {
  webrtc::RTCRtpTransceiverInit i;
  i.direction = QStringLiteral("sendonly");
  if (stream) i.streams << stream;
  return i;
}
}  // namespace

std::optional<QString> Sfu::_midDoEnvio(RTCRtpTransceiver* t, const QString& sdp) const {
  if (!t || !_envio) return std::nullopt;
  if (!t->mid().isEmpty()) return t->mid();
  // webrtcbin names a sending transceiver's mid only once answered: the offer's m-line of the
  // same index has it ("audio0", "video1", …).
  const int i = int(_envio->getTransceivers().indexOf(t));
  // The first piece is the session header, so the transceiver at index 1 is described by piece 2.
  // An index without a piece gives no mid.
  const QStringList secoes = sdp.split(QStringLiteral("\nm="));
  if (i < 0 || i + 1 >= secoes.size()) return std::nullopt;
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("a=mid:(\\S+)")).match(secoes[i + 1]);
  return m.hasMatch() ? std::optional(m.captured(1)) : std::nullopt;
}

// One full negotiation of the sending connection: offer, gathering, request and answer. `papeis`
// names the roles being published, whose transceivers must already have been added.
QCoro::Task<QVariant> Sfu::_empurrar(int geracao, QStringList papeis) {
  // While no role has been negotiated there is no session to add to, so the request also opens
  // one. A failed first attempt leaves _negociados empty, and the next attempt opens a session
  // again.
  const bool primeira = _negociados.isEmpty();
  _vigente(geracao);
  QPointer<RTCPeerConnection> pc = _envio;
  auto oferta = pc->createOffer();
  const RTCSessionDescriptionInit o = co_await oferta;
  _vigente(geracao);
  auto local = pc->setLocalDescription(o);
  co_await local;
  _vigente(geracao);
  auto leitura = _descricaoLocal(pc);
  const RTCSessionDescriptionInit d = co_await leitura;
  _vigente(geracao);
  QJsonArray itens;
  for (const QString& papel : papeis) itens.append(sfu::itemLocal(_midDoEnvio(_transceivers.value(papel), d.sdp), papel));
  const sfu::Campos corpo{{QStringLiteral("descricao"), sfu::descricao(d.type, d.sdp)}, {QStringLiteral("trilhas"), itens}};
  QJsonObject r;
  if (primeira) {
    auto abrir = _abrirEnvioPublicando(geracao, corpo);
    r = co_await abrir;
  } else {
    auto pedido = _chamar(geracao, _sessaoEnvio, com({{QStringLiteral("acao"), QStringLiteral("trilhas")}}, corpo));
    r = co_await pedido;
  }
  const std::optional<RTCSessionDescriptionInit> sd = sfu::descricaoDaResposta(r);
  if (!sd) throw ErroSfu(QStringLiteral("/sfu trilhas: resposta sem sessionDescription"));
  const auto midDe = [&](const QString& papel) { return _midDoEnvio(_transceivers.value(papel), d.sdp); };
  // The answer is rewritten before it is applied, with the mids of the user's own screen sections
  // taken from the offer just sent.
  const QString sdp = sdp::comSdpAjustado(sd->sdp, midDe(QStringLiteral("screenAudio")), midDe(QStringLiteral("screenVideo")));
  auto remota = pc->setRemoteDescription({QStringLiteral("answer"), sdp});
  co_await remota;
  _vigente(geracao);
  // Roles are marked only once the answer has been applied, because sender, estado and
  // _aplicarPausa take this list as proof of a finished negotiation.
  for (const QString& papel : papeis)
    if (!_negociados.contains(papel)) _negociados << papel;
  co_return QVariant();
}

QCoro::Task<QVariant> Sfu::_passoConectar(int geracao, QStringList papeis) {
  if (!papeis.isEmpty()) {
    auto empurrar = _empurrar(geracao, papeis);
    co_await empurrar;
  }
  // A pause asked for during the negotiation skipped these roles, as they were not yet in
  // _negociados; it takes effect here.
  if (!_pausados.isEmpty()) _aplicarPausa();
  co_return _sessaoEnvio ? QVariant(_sessaoEnvio->id) : QVariant();
}

namespace {
// Callables are built outside coroutines (GCC 12 destroys such temporaries twice inside one).
std::function<QCoro::Task<QVariant>(int)> operacao(std::function<QCoro::Task<QVariant>(int)> f) { return f; }
}  // namespace

// Ends whatever was running, then opens the sending connection and publishes the given tracks in
// one offer. The result is the session id, or nothing when no track was published or the step was
// dropped.
QCoro::Task<std::optional<QString>> Sfu::conectar(Trilhas trilhas, QList<QVariantMap> iceServers, QString sala, Streams streams) {
  encerrar();
  _sala = sala;
  _manterSalaViva();
  _iceServers = std::move(iceServers);
  _streams = std::move(streams);
  if (!_ctx.motor) throw ErroSfu(QStringLiteral("sem motor de midia"));
  _envio = _novaConexao(true);
  QStringList agora;
  for (const QString& papel : sfu::kPapeis) {
    // Written for every known role, so one missing from `trilhas` loses its old track. Pauses
    // outlive encerrar: a paused track is remembered but not offered until the pause ends.
    _atuais[papel] = trilhas.value(papel);
    if (_atuais[papel] && !_pausados.contains(papel)) agora << papel;
  }
  for (const QString& papel : agora)
    _transceivers.insert(papel, _envio->addTransceiver(_atuais[papel].data(), envioDe(_streams.value(papel))));
  Operacao op = _opConectar(agora);
  auto passo = _emFila(std::move(op));
  const QVariant r = co_await passo;
  co_return r.isNull() ? std::nullopt : std::optional(r.toString());
}

Sfu::Operacao Sfu::_opConectar(QStringList papeis) {
  return operacao([this, papeis](int g) { return _passoConectar(g, papeis); });
}
Sfu::Operacao Sfu::_opPublicarTarde(QString papel) {
  return operacao([this, papel](int g) { return _passoPublicarTarde(g, papel); });
}
Sfu::Operacao Sfu::_opPuxar(QString peerId, QString sessao, QStringList papeis) {
  return operacao([this, peerId, sessao, papeis](int g) { return _passoPuxar(g, peerId, sessao, papeis); });
}
Sfu::Operacao Sfu::_opSoltar(QString peerId, std::optional<QStringList> papeis) {
  return operacao([this, peerId, papeis](int g) { return _passoSoltar(g, peerId, papeis); });
}

// Replacing the track on an existing transceiver needs no negotiation. A role without one is
// published through the queue.
QCoro::Task<> Sfu::trocarTrilha(QString papel, MediaStreamTrack* trilha) {
  _atuais[papel] = trilha;
  if (!_envio) co_return;
  if (RTCRtpTransceiver* t = _transceivers.value(papel); t && !_pendentes.contains(papel)) {
    auto troca = t->sender()->replaceTrack(_trilhaDe(papel));
    co_await troca;
    co_return;
  }
  // If a publication is already waiting, only the track in _pendentes changes, and the queued step
  // takes the latest one when its turn comes.
  const bool jaPendente = _pendentes.contains(papel);
  _pendentes[papel] = trilha;
  if (jaPendente) co_return;
  auto publicar = _publicarTarde(papel);
  co_await publicar;
}

QCoro::Task<> Sfu::_publicarTarde(QString papel) {
  QPointer<Sfu> eu(this);
  Operacao op = _opPublicarTarde(papel);
  auto passo = _emFila(std::move(op));
  // The step returns its generation only when it negotiated a new role; null means that there is
  // nothing to announce.
  const QVariant g = co_await passo;
  if (!eu || g.isNull()) co_return;
  const int geracao = g.toInt();
  // Gives the connection up to 40 pauses to come up. The hook is called afterwards even if it did
  // not, provided the generation is still the same.
  for (int i = 0; i < 40 && eu && _geracao == geracao && _estadoEnvio != QLatin1String("connected"); ++i) {
    auto pausa = esperar(this, 100);
    co_await pausa;
  }
  if (eu && _geracao == geracao && _g.aoPublicar) _g.aoPublicar();
}

QCoro::Task<QVariant> Sfu::_passoPublicarTarde(int geracao, QString papel) {
  // Taken out of _pendentes at the start, so a track set from now on goes through a new
  // publication or a plain replacement.
  const QPointer<MediaStreamTrack> trilha = _pendentes.take(papel);
  if (RTCRtpTransceiver* t = _transceivers.value(papel)) {
    auto troca = t->sender()->replaceTrack(_trilhaDe(papel));
    co_await troca;
    co_return QVariant();
  }
  // If the role was paused while waiting, nothing is sent. Its track is still in _atuais, and
  // _aplicarPausa publishes it when the pause ends.
  if (!trilha || _pausados.contains(papel)) co_return QVariant();
  RTCRtpTransceiver* t = _envio->addTransceiver(trilha.data(), envioDe(_streams.value(papel)));
  _transceivers.insert(papel, t);
  bool falhou = false;
  try {
    auto empurrar = _empurrar(geracao, {papel});
    co_await empurrar;
  } catch (...) {
    falhou = true;
    // The transceiver is removed so that the next attempt adds a fresh one. After encerrar it
    // belongs to a closed connection, and the map already serves another generation.
    if (geracao == _geracao) {
      t->stop();
      _transceivers.remove(papel);
    }
    throw;
  }
  // _aplicarPausa passes over a role that is still being negotiated, so a pause that came in the
  // meantime is applied now.
  if (!falhou && _pausados.contains(papel)) t->sender()->replaceTrack(nullptr);
  co_return QVariant(geracao);
}

void Sfu::pausarEnvio(QStringList papeis) {
  // Rebuilt in the order of kPapeis, so the comparison with _pausados is not misled by the
  // caller's order or by repeated names.
  QStringList ordem;
  for (const QString& p : sfu::kPapeis)
    if (papeis.contains(p)) ordem << p;
  if (ordem == _pausados) return;
  _pausados = ordem;
  if (_envio) _aplicarPausa();
}

// Brings each role in line with _pausados. Negotiated roles have their track swapped; unpaused
// roles with a track but no transceiver are published; those in the middle of a negotiation are
// left to the step that is running.
void Sfu::_aplicarPausa() {
  for (const QString& papel : sfu::kPapeis) {
    RTCRtpTransceiver* t = _transceivers.value(papel);
    if (!t) {
      if (_atuais.value(papel) && !_pausados.contains(papel) && !_pendentes.contains(papel)) {
        // Entered before the task starts, so another call of this method does not publish the same
        // role twice.
        _pendentes[papel] = _atuais.value(papel);
        [](QPointer<Sfu> eu, QString papel) -> QCoro::Task<> {
          QString erro;
          try {
            auto p = eu->_publicarTarde(papel);
            co_await p;
            co_return;
          } catch (const std::exception& e) {
            erro = QString::fromUtf8(e.what());
          }
          // Nobody awaits this task, so the hook is the only way for a failure to reach the owner.
          if (eu && eu->_g.aoFalharPublicacao) eu->_g.aoFalharPublicacao(papel, erro);
        }(this, papel);
      }
    } else if (_negociados.contains(papel)) {
      t->sender()->replaceTrack(_pausados.contains(papel) ? nullptr : _atuais.value(papel).data());
    }
  }
}

// ---- pulling ----

QCoro::Task<> Sfu::puxar(QString peerId, QString sessaoRemota, QStringList papeis) {
  Operacao op = _opPuxar(peerId, sessaoRemota, papeis);
  auto passo = _emFila(std::move(op));
  co_await passo;
}

// Makes sure that there is a receiving connection and session. A returned object is the answer to
// the opening request, which already pulled `itens`; with no value the caller must still ask for
// the tracks.
QCoro::Task<std::optional<QJsonObject>> Sfu::_garantirRecebimento(int geracao, QJsonArray itens) {
  if (_recebimento) co_return std::nullopt;
  _recebimento = _novaConexao(false);
  QPointer<RTCPeerConnection> rc = _recebimento;
  std::optional<QJsonObject> resultado;
  try {
    bool desconhecida = _semNovaEPuxar;
    if (!desconhecida) {
      try {
        auto pedido = _chamar(geracao, std::nullopt,
                              com(com({{QStringLiteral("acao"), QStringLiteral("nova-e-puxar")}}, _destinoDaSessao()),
                                  {{QStringLiteral("trilhas"), itens}}));
        const QJsonObject o = co_await pedido;
        _sessaoRecebimento = sessaoDe(o);
        resultado = o;
      } catch (const ErroSfu& e) {
        if (!e.acaoDesconhecida()) throw;
        desconhecida = true;
        _semNovaEPuxar = true;
      }
    }
    if (desconhecida) {
      auto nova = _novaSessao(geracao);
      _sessaoRecebimento = co_await nova;
    }
  } catch (...) {
    // Discards only the connection made here, not one that took its place during the wait.
    if (rc && rc == _recebimento) _descartarRecebimento();
    throw;
  }
  co_return resultado;
}

QCoro::Task<QVariant> Sfu::_passoPuxar(int geracao, QString peerId, QString sessaoRemota, QStringList papeis) {
  // Roles already pulled are dropped from the request. _puxadas is keyed "peer:role" and holds the
  // mid, so asking twice for the same track is harmless.
  QStringList quais;
  for (const QString& p : papeis)
    if (!_puxadas.contains(peerId + QLatin1Char(':') + p)) quais << p;
  if (quais.isEmpty()) co_return QVariant();
  QJsonArray itens;
  for (const QString& p : quais) itens.append(sfu::itemRemoto(sessaoRemota, p));
  QJsonObject r;
  try {
    auto garantir = _garantirRecebimento(geracao, itens);
    const std::optional<QJsonObject> aberto = co_await garantir;
    if (aberto) {
      r = *aberto;
    } else {
      auto pedido = _chamar(geracao, _sessaoRecebimento,
                            {{QStringLiteral("acao"), QStringLiteral("trilhas")}, {QStringLiteral("trilhas"), itens}});
      r = co_await pedido;
    }
  } catch (const ErroSfu& e) {
    // Only an ended session forces the receiving side to be rebuilt here; after other errors the
    // existing tracks go on.
    if (e.status == 410) _recebimentoQuebrou(geracao, e);
    throw;
  }
  QList<QPair<QString, QString>> recusadas;
  for (const QJsonValue& v : r.value(QStringLiteral("tracks")).toArray()) {
    const QJsonObject t = v.toObject();
    const QString papel = t.value(QStringLiteral("trackName")).toString(), mid = comoTexto(t.value(QStringLiteral("mid")));
    const QJsonValue codigo = t.value(QStringLiteral("errorCode"));
    // The site can refuse single tracks. Refusals are collected and thrown at the end, after the
    // accepted tracks have been negotiated.
    if (!codigo.isUndefined() && !codigo.isNull()) {
      recusadas << qMakePair(papel, comoTexto(codigo));
    } else if (!mid.isEmpty()) {
      // Recorded before setRemoteDescription, because the track event that it causes looks up the
      // peer and role by this mid.
      _origemPorMid.insert(mid, {papel, peerId});
      _puxadas.insert(peerId + QLatin1Char(':') + papel, mid);
    }
  }
  // The roles are reversed here: the answer carries an offer from the SFU, and the local answer to
  // it goes back with "renegociar".
  if (r.value(QStringLiteral("requiresImmediateRenegotiation")).toBool()) {
    try {
      QPointer<RTCPeerConnection> rc = _recebimento;
      if (!rc) throw ErroSfu(kTrocada);
      auto remota = rc->setRemoteDescription(sfu::descricaoDaResposta(r).value_or(RTCSessionDescriptionInit{}));
      co_await remota;
      _vigente(geracao);
      auto resposta = rc->createAnswer();
      const RTCSessionDescriptionInit a = co_await resposta;
      _vigente(geracao);
      auto local = rc->setLocalDescription(a);
      co_await local;
      _vigente(geracao);
      auto leitura = _descricaoLocal(rc);
      const RTCSessionDescriptionInit d = co_await leitura;
      auto pedido = _chamar(geracao, _sessaoRecebimento,
                            {{QStringLiteral("acao"), QStringLiteral("renegociar")}, {QStringLiteral("descricao"), sfu::descricao(d.type, d.sdp)}});
      co_await pedido;
    } catch (const std::exception& e) {
      // A failure halfway leaves the two ends with different descriptions, so the connection is
      // given up and the owner is asked to rebuild it.
      _recebimentoQuebrou(geracao, e);
      throw;
    }
  }
  // When every track was refused and none was pulled before, the receiving connection has no use
  // and is released.
  if (_puxadas.isEmpty()) _descartarRecebimento();
  if (!recusadas.isEmpty()) throw ErroSfu(sfu::textoDasRecusas(recusadas));
  co_return QVariant();
}

// Looks only at the screen video; a peer whose other roles alone are pulled gives false.
bool Sfu::puxado(const QString& peerId) const { return _puxadas.contains(peerId + QStringLiteral(":screenVideo")); }

QJsonObject Sfu::_diagnosticoRecebimento(const QJsonValue& acao, const QJsonValue& status) const {
  return {{QStringLiteral("acao"), acao},
          {QStringLiteral("status"), status},
          {QStringLiteral("idadeS"), _sessaoRecebimento ? QJsonValue(qint64(_sessaoRecebimento->criadaEm.secsTo(Relogio::i().agoraUtc())))
                                                        : QJsonValue()},
          {QStringLiteral("conexao"), _estadoRecebimento},
          {QStringLiteral("puxadas"), int(_puxadas.size())},
          {QStringLiteral("envio"), _estadoEnvio}};
}

// Gives up the receiving side and asks the owner to redo it. The diagnosis is built before the
// discard, which would otherwise clear the session age, the state and the track count it reports.
void Sfu::_recebimentoQuebrou(int geracao, const std::exception& erro) {
  if (geracao != _geracao) return;
  const auto* e = dynamic_cast<const ErroSfu*>(&erro);
  QJsonObject diag;
  if (e && e->diag) {
    diag = *e->diag;
  } else {
    diag = _diagnosticoRecebimento(QJsonValue(), e && e->status ? QJsonValue(*e->status) : QJsonValue());
    diag.insert(QStringLiteral("motivo"), sfu::curto(QString::fromUtf8(erro.what())));
  }
  _descartarRecebimento();
  if (_g.aoRefazerRecebimento) _g.aoRefazerRecebimento(diag);
}

void Sfu::_descartarRecebimento() {
  // The keys are copied and the state cleared before the hooks run, so an owner that calls back
  // sees no pulled tracks. A null track tells it that the role ended. Keys are cut at the first
  // colon: "p1:screenVideo" gives "p1" and "screenVideo".
  const QStringList chaves = _puxadas.keys();
  liberarConexao(_recebimento);
  _recebimento = nullptr;
  _sessaoRecebimento.reset();
  _estadoRecebimento = QStringLiteral("new");
  _origemPorMid.clear();
  _puxadas.clear();
  for (const QString& k : chaves)
    if (_g.aoReceberTrilha) _g.aoReceberTrilha(k.section(QLatin1Char(':'), 0, 0), k.section(QLatin1Char(':'), 1), nullptr);
}

QCoro::Task<> Sfu::soltar(QString peerId, std::optional<QStringList> papeis) {
  Operacao op = _opSoltar(peerId, papeis);
  auto passo = _emFila(std::move(op));
  co_await passo;
}

// Without `papeis` every pulled role of the peer is released. Roles that are not pulled are
// ignored, so a repeated call sends nothing.
QCoro::Task<QVariant> Sfu::_passoSoltar(int geracao, QString peerId, std::optional<QStringList> papeis) {
  QStringList chaves;
  for (const QString& p : sfu::kPapeis)
    if ((!papeis || papeis->contains(p)) && _puxadas.contains(peerId + QLatin1Char(':') + p)) chaves << peerId + QLatin1Char(':') + p;
  if (chaves.isEmpty()) co_return QVariant();
  // If nothing else would remain, the whole connection is dropped without asking the site to close
  // single tracks.
  if (chaves.size() == _puxadas.size()) {
    _descartarRecebimento();
    co_return QVariant();
  }
  QJsonArray mids;
  for (const QString& k : chaves) mids.append(_puxadas.value(k));
  QPointer<RTCPeerConnection> rc = _recebimento;
  // For "a=group:BUNDLE 0 1 2" this gives "0", the mid whose section carries the transport shared
  // by the others.
  const QString dona =
      QRegularExpression(QStringLiteral("a=group:BUNDLE (\\S+)")).match(rc ? rc->localDescription().sdp : QString()).captured(1);
  const auto avisar = [this, &chaves] {
    for (const QString& k : chaves)
      if (_g.aoReceberTrilha) _g.aoReceberTrilha(k.section(QLatin1Char(':'), 0, 0), k.section(QLatin1Char(':'), 1), nullptr);
  };
  // Closing that section would affect the tracks that stay, so the receiving side is rebuilt
  // instead.
  if (mids.contains(QJsonValue(dona))) {
    avisar();
    const ErroSfu dona(QStringLiteral("trilha dona do BUNDLE solta"));
    _recebimentoQuebrou(geracao, dona);
    co_return QVariant();
  }
  // Both maps are cleaned before the first wait, so puxado and a later pull already see these
  // roles as gone.
  for (const QString& k : chaves) _origemPorMid.remove(_puxadas.take(k));
  avisar();
  try {
    // The transceiver stays receive-only: offered inactive, webrtcbin would end every pulled
    // track of this connection. The site stops forwarding the closed mids.
    auto oferta = rc->createOffer({{QStringLiteral("mandatory"), QVariantMap{}}, {QStringLiteral("optional"), QVariantList{}}});
    const RTCSessionDescriptionInit o = co_await oferta;
    _vigente(geracao);
    auto local = rc->setLocalDescription(o);
    co_await local;
    _vigente(geracao);
    auto leitura = _descricaoLocal(rc);
    const RTCSessionDescriptionInit d = co_await leitura;
    auto pedido = _chamar(geracao, _sessaoRecebimento,
                          {{QStringLiteral("acao"), QStringLiteral("fechar")},
                           {QStringLiteral("mids"), mids},
                           {QStringLiteral("descricao"), sfu::descricao(d.type, d.sdp)}});
    const QJsonObject r = co_await pedido;
    if (const std::optional<RTCSessionDescriptionInit> sd = sfu::descricaoDaResposta(r)) {
      if (!rc) throw ErroSfu(kTrocada);
      auto remota = rc->setRemoteDescription(*sd);
      co_await remota;
    }
  } catch (const std::exception& e) {
    _recebimentoQuebrou(geracao, e);
    throw;
  }
  co_return QVariant();
}

// ---- closing, state, queries ----

void Sfu::encerrar() {
  // Raised before anything is released, so steps still waiting find themselves outdated when they
  // resume.
  ++_geracao;
  if (_timerSalaViva) _timerSalaViva->parar();
  if (_timerSilencio) _timerSilencio->parar();
  liberarConexao(_envio);
  liberarConexao(_recebimento);
  _envio = nullptr;
  _recebimento = nullptr;
  _sessaoEnvio.reset();
  _sessaoRecebimento.reset();
  _estadoEnvio = _estadoRecebimento = QStringLiteral("new");
  _transceivers.clear();
  _negociados.clear();
  _pendentes.clear();
  _origemPorMid.clear();
  _puxadas.clear();
  _semNovaEPublicar = _semNovaEPuxar = false;
  // Skips the tickets still waiting: with 5 and 6 queued and 7 next, _vez becomes 7 and the next
  // call runs at once. The woken waiters see the new generation and return.
  _vez = _proximaVez;
  _acordar();
}

// Stores the list for later connections and updates the open ones. Only the servers are replaced
// in each current configuration, so its other settings stay, and an error in one connection does
// not keep the other from being updated.
QCoro::Task<> Sfu::definirIceServers(QList<QVariantMap> lista) {
  _iceServers = lista;
  QVariantList servidores;
  for (const QVariantMap& s : lista) servidores << s;
  for (RTCPeerConnection* pc : {_envio.data(), _recebimento.data()})
    if (pc) try {
        webrtc::RTCConfiguration c = pc->getConfiguration();
        c.iceServers = webrtc::RTCConfiguration::deMapa({{QStringLiteral("iceServers"), servidores}}).iceServers;
        pc->setConfiguration(c);
      } catch (...) {
      }
  co_return;
}

// A direction counts only when it carries something: sending after a role was negotiated,
// receiving while a track is pulled.
QString Sfu::estado() const {
  const std::optional<QString> e = _envio && !_negociados.isEmpty() ? std::optional(_estadoEnvio) : std::nullopt;
  const std::optional<QString> r = _recebimento && !_puxadas.isEmpty() ? std::optional(_estadoRecebimento) : std::nullopt;
  return sfu::estadoCombinado(e, r);
}

QStringList Sfu::publicadas() const {
  QStringList r;
  // A paused role is still listed, because its track stays in _atuais.
  for (const QString& p : _negociados)
    if (_atuais.value(p)) r << p;
  return r;
}

QString Sfu::diagnostico() const {
  QStringList atuais;
  for (const QString& p : sfu::kPapeis)
    if (_atuais.value(p)) atuais << p;
  return sfu::diagnostico(estado(), _estadoEnvio, _negociados, _pausados, atuais, sessaoEnvio());
}

// Null until the role's first negotiation is complete, even if its transceiver already exists.
webrtc::RTCRtpSender* Sfu::sender(const QString& papel) const {
  RTCRtpTransceiver* t = _transceivers.value(papel);
  return t && _negociados.contains(papel) ? t->sender() : nullptr;
}

webrtc::RTCRtpReceiver* Sfu::receptor(const QString& peerId) const {
  const QString mid = _puxadas.value(peerId + QStringLiteral(":screenVideo"));
  if (mid.isEmpty() || !_recebimento) return nullptr;
  for (RTCRtpTransceiver* t : _recebimento->getTransceivers())
    if (t->mid() == mid) return t->receiver();
  return nullptr;
}

// Asks the sending connection first and the receiving one only if that gives no figure. Reports
// are in seconds: 0.0423 becomes 42 ms.
QCoro::Task<std::optional<int>> Sfu::rtt() {
  QPointer<Sfu> eu(this);
  // The loop walks its own copies of the pointers, so a connection deleted during a wait reads as
  // null.
  for (QPointer<RTCPeerConnection> pc : {_envio, _recebimento}) {
    if (!pc) continue;
    webrtc::RTCStatsReport relatorio;
    try {
      auto stats = pc->getStats();
      relatorio = co_await stats;
    } catch (...) {
      continue;
    }
    if (!eu) co_return std::nullopt;
    for (const QVariantMap& s : relatorio)
      if (s.value(QStringLiteral("type")) == QLatin1String("candidate-pair") && s.value(QStringLiteral("state")) == QLatin1String("succeeded") &&
          s.value(QStringLiteral("currentRoundTripTime")).canConvert<double>() && s.contains(QStringLiteral("currentRoundTripTime")))
        co_return int(std::lround(s.value(QStringLiteral("currentRoundTripTime")).toDouble() * 1000));
    // webrtcbin reports no candidate-pair round trip: the receiver reports' one.
    for (const QVariantMap& s : relatorio)
      if (s.value(QStringLiteral("type")) == QLatin1String("remote-inbound-rtp") && s.contains(QStringLiteral("roundTripTime")))
        co_return int(std::lround(s.value(QStringLiteral("roundTripTime")).toDouble() * 1000));
  }
  co_return std::nullopt;
}
