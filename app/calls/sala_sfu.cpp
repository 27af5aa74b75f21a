// The room over the SFU: connecting the client, which local roles are paused, pulling what
// each participant publishes, assembling pulled tracks into its streams, and reconnecting.
#include <QDateTime>

#include "app/calls/sala.h"

namespace {
// Connects the room to the SFU and turns the tracks it delivers into each peer's screen and camera
// streams. Client events enter through `_ganchosSfu`. A peer's announced session and roles drive
// `_sincronizarPuxadasSfu`, which releases and pulls; arriving tracks then pass through
// `_receberTrilhaSfu` and `_aplicarStreamsSfu`. Failed pulls are retried with the growing delays
// of this table, while a lost link goes through `_reconectarSfu`, which drops what was pulled and
// starts over. Asynchronous steps hold the room by weak pointer and test it before using it after
// a wait.
const int kRetentativasPuxarMs[] = {400, 1000, 2000, 3000, 5000};

QString grupoDe(const QString& papel) {
  // Roles outside the "screen" prefix, "mic" included, fall into "camera", so a peer's voice and
  // camera share one stream.
  return papel.startsWith(QLatin1String("screen")) ? QStringLiteral("tela") : QStringLiteral("camera");
}
QString textoDoErro(const std::exception& e) {
  const QString t = QString::fromUtf8(e.what());
  return t.isEmpty() ? QStringLiteral("falha") : t;
}
QStringList papeisDoGrupo(const QString& grupo) {
  return grupo == QLatin1String("tela") ? QStringList{QStringLiteral("screenVideo"), QStringLiteral("screenAudio")}
                                        : QStringList{QStringLiteral("cameraVideo"), QStringLiteral("mic")};
}
}  // namespace

GanchosSfu Sala::_ganchosSfu() {
  // The hooks hold the room weakly, so one that fires after the room is destroyed does nothing.
  QPointer<Sala> eu(this);
  GanchosSfu g;
  g.aoMudarEstado = [eu](QString estado) {
    if (eu) eu->_estadoDoSfuMudou(estado);
  };
  g.aoReceberTrilha = [eu](QString peerId, QString papel, webrtc::MediaStreamTrack* trilha) {
    if (eu) eu->_receberTrilhaSfu(peerId, papel, trilha);
  };
  g.aoPublicar = [eu] {
    if (!eu) return;
    // The role's sender takes its parameters only once published. The state follows because peers
    // pull only the roles it lists.
    eu->applyQualitySettings();
    eu->publicarEstado();
  };
  g.aoRefazerRecebimento = [eu](QJsonObject diag) {
    if (!eu) return;
    QJsonObject c{{QStringLiteral("sala"), eu->_salaSlug}};
    for (auto it = diag.begin(); it != diag.end(); ++it) c.insert(it.key(), it.value());
    eu->_registrar(QStringLiteral("warn"), QStringLiteral("Recebimento do SFU refeito"), c);
    // The receiving side was rebuilt, so what is wanted from each peer is asked for again.
    for (Par* p : eu->pares()) eu->_sincronizarPuxadasSfu(p->peerId);
  };
  g.aoPerderEnvio = [eu] {
    if (!eu) return;
    eu->_registrar(QStringLiteral("warn"), QStringLiteral("Sessao de envio do SFU perdida"), {{QStringLiteral("sala"), eu->_salaSlug}});
    eu->_reconectarSfu();
  };
  g.aoFalharPublicacao = [eu](QString papel, QString erro) {
    if (eu)
      eu->_registrar(QStringLiteral("warn"), QStringLiteral("Falha ao publicar trilha no SFU"),
                     {{QStringLiteral("papel"), papel}, {QStringLiteral("erro"), erro}});
  };
  return g;
}

int Sala::_espectadores() const {
  // When screens go to everyone, each peer counts as a viewer whether or not it says it is
  // watching.
  if (!_ctx.config.telaSoQuemAssiste) return int(_pares.size());
  int n = 0;
  for (const Par* p : _pares)
    if (p->meAssiste) ++n;
  return n;
}

QStringList Sala::_papeisPausados() const {
  // With no peers, camera and screen are paused; with three peers and none watching, only the
  // screen roles; with one watching, nothing. The microphone is in neither list.
  if (_pares.isEmpty()) return {QStringLiteral("cameraVideo"), QStringLiteral("screenVideo"), QStringLiteral("screenAudio")};
  if (_espectadores() == 0) return {QStringLiteral("screenVideo"), QStringLiteral("screenAudio")};
  return {};
}

QCoro::Task<> Sala::_conectarSfu() {
  if (!_ctx.criarSfu) throw std::runtime_error("sem sfu");
  // The client is created once and kept, so a reconnection calls `conectar` again on the same
  // object.
  if (!_sfu) _sfu = _ctx.criarSfu(ContextoSfu{_ctx.cliente, _ctx.config, _motor, _ctx.enderecosLocais, _ctx.politicaIce}, _ganchosSfu());
  // Set before connecting, so that roles nobody receives are already marked as paused when the
  // tracks are handed over.
  _sfu->pausarEnvio(_papeisPausados());
  webrtc::MediaStream* camera = _garantirStreamDaCamera();
  const auto primeira = [](webrtc::MediaStream* s, bool audio) -> webrtc::MediaStreamTrack* {
    if (!s) return nullptr;
    const QList<webrtc::MediaStreamTrack*> l = audio ? s->getAudioTracks() : s->getVideoTracks();
    return l.isEmpty() ? nullptr : l.first();
  };
  // A role without a track is still listed, with null. Microphone and camera share one stream, as
  // do the two screen roles.
  const Sfu::Trilhas trilhas{{QStringLiteral("mic"), primeira(camera, true)},
                             {QStringLiteral("cameraVideo"), primeira(camera, false)},
                             {QStringLiteral("screenVideo"), primeira(_streamDaTela, false)},
                             {QStringLiteral("screenAudio"), primeira(_streamDaTela, true)}};
  const Sfu::Streams streams{{QStringLiteral("mic"), camera},
                             {QStringLiteral("cameraVideo"), camera},
                             {QStringLiteral("screenVideo"), _streamDaTela.data()},
                             {QStringLiteral("screenAudio"), _streamDaTela.data()}};
  QPointer<Sala> eu(this);
  auto conectar = _sfu->conectar(trilhas, _servidoresIce, _salaSlug, streams);
  co_await conectar;
  if (!eu || _saiu) co_return;
  // Peers, viewers and the share may have changed during the wait, so quality and pauses are
  // worked out again.
  applyQualitySettings();
  _plateiaMudou();
}

QCoro::Task<bool> Sala::_entrarNoSfu() {
  QPointer<Sala> eu(this);
  try {
    auto conexao = _conectarSfu();
    co_await conexao;
    co_return true;
  } catch (const std::exception& e) {
    if (eu) _registrar(QStringLiteral("warn"), QStringLiteral("Falha ao conectar ao SFU"), {{QStringLiteral("erro"), QString::fromUtf8(e.what())}});
  }
  co_return false;
}

void Sala::_trocarTrilhaSfu(const QString& papel, webrtc::MediaStreamTrack* trilha) {
  if (!_sfu) return;
  // The lambda captures nothing and takes its values as parameters: a coroutine copies parameters
  // into its frame, while captures would die with the temporary lambda at the first suspension.
  // The other immediately called coroutines here follow the same rule.
  [](QPointer<Sala> eu, QString papel, QPointer<webrtc::MediaStreamTrack> trilha) -> QCoro::Task<> {
    QString erro;
    try {
      auto troca = eu->_sfu->trocarTrilha(papel, trilha);
      co_await troca;
    } catch (const std::exception& e) {
      erro = QString::fromUtf8(e.what());
    }
    if (eu) eu->_publicacaoTerminou(papel, erro);
  }(this, papel, trilha);
}

void Sala::_publicacaoTerminou(const QString& papel, const QString& erro) {
  if (erro.isEmpty()) {
    publicarEstado();
    return;
  }
  _registrar(QStringLiteral("warn"), QStringLiteral("Falha ao publicar trilha no SFU"), {{QStringLiteral("papel"), papel}, {QStringLiteral("erro"), erro}});
}

void Sala::_sincronizarPuxadasSfu(const QString& peerId) {
  Par* p = _pares.value(peerId);
  if (!p || !p->sfuSessao || !_sfu) return;
  const QString sessao = *p->sfuSessao;
  // True only when something was pulled from a different session before. The first sync, and the
  // first one after a reconnection cleared the mark, release nothing on this account.
  const bool trocou = p->sfuSessaoPuxada && *p->sfuSessaoPuxada != sessao;
  p->sfuSessaoPuxada = sessao;
  const bool querTela = p->sharing && (!_ctx.config.telaSoQuemAssiste || telaQueAssisto() == peerId);
  QStringList papeis{QStringLiteral("mic"), QStringLiteral("cameraVideo")};
  if (querTela) papeis << QStringLiteral("screenVideo") << QStringLiteral("screenAudio");
  QStringList puxar;
  // Wanted roles are narrowed to those the peer announced, so a peer without a camera is asked
  // only for "mic".
  for (const QString& papel : papeis)
    if (p->sfuTrilhas.contains(papel)) puxar << papel;
  // A changed session releases every role, since the old pulls belong to the previous one.
  // Otherwise the two screen roles are released when the screen is no longer wanted and something
  // is pulled from the peer. Leaving the theater with only-watchers mode on, for a peer announcing
  // "mic" and "screenVideo", releases the screen roles and pulls "mic".
  const std::optional<QStringList> soltar =
      trocou ? std::optional<QStringList>(sfu::kPapeis)
             : !querTela && _sfu->puxado(peerId) ? std::optional(QStringList{QStringLiteral("screenVideo"), QStringLiteral("screenAudio")})
                                                 : std::nullopt;
  // A failed release does not hold back the pull: what the user wants still comes.
  [](QPointer<Sala> eu, QString peerId, QString sessao, std::optional<QStringList> soltar, QStringList puxar) -> QCoro::Task<> {
    QStringList erros;
    if (soltar) {
      try {
        auto soltura = eu->_sfu->soltar(peerId, soltar);
        co_await soltura;
      } catch (const std::exception& e) {
        erros << textoDoErro(e);
      }
    }
    bool puxou = false;
    // Tested again because the release above may have waited while the room or its client went
    // away.
    if (eu && eu->_sfu && !puxar.isEmpty()) {
      try {
        auto puxada = eu->_sfu->puxar(peerId, sessao, puxar);
        co_await puxada;
        puxou = true;
      } catch (const std::exception& e) {
        erros << textoDoErro(e);
      }
    }
    if (eu) eu->_puxadaTerminou(peerId, erros, puxou);
  }(this, peerId, sessao, soltar, puxar);
}

// One retry per sync however many of its steps failed; only a pull that went through resets the count.
void Sala::_puxadaTerminou(const QString& peerId, const QStringList& erros, bool puxou) {
  Par* p = _pares.value(peerId);
  if (erros.isEmpty()) {
    if (p && puxou) p->tentativasPuxar = 0;
    return;
  }
  for (const QString& erro : erros)
    _registrar(QStringLiteral("warn"), QStringLiteral("Falha ao puxar trilha do SFU"), {{QStringLiteral("peer"), peerId}, {QStringLiteral("erro"), erro}});
  // The count is raised before it is used as an index: the first failure waits 400 ms, the fifth
  // 5000 ms, and the sixth stops here, so the index never passes 4.
  if (!p || ++p->tentativasPuxar > 5) return;
  _sincronizarPuxadasSfuDepois(peerId, kRetentativasPuxarMs[p->tentativasPuxar - 1]);
}

void Sala::_receberTrilhaSfu(const QString& peerId, const QString& papel, webrtc::MediaStreamTrack* trilha) {
  Par* p = _pares.value(peerId);
  if (!p) return;
  // A null track means the role ended; its group is rebuilt from what remains.
  if (trilha) p->trilhasSfu.insert(papel, trilha);
  else p->trilhasSfu.remove(papel);
  const QString grupo = grupoDe(papel);
  const QString chave = peerId + QLatin1Char(':') + grupo;
  QList<webrtc::MediaStreamTrack*> presentes;
  for (const QString& r : papeisDoGrupo(grupo))
    if (webrtc::MediaStreamTrack* t = p->trilhasSfu.value(r)) presentes << t;
  QPointer<webrtc::MediaStream> velho = _streamsDoSfu.take(chave);
  if (!presentes.isEmpty()) {
    // A new stream is built even when only one track changed, because `_aplicarStreamsSfu` detects
    // changes by comparing stream pointers. The time in the id keeps it apart from the stream it
    // replaces.
    auto* s = new webrtc::MediaStream(QStringLiteral("sfu-%1-%2").arg(chave).arg(_ctx.relogio->agoraUtc().toMSecsSinceEpoch() * 1000), this);
    for (webrtc::MediaStreamTrack* t : presentes) s->addTrack(t);
    _streamsDoSfu.insert(chave, s);
  }
  // The stage switches to the new stream before the old one goes.
  if (velho) _temporizador(2000, true, [velho] {
      if (velho) velho->deleteLater();
    });
  _aplicarStreamsSfu(p);
}

void Sala::_aplicarStreamsSfu(Par* p) {
  const auto juntar = [&](const QString& grupo) -> webrtc::MediaStream* {
    for (const QString& r : papeisDoGrupo(grupo))
      if (p->trilhasSfu.value(r)) return _streamsDoSfu.value(p->peerId + QLatin1Char(':') + grupo);
    return nullptr;
  };
  webrtc::MediaStream* tela = juntar(QStringLiteral("tela"));
  webrtc::MediaStream* camera = juntar(QStringLiteral("camera"));
  // Nothing moved, so volumes are not re-applied and the view is not notified.
  if (tela == p->streamDaTela && camera == p->streamDaCamera) return;
  p->streamDaTela = tela;
  p->streamDaCamera = camera;
  // The room's audio rules and level readers walk `streams`.
  p->streams.clear();
  if (tela) p->streams.insert(tela->id(), tela);
  if (camera) p->streams.insert(camera->id(), camera);
  _aplicarVolumesDoPar(p);
  _avisar();
}

void Sala::_limparStreamsSfu(const QString& prefixo) {
  // `keys()` returns a copy, so taking entries out inside the loop is fine. An empty prefix clears
  // all peers; the colon that callers add keeps peer "ab" from matching "abc:tela".
  for (const QString& k : _streamsDoSfu.keys())
    if (prefixo.isEmpty() || k.startsWith(prefixo))
      if (QPointer<webrtc::MediaStream> s = _streamsDoSfu.take(k))
        _temporizador(2000, true, [s] {
          if (s) s->deleteLater();
        });
}

void Sala::_estadoDoSfuMudou(const QString& estado) {
  // A direct call's phase follows the SFU link in this mode.
  _atualizarFase();
  if (estado == QLatin1String("connected")) {
    cancelar(_timerEstadoSfu);
    _tentativasSfu = 0;
  } else if (estado == QLatin1String("disconnected")) {
    // Restarts the countdown, so that only one runs. The link has 8 s to recover, and its state is
    // read again before reconnecting.
    cancelar(_timerEstadoSfu);
    _timerEstadoSfu = _temporizador(8000, true, [this] {
      if (_sfu && _sfu->estado() == QLatin1String("disconnected")) _reconectarSfu();
    });
  } else if (estado == QLatin1String("failed")) {
    _reconectarSfu();
  }
  _avisar();
}

void Sala::_reconectarSfu() {
  if (_reconectandoSfu || _saiu) return;
  // After three attempts the links show "lost" and the room rests for 20 s, then counts from zero
  // again. Until then a failed attempt is followed by the next one after 8 s.
  if (_tentativasSfu >= 3) {
    _registrar(QStringLiteral("error"), QStringLiteral("SFU nao reconectou"),
               {{QStringLiteral("sala"), _salaSlug}, {QStringLiteral("tentativas"), _tentativasSfu}});
    for (Par* p : pares()) p->estadoDoEnlace = QStringLiteral("lost");
    _avisar();
    _temporizador(20000, true, [this] {
      _tentativasSfu = 0;
      _reconectarSfu();
    });
    return;
  }
  ++_tentativasSfu;
  _reconectandoSfu = true;
  _registrar(QStringLiteral("warn"), QStringLiteral("Reconectando ao SFU"),
             {{QStringLiteral("sala"), _salaSlug}, {QStringLiteral("tentativa"), _tentativasSfu}});
  for (Par* p : pares()) {
    // Clearing the session mark keeps the next sync from releasing pulls of the old connection.
    // The tracks are cleared too, so that `_aplicarStreamsSfu` below sets the peer's streams to
    // null before the delayed deletion reaches them.
    p->sfuSessaoPuxada.reset();
    p->trilhasSfu.clear();
    p->estadoDoEnlace = QStringLiteral("reconnecting");
  }
  _limparStreamsSfu();
  for (Par* p : pares()) _aplicarStreamsSfu(p);
  [](QPointer<Sala> eu) -> QCoro::Task<> {
    QString erro;
    try {
      auto conexao = eu->_conectarSfu();
      co_await conexao;
    } catch (const std::exception& e) {
      erro = QString::fromUtf8(e.what());
      if (erro.isEmpty()) erro = QStringLiteral("falha");
    }
    if (!eu || eu->_saiu) co_return;
    // Lowered before the retry is scheduled; still raised, it would make `_reconectarSfu` return
    // at its first test.
    eu->_reconectandoSfu = false;
    if (!erro.isEmpty()) {
      eu->_registrar(QStringLiteral("warn"), QStringLiteral("Falha ao reconectar ao SFU"), {{QStringLiteral("erro"), erro}});
      eu->_reconectarSfuDepois(8000);
      co_return;
    }
    // Peers pull from the session named in this state, so it is published before this side renews
    // its own pulls.
    eu->publicarEstado();
    for (Par* p : eu->pares()) {
      p->estadoDoEnlace = QStringLiteral("ok");
      eu->_sincronizarPuxadasSfu(p->peerId);
    }
    eu->_avisar();
  }(this);
}

void Sala::_anunciarQuemAssisto() {
  if (!_ctx.config.telaSoQuemAssiste) return;
  const std::optional<QString> s = telaQueAssisto();
  // Operations that leave the watched screen unchanged end here, without another message or sync.
  if (s == _assistindoAnunciado) return;
  _assistindoAnunciado = s;
  publicarEstado();
  if (_sfu)
    for (Par* p : pares()) _sincronizarPuxadasSfu(p->peerId);
}

QString Sala::diagSfu() const { return _sfu ? _sfu->diagnostico() : QStringLiteral("sem sfu"); }

void Sala::_soltarDoSfu(const QString& peerId) {
  if (!_sfu) return;
  _limparStreamsSfu(peerId + QLatin1Char(':'));
  [](QPointer<Sala> eu, QString peerId) -> QCoro::Task<> {
    QString erro;
    try {
      auto soltar = eu->_sfu->soltar(peerId);
      co_await soltar;
    } catch (const std::exception& e) {
      erro = QString::fromUtf8(e.what());
    }
    if (eu && !erro.isEmpty())
      eu->_registrar(QStringLiteral("warn"), QStringLiteral("Falha ao soltar trilhas do SFU"), {{QStringLiteral("peer"), peerId}, {QStringLiteral("erro"), erro}});
  }(this, peerId);
}

// Not coroutines: GCC 12 destroys a lambda turned into a std::function temporary inside one twice.
void Sala::_sincronizarPuxadasSfuDepois(const QString& peerId, int ms) {
  _temporizador(ms, true, [this, peerId] { _sincronizarPuxadasSfu(peerId); });
}

void Sala::_reconectarSfuDepois(int ms) {
  _temporizador(ms, true, [this] { _reconectarSfu(); });
}
