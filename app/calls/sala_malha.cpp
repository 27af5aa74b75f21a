// Peers and the mesh: one peer connection per peer, negotiated over "sinal" with perfect
// negotiation and connection ids, candidate batches, restarts and the signalling watchdog.
#include <QJsonArray>

#include "app/calls/codec_preferido.h"
#include "app/calls/protocolo_sala.h"
#include "app/calls/sala.h"
#include "app/calls/sdp_ajustado.h"
#include "plugins/webrtc/erro_webrtc.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"
#include "plugins/webrtc/rtc_peer_connection.h"
#include "plugins/webrtc/rtc_rtp.h"

namespace {

// Bounds on what one sender can make this side hold.
constexpr int kMaxSinaisNaFila = 64;
constexpr int kMaxRemetentesNaFila = 64;
constexpr int kMaxCandidatosGuardados = 200;
constexpr int kMaxCandidatosPorSinal = 100;
// Far above any real description (a few KB per section): a larger one is not ours to parse.
constexpr qsizetype kMaxSdp = 256 * 1024;

// An offer or answer whose SDP is plausibly one; anything else is not worth the connection.
bool descricaoLegivel(const QJsonObject& d) {
  const QString tipo = d.value(QLatin1String("type")).toString();
  const QJsonValue sdp = d.value(QLatin1String("sdp"));
  return (tipo == QLatin1String("offer") || tipo == QLatin1String("answer")) && sdp.isString() &&
         sdp.toString().size() <= kMaxSdp && sdp.toString().startsWith(QLatin1String("v=0"));
}

QJsonObject descricao(const webrtc::RTCSessionDescriptionInit& d) {
  return {{QStringLiteral("type"), d.type}, {QStringLiteral("sdp"), d.sdp}};
}

// An empty sdpMid and a negative sdpMLineIndex mean absent and go out as null: a mid of "" with
// index -1 gives null and null. Index 0 is a real section and stays 0.
QJsonObject candidatoJson(const webrtc::RTCIceCandidateInit& c) {
  return {{QStringLiteral("candidate"), c.candidate},
          {QStringLiteral("sdpMid"), c.sdpMid.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(c.sdpMid)},
          {QStringLiteral("sdpMLineIndex"), c.sdpMLineIndex < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(c.sdpMLineIndex)}};
}

}  // namespace

// The peer is returned before its connection exists: in the mesh _montarConexao goes on in the
// background and fills in par->pc later, so code that needs it waits in _esperarConexao. With the
// SFU there is no connection per peer, and the pending state is applied at once.
Par* Sala::_criarPar(const QString& peerId, bool polite, std::optional<QString> nome) {
  Par* p = new Par(peerId, polite, std::move(nome), this);
  _pares.insert(peerId, p);
  _ordemDosPares.removeAll(peerId);
  _ordemDosPares << peerId;
  _plateiaMudou();
  if (_ctx.config.sfuAtivo) _aplicarEstadoPendente(peerId);
  else _montarConexao(p);
  return p;
}

QCoro::Task<> Sala::_montarConexao(QPointer<Par> par) {
  QPointer<Sala> eu(this);
  QPointer<webrtc::MotorMidia> motor = _motor;
  if (!par || !motor) co_return;
  QPointer<webrtc::RTCPeerConnection> pc;
  try {
    pc = co_await motor->createPeerConnectionAsync(_configuracaoRtc());
  } catch (const std::exception& e) {
    qWarning("conexao do par falhou %s", e.what());
  }
  // While this was suspended the peer may have left or been replaced by a new Par under the same
  // id. The connection then belongs to nobody and is closed here, or it would stay open.
  if (!eu || !par || _saiu || _pares.value(par->peerId) != par) {
    if (pc) {
      pc->close();
      pc->deleteLater();
    }
    co_return;
  }
  // The peer stays without a connection; signals waiting for it give up after about a second.
  if (!pc) co_return;
  // A microphone being opened is in the first offer, not swapped in during it.
  co_await _esperarMic();
  if (!eu || !par || _saiu || _pares.value(par->peerId) != par) {
    if (pc) {
      pc->close();
      pc->deleteLater();
    }
    co_return;
  }
  // From here to the end nothing suspends, so a signal waiting in _esperarConexao finds the
  // connection with its listeners and tracks in place. The listeners come before the tracks, as
  // adding a track asks for negotiation.
  par->pc = pc;
  _ligarConexao(par, pc);
  if (_streamDaTela) {
    for (webrtc::MediaStreamTrack* t : _streamDaTela->getVideoTracks())
      par->senders.insert(QStringLiteral("screenVideo"), _adicionarTrilha(pc, t, _streamDaTela));
    for (webrtc::MediaStreamTrack* t : _streamDaTela->getAudioTracks())
      par->senders.insert(QStringLiteral("screenAudio"), _adicionarTrilha(pc, t, _streamDaTela));
  }
  if (_streamDaCamera) {
    for (webrtc::MediaStreamTrack* t : _streamDaCamera->getVideoTracks())
      par->senders.insert(QStringLiteral("cameraVideo"), _adicionarTrilha(pc, t, _streamDaCamera));
    for (webrtc::MediaStreamTrack* t : _streamDaCamera->getAudioTracks())
      par->senders.insert(QStringLiteral("mic"), _adicionarTrilha(pc, t, _streamDaCamera));
  }
  // Every connection has an audio section, so a microphone opened later is a track swap.
  if (!par->senders.value(QStringLiteral("mic"))) {
    webrtc::RTCRtpTransceiver* t =
        pc->addTransceiver(QStringLiteral("audio"), {QStringLiteral("sendrecv"), {_garantirStreamDaCamera()}});
    // Stored under the role _broadcastTrack looks for, which then uses replaceTrack and needs no
    // new offer.
    par->senders.insert(QStringLiteral("mic"), t->sender());
  }
  applyQualitySettings();
  _aplicarEstadoPendente(par->peerId);
}

void Sala::_ligarConexao(Par* par, webrtc::RTCPeerConnection* pc) {
  QPointer<Par> p(par);
  connect(pc, &webrtc::RTCPeerConnection::negotiationneeded, par, [this, p] {
    // Queued rather than run here, so an offer of ours does not interleave with a signal from this
    // peer that is being handled.
    if (p) _enfileirar(p->peerId, {{}, true, false});
  });
  connect(pc, &webrtc::RTCPeerConnection::icecandidate, par, [this, p](const webrtc::RTCIceCandidateInit& c) {
    if (p && !c.candidate.isEmpty()) _aoCandidatoLocal(p, candidatoJson(c));
  });
  connect(pc, &webrtc::RTCPeerConnection::track, par, [this, p](const webrtc::RTCTrackEvent& e) {
    if (!p || e.streams.isEmpty()) return;
    p->streams.insert(e.streams.first()->id(), e.streams.first());
    _aplicarStreamsDoPar(p);
    _avisar();
  });
  connect(pc, &webrtc::RTCPeerConnection::connectionstatechange, par, [this, p] {
    if (p) _aoEstadoDaConexao(p);
  });
  connect(pc, &webrtc::RTCPeerConnection::signalingstatechange, par, [this, p] {
    if (p) _aoEstadoDaSinalizacao(p);
  });
}

// Tracks and the peer's announced stream ids come by separate paths. An id whose stream is not
// here yet, or a stream whose id is not known, gives null until this runs again.
void Sala::_aplicarStreamsDoPar(Par* par) {
  if (_sfu) {
    _aplicarStreamsSfu(par);
    return;
  }
  // A browser cannot choose its stream ids: matched by equality, never by prefix.
  par->streamDaCamera = par->cameraStreamId ? par->streams.value(*par->cameraStreamId) : nullptr;
  par->streamDaTela = par->telaStreamId ? par->streams.value(*par->telaStreamId) : nullptr;
  _aplicarVolumesDoPar(par);
}

QCoro::Task<> Sala::_aoNegociar(QPointer<Par> par) {
  if (!par || !par->pc || par->fazendoOferta || _saiu) co_return;
  // With our offer out, a second one gets answered twice: the first answer lands on the second
  // offer, the second on a stable connection. Asked again once the exchange is over.
  if (par->pc->signalingState() != QLatin1String("stable")) {
    par->negociarAoEstabilizar = true;
    co_return;
  }
  // Queued behind the peer's offer, whose answer may have settled it: an offer that negotiates
  // nothing looks like a collision to the other side.
  if (!par->pc->precisaNegociar()) co_return;
  QPointer<Sala> eu(this);
  QPointer<webrtc::RTCPeerConnection> pc = par->pc;
  // Stays set until the offer is sent or fails. _tratarSinal counts it as a collision, and
  // _aoEstadoDaSinalizacao keeps the count of unblocking attempts while it is set. It is cleared
  // after the catch, since a flag left behind would stop later offers.
  par->fazendoOferta = true;
  try {
    const webrtc::RTCSessionDescriptionInit oferta = co_await pc->createOffer();
    // The connection may have been replaced during the await; an offer of the old one would go out
    // under the new one's id.
    if (eu && par && pc && par->pc == pc) {
      co_await pc->setLocalDescription(oferta);
      if (eu && par && pc && par->pc == pc)
        _enviarSinal(par->peerId, {{QStringLiteral("descricao"), descricao(pc->localDescription())}});
    }
  } catch (const std::exception& e) {
    qWarning("negotiationneeded falhou %s", e.what());
  }
  if (par) par->fazendoOferta = false;
}

void Sala::_aoCandidatoLocal(Par* par, const QJsonObject& candidato) {
  par->candidatos << candidato;
  // The first candidate starts a 40 ms window and later ones join it: candidates at 0, 10 and 35
  // ms leave as one signal at 40 ms, and one at 50 ms opens the next window.
  if (par->timerCandidatos) return;
  QPointer<Par> p(par);
  par->timerCandidatos = _temporizador(par, 40, true, [this, p] {
    if (!p) return;
    p->timerCandidatos = nullptr;
    const QList<QJsonObject> lista = std::exchange(p->candidatos, {});
    // A rollback can have emptied the list while the timer ran.
    if (lista.isEmpty()) return;
    QJsonArray a;
    for (const QJsonObject& c : lista) a << c;
    _enviarSinal(p->peerId, {{QStringLiteral("candidatos"), a}});
  });
}

void Sala::_aoEstadoDaConexao(Par* par) {
  if (!par->pc || _saiu) return;
  _atualizarFase();
  const QString estado = par->pc->connectionState();
  if (estado == QLatin1String("connected")) {
    cancelar(par->timerQueda);
    par->reiniciosIce = 0;
    par->estadoDoEnlace = QStringLiteral("ok");
    _avisar();
  } else if (estado == QLatin1String("disconnected")) {
    par->estadoDoEnlace = QStringLiteral("reconnecting");
    _avisar();
    cancelar(par->timerQueda);
    QPointer<Par> p(par);
    // A disconnected link can recover by itself, so the restart waits 8 s and checks the state
    // again; a failed one needs a restart and gets it at once.
    par->timerQueda = _temporizador(par, 8000, true, [this, p] {
      if (p && p->pc && p->pc->connectionState() == QLatin1String("disconnected")) _tentarIceRestart(p);
    });
  } else if (estado == QLatin1String("failed")) {
    par->estadoDoEnlace = QStringLiteral("reconnecting");
    _avisar();
    // This can take par out of the room and schedule its deletion, so nothing should use it
    // afterwards.
    _tentarIceRestart(par);
  }
}

void Sala::_aoEstadoDaSinalizacao(Par* par) {
  if (!par->pc || _saiu) return;
  if (par->pc->signalingState() != QLatin1String("stable")) {
    // The 4 s run from the first unstable state. A further unstable state does not extend them, so
    // an exchange that keeps changing without finishing is still caught.
    if (par->timerSinalizacao) return;
    QPointer<Par> p(par);
    par->timerSinalizacao = _temporizador(par, 4000, true, [this, p] {
      if (!p) return;
      p->timerSinalizacao = nullptr;
      _enfileirar(p->peerId, {{}, false, true});
    });
    return;
  }
  cancelar(par->timerSinalizacao);
  // The rollback in _destravarSinalizacao passes through stable with fazendoOferta set. Clearing
  // the count then would let the limit of five attempts start over each time.
  if (!par->fazendoOferta) par->destravamentos = 0;
  if (std::exchange(par->negociarAoEstabilizar, false)) _enfileirar(par->peerId, {{}, true, false});
  if (_ctx.config.telaSoQuemAssiste) applyQualitySettings();
}

// Adds both connection ids: our own, and the peer's as last heard, absent before its first signal.
// The receiver uses them to tell a signal for the current connection from one for a connection
// already replaced.
void Sala::_enviarSinal(const QString& peerId, const QJsonObject& campos) {
  Par* p = _pares.value(peerId);
  _enviar(protocolo::kSinal, protocolo::sinal(peerId, _ctx.peerId, p ? std::optional<QString>(p->id) : std::nullopt,
                                              p ? p->pcRemoto : std::nullopt, campos));
}

void Sala::_receberSinal(const QJsonObject& campos) {
  if (_saiu || _ctx.config.sfuAtivo) return;
  const std::optional<QString> para = protocolo::textoOuNada(campos.value(QLatin1String("to")));
  const std::optional<QString> de = protocolo::textoOuNada(campos.value(QLatin1String("from")));
  if (para != _ctx.peerId || !de || *de == _ctx.peerId) return;
  if (!_filas.contains(*de) && _filas.size() >= kMaxRemetentesNaFila) return;
  _enfileirar(*de, {campos, false, false});
}

void Sala::_enfileirar(const QString& peerId, Operacao op) {
  QList<Operacao>& fila = _filas[peerId];
  if (fila.size() >= kMaxSinaisNaFila) return;
  if (op.negociar)
    for (const Operacao& o : std::as_const(fila))
      if (o.negociar) return;  // one pending offer covers every change before it
  fila << std::move(op);
  // One drain runs per peer, so its operations are handled one after another even though they
  // suspend.
  if (!_drenando.contains(peerId)) _drenar(peerId);
}

QCoro::Task<> Sala::_drenar(QString peerId) {
  QPointer<Sala> eu(this);
  _drenando.insert(peerId);
  while (eu && !_saiu) {
    // Looked up again on each turn: other signals may change _filas during an await, which would
    // invalidate a kept iterator. The operation is taken out of the queue before it is awaited for
    // the same reason.
    auto it = _filas.find(peerId);
    if (it == _filas.end() || it->isEmpty()) break;
    const Operacao op = it->takeFirst();
    // The peer is looked up when the operation runs, so one queued before a rebuild acts on the
    // new connection.
    if (op.negociar)
      co_await _aoNegociar(_pares.value(peerId));
    else if (op.destravar)
      co_await _destravarSinalizacao(_pares.value(peerId));
    else
      co_await _tratarSinal(op.sinal);
  }
  if (!eu) co_return;
  _drenando.remove(peerId);
  // Frees the sender's place among the 64 queues.
  if (_filas.value(peerId).isEmpty()) _filas.remove(peerId);
}

QCoro::Task<QPointer<Par>> Sala::_esperarConexao(QString peerId, QPointer<Par> par) {
  QPointer<Sala> eu(this);
  // At most 50 waits of 20 ms, about one second. Replacement of the peer ends the wait early, and
  // the result is then null.
  for (int i = 0; i < 50 && eu && par && !par->pc && _pares.value(peerId) == par; ++i) co_await esperar(this, 20);
  if (!eu || !par || !par->pc || _pares.value(peerId) != par) co_return QPointer<Par>();
  co_return par;
}

QCoro::Task<> Sala::_tratarSinal(QJsonObject campos) {
  QPointer<Sala> eu(this);
  const QString de = campos.value(QLatin1String("from")).toString();
  Par* existente = _pares.value(de);
  if (!existente) {
    if (_naPresenca(de)) {
      // The two sides compare the same ids in opposite order, so just one is polite: with ids a
      // and b, b > a holds at b, and a > b fails at a.
      existente = _criarPar(de, _ctx.peerId > de, std::nullopt);
    } else {
      // Only sessions in the room's presence get a peer; a signal may overtake the sync by a moment.
      for (int i = 0; i < 50 && eu && !_saiu && !_pares.contains(de); ++i) co_await esperar(this, 20);
      if (!eu || _saiu) co_return;
      existente = _pares.value(de);
      if (!existente) co_return;
    }
  }
  QPointer<Par> par = co_await _esperarConexao(de, existente);
  if (!eu || !par || _saiu) co_return;

  const QJsonValue d = campos.value(QLatin1String("descricao"));
  const std::optional<QJsonObject> desc = d.isObject() ? std::optional<QJsonObject>(d.toObject()) : std::nullopt;
  const bool ehOferta = desc && desc->value(QLatin1String("type")) == QLatin1String("offer");
  if (desc && !descricaoLegivel(*desc)) {
    // Dropped before it reaches the connection: no rebuild, no restart for what a peer wrote.
    _registrar(QStringLiteral("error"), QStringLiteral("Falha ao processar sinal"),
               {{QStringLiteral("erro"), QStringLiteral("descrição ilegível")}, {QStringLiteral("sala"), _salaSlug}, {QStringLiteral("de"), de}});
    co_return;
  }

  if (const std::optional<QString> dePc = protocolo::textoOuNada(campos.value(QLatin1String("dePc")))) {
    const std::optional<QString> paraPc = protocolo::textoOuNada(campos.value(QLatin1String("paraPc")));
    if (campos.value(QLatin1String("reiniciar")) == QJsonValue(true)) {
      // A restart request counts for the connection it names. One for a connection already
      // replaced is ignored, so a late duplicate does not rebuild again.
      if (paraPc == par->id) co_await _recriarConexaoPar(de);
      co_return;
    }
    if (paraPc && *paraPc != par->id) {
      // The offer was made for a connection this side has since replaced. The sender is asked to
      // rebuild the one that offered; an answer or candidates for the old connection are just
      // dropped.
      if (ehOferta) _enviarSinal(de, {{QStringLiteral("reiniciar"), true}, {QStringLiteral("paraPc"), *dePc}});
      co_return;
    }
    if (par->pcRemoto && *par->pcRemoto != *dePc) {
      // The sender now uses another connection. An offer may introduce it, and this side then
      // starts a new one too; an answer or candidates cannot, as they belong to an exchange this
      // connection did not take part in.
      if (!ehOferta) co_return;
      Par* novo = co_await _recriarConexaoPar(de);
      if (!eu || !novo) co_return;
      par = co_await _esperarConexao(de, novo);
      if (!eu || !par) co_return;
    }
    par->pcRemoto = dePc;
  }

  // Held for the whole exchange and compared with par->pc after the awaits: a rebuild in between
  // makes the remaining steps void.
  QPointer<webrtc::RTCPeerConnection> pc = par->pc;
  QString erro;
  try {
    if (desc) {
      const bool colisao = ehOferta && (par->fazendoOferta || pc->signalingState() != QLatin1String("stable"));
      // In a collision the impolite side keeps its own offer and drops this one, while the polite
      // side gives way. The flag stays set until the next description, which silences warnings
      // about the candidates of the dropped offer.
      par->ignorandoOferta = colisao && !par->polite;
      if (par->ignorandoOferta) co_return;
      if (colisao && _trocaVisivel(par)) {
        // The rollback would replace a negotiated connection: a new one offers afresh instead.
        co_await _reconstruirPar(de);
        co_return;
      }
      const QString sdpRemoto = desc->value(QLatin1String("sdp")).toString();
      if (ehOferta && _trocaVisivel(par) && (pc->reiniciaIce(sdpRemoto) || pc->mudaDirecao(sdpRemoto))) {
        // Its ICE restart, or a section it starts sending on that this side only sent on (a
        // browser's camera after ours): followed on a new connection, which the peer rebuilds for.
        co_await _reconstruirPar(de);
        co_return;
      }
      if (colisao) {
        const webrtc::RTCSessionDescriptionInit recuo{QStringLiteral("rollback"), {}};
        co_await pc->setLocalDescription(recuo);
        if (!eu || !par || par->pc != pc) co_return;
        par->candidatos.clear();  // of the connection the rollback dropped
      }
      const QString sdp = sdp::comSdpAjustado(desc->value(QLatin1String("sdp")).toString(),
                                              _midDoSender(pc, par->senders.value(QStringLiteral("screenAudio"))),
                                              _midDoSender(pc, par->senders.value(QStringLiteral("screenVideo"))));
      const webrtc::RTCSessionDescriptionInit remota{desc->value(QLatin1String("type")).toString(), sdp};
      co_await pc->setRemoteDescription(remota);
      if (!eu || !par || par->pc != pc) co_return;
      // Candidates that came ahead of the description can be applied now that the connection has a
      // remote one.
      QJsonArray guardados;
      for (const QJsonObject& c : std::exchange(par->candidatosRemotos, {})) guardados << c;
      co_await _aplicarCandidatos(par, guardados);
      if (!eu || !par || par->pc != pc) co_return;
      if (ehOferta) {
        const webrtc::RTCSessionDescriptionInit resposta = co_await pc->createAnswer();
        if (!eu || !par || par->pc != pc) co_return;
        co_await pc->setLocalDescription(resposta);
        if (!eu || !par || par->pc != pc) co_return;
        _enviarSinal(de, {{QStringLiteral("descricao"), descricao(pc->localDescription())}});
      }
    } else {
      const QJsonArray candidatos = campos.value(QLatin1String("candidatos")).toArray();
      if (pc->remoteDescription().vazia()) {
        // Kept until the description arrives (the queue of one connection, bounded).
        for (const QJsonValue& c : candidatos) {
          if (par->candidatosRemotos.size() >= kMaxCandidatosGuardados) break;
          if (c.isObject()) par->candidatosRemotos << c.toObject();
        }
        co_return;
      }
      co_await _aplicarCandidatos(par, candidatos);
    }
    co_return;
  } catch (const std::exception& e) {
    erro = QString::fromUtf8(e.what());
  }
  if (!eu) co_return;
  _registrar(QStringLiteral("error"), QStringLiteral("Falha ao processar sinal"),
             {{QStringLiteral("erro"), erro}, {QStringLiteral("sala"), _salaSlug}, {QStringLiteral("de"), de}});
  // Goes through the same count as lost links, so failures that repeat without a connection in
  // between end in "lost" instead of further rebuilds.
  if (par) _tentarIceRestart(par);
}

QCoro::Task<> Sala::_aplicarCandidatos(QPointer<Par> par, QJsonArray candidatos) {
  QPointer<Sala> eu(this);
  QPointer<webrtc::RTCPeerConnection> pc = par ? par->pc : nullptr;
  int n = 0;
  for (const QJsonValue& c : candidatos) {
    // Adding a candidate suspends, so the peer and its connection are checked again before the
    // next one.
    if (!eu || !par || !pc || par->pc != pc) co_return;
    if (++n > kMaxCandidatosPorSinal) break;
    QString erro;
    if (!c.isObject()) {
      erro = QStringLiteral("candidato que não é um mapa");
    } else {
      try {
        co_await pc->addIceCandidate(webrtc::RTCIceCandidateInit::deMapa(c.toObject().toVariantMap()));
      } catch (const std::exception& e) {
        erro = QString::fromUtf8(e.what());
      }
    }
    if (!erro.isEmpty() && par && !par->ignorandoOferta) qWarning("addIceCandidate falhou %s", qPrintable(erro));
  }
}

void Sala::_tentarIceRestart(Par* par) {
  // Three attempts are made without a connection in between: the count goes 0, 1, 2, 3, and the
  // fourth call finds 3 and marks the link lost. Reaching connected sets it back to 0.
  if (par->reiniciosIce < 3) {
    ++par->reiniciosIce;
    if (_trocaVisivel(par))
      _reconstruirPar(par->peerId);
    else if (par->pc)
      par->pc->restartIce();
    return;
  }
  par->estadoDoEnlace = QStringLiteral("lost");
  _avisar();
}

QCoro::Task<Par*> Sala::_recriarConexaoPar(QString peerId) {
  QPointer<Sala> eu(this);
  Par* velho = _pares.value(peerId);
  if (!velho) co_return nullptr;
  const std::optional<QString> conta =
      _contaDoPar.contains(peerId) ? std::optional<QString>(_contaDoPar.value(peerId)) : std::nullopt;
  // The place is taken before the removal so the peer keeps it: in a, b, c, peer b is at 1, the
  // removal leaves a, c, and inserting at 1 restores a, b, c.
  const qsizetype posicao = _ordemDosPares.indexOf(peerId);
  Par* novo = new Par(peerId, velho->polite, velho->nome, this);
  // What is known about the peer would be lost with the old Par, so it is carried over. pcRemoto
  // is not copied, as the peer's next signal names its connection, and neither are the two retry
  // counts, which _reconstruirPar restores when they must survive.
  novo->conexao = velho->conexao;
  novo->sharing = velho->sharing;
  novo->cameraOn = velho->cameraOn;
  novo->micOn = velho->micOn;
  novo->deafened = velho->deafened;
  novo->telaStreamId = velho->telaStreamId;
  novo->cameraStreamId = velho->cameraStreamId;
  novo->meAssiste = velho->meAssiste;
  _removerPar(peerId, true);
  if (conta) _contaDoPar.insert(peerId, *conta);
  _pares.insert(peerId, novo);
  _ordemDosPares.insert(posicao < 0 ? _ordemDosPares.size() : std::min(posicao, _ordemDosPares.size()), peerId);
  QPointer<Par> p(novo);
  co_await _montarConexao(p);
  if (!eu || !p || _pares.value(peerId) != p) co_return nullptr;
  _avisar();
  co_return p.data();
}

// webrtcbin restarts ICE and rolls back only by replacing its connection (new ICE, DTLS and
// mids). Before the first completed exchange nobody has seen the old one; after it, the peer
// must be told it is another connection, which is what a new "dePc" says.
bool Sala::_trocaVisivel(const Par* par) const { return par && par->pc && par->pc->jaNegociou(); }

QCoro::Task<> Sala::_reconstruirPar(QString peerId) {
  Par* velho = _pares.value(peerId);
  if (!velho) co_return;
  // Read now because velho is removed by the rebuild. Without carrying them over, each rebuild
  // would give the peer a fresh set of attempts and the limits would not be reached.
  const int reinicios = velho->reiniciosIce, destravamentos = velho->destravamentos;
  QPointer<Sala> eu(this);
  Par* novo = co_await _recriarConexaoPar(peerId);
  if (!eu || !novo) co_return;
  novo->reiniciosIce = reinicios;
  novo->destravamentos = destravamentos;
}

QCoro::Task<> Sala::_destravarSinalizacao(QPointer<Par> par) {
  if (!par || !par->pc || _saiu) co_return;
  QPointer<Sala> eu(this);
  QPointer<webrtc::RTCPeerConnection> pc = par->pc;
  const QString estado = pc->signalingState();
  if (estado == QLatin1String("stable") || estado == QLatin1String("closed")) co_return;
  if (par->destravamentos >= 5) {
    _registrar(QStringLiteral("error"), QStringLiteral("Sinalizacao travada"),
               {{QStringLiteral("peer"), par->peerId}, {QStringLiteral("estado"), estado}, {QStringLiteral("sala"), _salaSlug}});
    co_return;
  }
  ++par->destravamentos;
  if (_trocaVisivel(par)) {
    co_await _reconstruirPar(par->peerId);
    if (eu && !_saiu) publicarEstado();
    co_return;
  }
  par->fazendoOferta = true;
  try {
    // An offer can be made only from stable: a pending remote offer is rolled back too.
    const webrtc::RTCSessionDescriptionInit recuo{QStringLiteral("rollback"), {}};
    co_await pc->setLocalDescription(recuo);
    if (eu && par && par->pc == pc) {
      const webrtc::RTCSessionDescriptionInit oferta = co_await pc->createOffer();
      if (eu && par && par->pc == pc) {
        co_await pc->setLocalDescription(oferta);
        if (eu && par && par->pc == pc)
          _enviarSinal(par->peerId, {{QStringLiteral("descricao"), descricao(pc->localDescription())}});
      }
    }
  } catch (const std::exception& e) {
    qWarning("destravar sinalizacao falhou %s", e.what());
  }
  if (par) par->fazendoOferta = false;
  if (eu && !_saiu) publicarEstado();
}

void Sala::_removerPar(const QString& peerId, bool silencioso) {
  _estadosPendentes.remove(peerId);
  // Taken out of the map before its connection is released, so lookups made during the teardown
  // and coroutines that resume later no longer find it.
  Par* p = _pares.take(peerId);
  if (!p) return;
  _ordemDosPares.removeAll(peerId);
  cancelar(p->timerQueda);
  cancelar(p->timerSinalizacao);
  cancelar(p->timerCandidatos);
  p->liberarConexao();
  // Not deleted at once: a connection's own state signal can lead here through _tentarIceRestart,
  // with this Par still in use up the call stack.
  p->deleteLater();
  _soltarDoSfu(peerId);
  // A replaced peer has not left, so its account and theatre entries are kept, and
  // _recriarConexaoPar notifies once the new connection is set up.
  if (silencioso) return;
  _plateiaMudou();
  _teatro.pipTrocados.remove(peerId);
  _contaDoPar.remove(peerId);
  applyQualitySettings();
  _acertarTeatro();
  _avisar();
}

QCoro::Task<> Sala::_broadcastTrack(QString papel, QPointer<webrtc::MediaStreamTrack> track, QPointer<webrtc::MediaStream> stream) {
  if (_ctx.config.sfuAtivo) {
    _trocarTrilhaSfu(papel, track);
    co_return;
  }
  QPointer<Sala> eu(this);
  // A copy, because peers can come and go during the awaits; the peer is looked up again for each
  // id for the same reason.
  for (const QString& id : QStringList(_ordemDosPares)) {
    if (!eu) co_return;
    QPointer<Par> p = _pares.value(id);
    if (!p) continue;
    if (QPointer<webrtc::RTCRtpSender> sender = p->senders.value(papel)) {
      try {
        // Swapping the track keeps the sender and its section, so no offer is needed. A null track
        // stops the sending and leaves the sender in place for next time.
        co_await sender->replaceTrack(track);
      } catch (const std::exception& e) {
        qWarning("replaceTrack falhou %s", e.what());
      }
    } else if (track && stream && p->pc) {
      // A peer still without a connection is skipped: _montarConexao adds the streams that exist
      // when it finishes.
      p->senders.insert(papel, _adicionarTrilha(p->pc, track, stream));
    }
  }
}

webrtc::RTCRtpSender* Sala::_adicionarTrilha(webrtc::RTCPeerConnection* pc, webrtc::MediaStreamTrack* track,
                                            webrtc::MediaStream* stream) {
  webrtc::RTCRtpSender* sender = pc->addTrack(track, {stream});
  if (sender && track->kind() == QLatin1String("video")) _preferirCodec(pc, sender, stream == _streamDaTela);
  return sender;
}

void Sala::_preferirCodec(webrtc::RTCPeerConnection* pc, webrtc::RTCRtpSender* sender, bool ehTela) {
  // A codec preference is a refinement: a failure here leaves the connection's own choice in place
  // and the track is still sent.
  try {
    const auto preferidos = codecsPreferidos(capacidadesDeVideo(), ehTela);
    if (!preferidos) return;
    for (webrtc::RTCRtpTransceiver* t : pc->getTransceivers())
      if (t->sender() && t->sender()->id() == sender->id()) t->setCodecPreferences(*preferidos);
  } catch (...) {
  }
}

std::optional<QString> Sala::_midDoSender(webrtc::RTCPeerConnection* pc, webrtc::RTCRtpSender* sender) const {
  if (!sender || !pc) return std::nullopt;
  // The mid is empty until the section has been negotiated, which counts as unknown here, the same
  // as a sender that is not on this connection.
  for (webrtc::RTCRtpTransceiver* t : pc->getTransceivers())
    if (t->sender() && t->sender()->id() == sender->id()) return t->mid().isEmpty() ? std::nullopt : std::optional<QString>(t->mid());
  return std::nullopt;
}
