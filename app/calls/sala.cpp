/*
 * Sets up and tears down the room engine, reacts to preference changes, announces the user's state
 * and opens or closes the microphone. Opening captures a stream, puts its track on the camera
 * stream, hands it to the peers through `_broadcastTrack` and then publishes the new state;
 * closing undoes this in turn. `_micOn`, `_abrindoMic`, `_deafened` and `_saiu` are shared by
 * these coroutines and can change during any wait, so they are tested again afterwards. A
 * `QPointer` to the room tells a resumed coroutine whether the room still exists.
 */
#include "app/calls/sala.h"

#include <QUuid>

#include <qcoro/qcorosignal.h>

#include "app/calls/midia_erro.h"
#include "app/calls/protocolo_sala.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"

Sala::Sala(ContextoSala ctx, QString salaSlug, QJsonObject meuPerfil, bool comCamera, bool comTela, AoSair aoSair,
           AoMudarFase aoMudarFase, AoAvisar aoAvisar, QObject* pai)
    : QObject(pai),
      _ctx(std::move(ctx)),
      _salaSlug(std::move(salaSlug)),
      _meuPerfil(std::move(meuPerfil)),
      _comCamera(comCamera),
      _comTela(comTela),
      _aoSair(std::move(aoSair)),
      _aoMudarFase(std::move(aoMudarFase)),
      _aoAvisar(std::move(aoAvisar)) {
  // Missing parts of the context get defaults before anything uses them: `_agoraMs()` below reads
  // the clock without a test.
  if (!_ctx.relogio) _ctx.relogio = &Relogio::i();
  if (!_ctx.presenca) _ctx.presenca = std::make_shared<PresencaDaSala>();
  if (!_ctx.midia) _ctx.midia = std::make_shared<MidiaDaSala>();
  _volumes = volumes::VolumesDosPares(_ctx.armazem);
  if (_ctx.prefs) {
    // Starting from the stored choices lets `aoMudarPref` tell a real change from a repeated
    // notice.
    _micIdAplicado = _ctx.prefs->texto(QStringLiteral("micId"));
    _cameraIdAplicado = _ctx.prefs->texto(QStringLiteral("cameraId"));
    _reducaoAplicada = _ctx.prefs->texto(QStringLiteral("reducaoRuido"));
  }
  _ultimaAtividadeEm = _agoraMs();
  MesaDeSons::Ganchos g;
  g.cliente = _ctx.cliente;
  g.salaSlug = _salaSlug;
  g.meuPeerId = _ctx.peerId;
  g.relogio = _ctx.relogio;
  g.prefs = _ctx.prefs;
  // Values that change during the room's life are passed as functions and read at each call; the
  // slug and the peer id are plain copies.
  g.comunidadeId = [this] { return _comunidadeId; };
  g.saiu = [this] { return _saiu; };
  g.calado = [this] { return _deafened || _pausadoParaTeste; };
  g.ganho = [this] { return ganhoDosSons(); };
  g.naSala = [this](const QString& chave) { return _naPresenca(chave); };
  g.enviar = [this](const QString& tipo, const QJsonObject& campos) { _enviar(tipo, campos); };
  g.avisar = [this] { _avisar(); };
  g.registrar = [this](const QString& nivel, const QString& mensagem, const QJsonObject& contexto) { _registrar(nivel, mensagem, contexto); };
  g.criarTocador = _ctx.criarTocadorDeSom;
  _sons = new MesaDeSons(std::move(g), this);
}

Sala::~Sala() {
  // Without a leave (the owner dropped the engine): nothing may call back into it.
  for (Par* p : std::as_const(_pares)) delete p;
  _pares.clear();
  if (_canalDaSala && _ctx.cliente) _ctx.cliente->realtime().removerCanal(_canalDaSala);
  if (_canalDaLigacao && _ctx.cliente) _ctx.cliente->realtime().removerCanal(_canalDaLigacao);
  // Peers and channels go before the media engine; a null pointer here deletes nothing.
  delete _motor;
}

QList<Par*> Sala::pares() const {
  QList<Par*> r;
  // The hash has no order of its own, so arrival order comes from the id list; an id without a
  // peer is skipped.
  for (const QString& id : _ordemDosPares)
    if (Par* p = _pares.value(id)) r << p;
  return r;
}

void Sala::_registrar(const QString& nivel, const QString& mensagem, const QJsonObject& contexto) const {
  if (_ctx.registrar) _ctx.registrar(nivel, mensagem, contexto);
}

// `dono` is also the connection's context, so `f` is not called once the owner is gone. A one-shot
// timer schedules its own deletion, which is why a caller that keeps the pointer needs a
// `QPointer`.
Temporizador* Sala::_temporizador(QObject* dono, int ms, bool unico, std::function<void()> f) {
  Temporizador* t = _ctx.relogio->criarTemporizador(dono);
  t->definirUnico(unico);
  connect(t, &Temporizador::disparou, dono, [t, unico, f = std::move(f)] {
    if (unico) t->deleteLater();
    f();
  });
  t->iniciar(ms);
  return t;
}

// In each branch the wait is the last step, so no member is read after it; a step added behind one
// must test `eu` first.
QCoro::Task<> Sala::aoMudarPref(QString chave) {
  QPointer<Sala> eu(this);
  MidiaDaSala& m = *_ctx.midia;
  auto pref = [this](const char* k) { return _ctx.prefs ? _ctx.prefs->texto(QLatin1String(k)) : QString(); };
  if (chave == QLatin1String("volumeSaida")) {
    _aplicarVolumes();
    m.aplicarVolumeSaida();
    m.aplicarVolumeSons();
  } else if (chave == QLatin1String("volumeSons")) {
    m.aplicarVolumeSons();
  } else if (chave == QLatin1String("saidaId")) {
    co_await m.aplicarSaida();
  } else if (chave == QLatin1String("volumeMic") || chave == QLatin1String("sensibilidadeAuto") ||
             chave == QLatin1String("sensibilidadeDb")) {
    if (_micOn) m.reenviarProcessador();
  } else if (chave == QLatin1String("apertarParaFalar") || chave == QLatin1String("teclaFalar")) {
    // The detector's own flag too: kept from before push-to-talk, it would send one false
    // "speaking" through the silence that follows switching it off.
    _voz.reiniciar();
    _definirFalando(false);
    co_await m.enviarApertarParaFalar();
  } else if (chave == QLatin1String("cancelamentoEco")) {
    if (_micOn) {
      m.reabrirMicrofone();
      co_await _reabrirMicrofone();
    }
  } else if (chave == QLatin1String("micId") || chave == QLatin1String("reducaoRuido")) {
    const QString mic = pref("micId");
    const QString reducao = pref("reducaoRuido");
    if (mic == _micIdAplicado && reducao == _reducaoAplicada) co_return;
    // Compared before the applied id is overwritten below. If just the noise reduction changed,
    // the open capture stays and its processor gets the new settings; another microphone means
    // reopening.
    const bool mesmoMic = mic == _micIdAplicado;
    _micIdAplicado = mic;
    _reducaoAplicada = reducao;
    // The user's choice ends a silent-microphone search's provisional one.
    if (!mesmoMic) m.usarMicrofoneProvisorio(QString());
    if (_micOn) {
      if (mesmoMic) {
        m.reenviarProcessador();
      } else {
        m.reabrirMicrofone();
        co_await _reabrirMicrofone();
      }
    }
  } else if (chave == QLatin1String("cameraId")) {
    const QString camera = pref("cameraId");
    if (camera == _cameraIdAplicado) co_return;
    // Noted even with the camera off, when there is nothing to restart.
    _cameraIdAplicado = camera;
    if (_cameraOn) co_await _reiniciarCamera();
  } else if (chave == QLatin1String("qualidadeTela") || chave == QLatin1String("fluidezTela")) {
    applyQualitySettings();
  }
  (void)eu;
}

QJsonObject Sala::meuEstado() const {
  protocolo::MeuEstado e;
  e.from = _ctx.peerId;
  e.sharing = _sharing;
  e.cameraOn = _cameraOn;
  e.micOn = _micOn;
  e.deafened = _deafened;
  if (_streamDaTela) e.telaStreamId = _streamDaTela->id();
  if (_streamDaCamera) e.cameraStreamId = _streamDaCamera->id();
  e.assistindo = telaQueAssisto();
  // Comes from the site configuration, not from the client: `sfu` can be true while the session
  // and track fields are still unset because no client exists yet.
  e.sfu = _ctx.config.sfuAtivo;
  if (_sfu) {
    e.sfuSessao = _sfu->sessaoEnvio();
    e.sfuTrilhas = _sfu->publicadas();
  }
  return protocolo::estado(e);
}

// The presence and call notices go out even when the broadcast is dropped for want of a channel.
void Sala::publicarEstado() {
  _enviar(protocolo::kEstado, meuEstado());
  _ctx.presenca->anunciarMidia({{QStringLiteral("voz"), _micOn},
                                {QStringLiteral("camera"), _cameraOn},
                                {QStringLiteral("tela"), _sharing},
                                {QStringLiteral("surdo"), _deafened}});
  _ligacaoNotarMidia();
}

void Sala::_enviar(const QString& tipo, const QJsonObject& campos) {
  // Without a channel the message is dropped, not queued.
  if (!_canalDaSala) return;
  // The client adds "type" and "event" beside the envelope: {"type", "event", "payload": campos}.
  _canalDaSala->enviarBroadcast(tipo, protocolo::envelope(campos));
}

webrtc::MediaStream* Sala::_garantirStreamDaCamera() {
  // Made once and then reused, so the id announced as `cameraStreamId` stays the same while the
  // microphone and camera tracks on it change.
  if (!_streamDaCamera)
    _streamDaCamera = new webrtc::MediaStream(QStringLiteral("cam-") + QUuid::createUuid().toString(QUuid::WithoutBraces), this);
  return _streamDaCamera;
}

QCoro::Task<> Sala::startMic() {
  if (_micOn || _abrindoMic || _deafened || _pausadoParaTeste || _saiu || !_motor) co_return;
  QPointer<Sala> eu(this);
  // Set before the first wait: a second call meanwhile opens nothing.
  _abrindoMic = true;
  QPointer<webrtc::MotorMidia> motor = _motor;
  // A shared copy keeps the media helper alive through the waits even if the room is destroyed
  // meanwhile.
  std::shared_ptr<MidiaDaSala> midia = _ctx.midia;
  const QString emUso = co_await midia->microfoneEscolhido();
  if (!eu) co_return;
  _microfoneEmUso = emUso;
  _seguirPadraoDoSistema();
  webrtc::MediaStream* aberto = nullptr;
  std::optional<QString> erro, textoDoErro;
  try {
    aberto = co_await midia->abrirMicrofone(motor);
  } catch (const std::exception& e) {
    // Both texts are taken here because the exception ends with the catch block; they are shown
    // further down, once the room is known to exist and not to have been left.
    erro = QString::fromUtf8(e.what());
    textoDoErro = midiaErroTexto(e, QStringLiteral("microfone"));
  }
  if (!eu) co_return;
  if (erro && !_saiu) {
    if (_aoAvisar) _aoAvisar(QStringLiteral("Microfone"), *textoDoErro, true);
    _registrar(QStringLiteral("warn"), QStringLiteral("Microfone nao ligou"), {{QStringLiteral("erro"), *erro}});
  }
  QPointer<webrtc::MediaStream> stream(aberto);
  webrtc::MediaStreamTrack* track = stream && !stream->getAudioTracks().isEmpty() ? stream->getAudioTracks().first() : nullptr;
  // Deafened or paused for the microphone test while it opened: not sent (undeafening or the
  // test's end opens it again).
  if (_saiu || !track || _deafened || _pausadoParaTeste) {
    if (stream) stream->pararTudo();
    // A failed opening ends here too, as it yields no track. The flag is cleared before the signal
    // because `_esperarMic` tests it again on waking and would otherwise go back to waiting.
    _abrindoMic = false;
    _avisar();
    Q_EMIT micConcluido();
    co_return;
  }
  // A capture kept open under a mute is replaced, not leaked.
  if (QPointer<webrtc::MediaStream> velho = _streamDoMic; velho && velho != stream) velho->pararTudo();
  _streamDoMic = stream;
  webrtc::MediaStream* camera = _garantirStreamDaCamera();
  // Earlier audio tracks come off first, so the camera stream carries one microphone track at a
  // time.
  for (webrtc::MediaStreamTrack* t : camera->getAudioTracks()) camera->removeTrack(t);
  camera->addTrack(track);
  // Set before the wait so that a `stopMic` arriving during it finds a microphone to close.
  _micOn = true;
  co_await _broadcastTrack(QStringLiteral("mic"), track, camera);
  if (!eu) co_return;
  _abrindoMic = false;
  // Tested again because the microphone may have been stopped while the track was handed to the
  // peers; the follow-up steps would then run on a stopped stream.
  if (_micOn) _aposAbrirMic(stream);
  publicarEstado();
  _avisar();
  Q_EMIT micConcluido();
}

QCoro::Task<> Sala::stopMic() {
  // A capture kept open under a mute has `_micOn` false but still a stream, and it must be
  // released too.
  if (!_micOn && !_streamDoMic) co_return;
  QPointer<Sala> eu(this);
  _micOn = false;
  _avisar();
  _pararDeteccaoDeVoz();
  QPointer<webrtc::MediaStream> mic = _streamDoMic;
  // The member is emptied before the wait, so an opening that starts meanwhile can store its own
  // stream without this call touching it.
  _streamDoMic = nullptr;
  if (mic) {
    for (webrtc::MediaStreamTrack* t : mic->getAudioTracks())
      if (_streamDaCamera) _streamDaCamera->removeTrack(t);
    mic->pararTudo();
  }
  // A null track tells the peers' "mic" role that nothing is sent any more.
  co_await _broadcastTrack(QStringLiteral("mic"), nullptr, _streamDaCamera);
  if (!eu) co_return;
  publicarEstado();
  _avisar();
}

QCoro::Task<> Sala::_esperarMic() {
  if (!_abrindoMic) co_return;
  QPointer<Sala> eu(this);
  // A loop, since another opening may have begun by the time this resumes. `eu` is tested first:
  // with the room gone, reading the flag would touch freed memory.
  while (eu && _abrindoMic) {
    auto concluido = qCoro(this, &Sala::micConcluido);
    co_await std::move(concluido);
  }
}
