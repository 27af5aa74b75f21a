// Joining, the room channel's step, the entry verdict and leaving.
#include <QRegularExpression>
#include <QUuid>

#include "app/calls/dados_da_sala.h"
#include "app/calls/protocolo_sala.h"
#include "app/calls/sala.h"
#include "app/calls/veredito.h"
#include "app/foundation/cargos.h"
#include "app/foundation/dados.h"
#include "app/foundation/ligacoes_dados.h"
#include "app/foundation/realtime_ligado.h"
#include "app/foundation/sessao_backend.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"

namespace {

// Transport drops the client reports before a channel was ever joined: the channel re-joins on
// its own, so they do not fail the join.
const QRegularExpression& erroDeTransporte() {
  // Anchored at the start and case-sensitive: "channel error: connection lost" matches, while the
  // same words later in a message do not.
  static const QRegularExpression r(QStringLiteral("^(socket closed|channel error: (transport failure|connection lost))"));
  return r;
}

// Takes the list by value, so the caller's current steps stay unchanged and definir gets a new,
// longer list.
QStringList com(QStringList lista, const QString& mais) {
  lista << mais;
  return lista;
}

}  // namespace

// Runs the whole join: room row, membership, media engine, microphone, then _entrarNaSala and the
// verdict. After each co_await it checks eu, since the Sala may be gone, and _saiu, since sair()
// may have run meanwhile. A new await here needs the same checks before any member is used.
QCoro::Task<> Sala::entrar() {
  QPointer<Sala> eu(this);
  _ouvirPrefs();
  _ctx.midia->enviarApertarParaFalar();
  _ligarMicrofone();
  passos.definir({QStringLiteral("sessao")});

  const std::optional<QJsonObject> linha = co_await dados_sala::buscarSala(_ctx.cliente, _salaSlug);
  if (!eu || _saiu) co_return;
  passos.definir(com(passos.valor(), QStringLiteral("perfil")));
  if (!linha) {
    _falharEVoltar(QStringLiteral("sala-inexistente"));
    co_return;
  }
  _linhaDaSala = linha;
  _comunidadeId = protocolo::textoOuNada(linha->value(QLatin1String("comunidade_id")));
  _ligacaoId = protocolo::textoOuNada(linha->value(QLatin1String("ligacaoId")));
  if (_ligacaoId) _iniciarLigacao(*linha);

  if (_comunidadeId) {
    const QString meuId = _meuPerfil.value(QLatin1String("id")).toString();
    // A failed read must not let a non-member in: one retry, then refused.
    dados_sala::Membro m = co_await dados_sala::lerMembro(_ctx.cliente, *_comunidadeId, meuId);
    if (!eu || _saiu) co_return;
    if (!m.lido) {
      m = co_await dados_sala::lerMembro(_ctx.cliente, *_comunidadeId, meuId);
      if (!eu || _saiu) co_return;
    }
    // Both a second failed read and a read that finds no role end here, so being unable to tell
    // counts as not being a member.
    if (!m.lido || !m.cargo) {
      _falharEVoltar(QStringLiteral("sem-permissao"));
      co_return;
    }
    _podeConvidarPorLink = dados::pode(m.cargo, QStringLiteral("convidar-link"));
    _podeGerenciarSons = dados::pode(m.cargo, QStringLiteral("gerenciar-sons"));
  }

  passos.definir(com(passos.valor(), QStringLiteral("sala")));
  _sons->carregarSons();
  // Not awaited: the chat loads beside the join and cannot delay it. It needs _comunidadeId and
  // _linhaDaSala, which are set above.
  if (_comunidadeId) _iniciarChat();
  _perfisPorConta.insert(_meuPerfil.value(QLatin1String("id")).toString(), _meuPerfil);
  if (_ligacaoId) _prepararLigacao();
  _avisar();
  // Taken before the engine opens, so the time given to the verdict also covers the engine, the
  // TURN step and the channel.
  _entrouEm = _agoraMs();

  if (_ctx.criarMotor) {
    webrtc::MotorMidia* motor = nullptr;
    // A failed engine does not end the join. It is logged, _motor stays null and the entry goes on
    // without it.
    try {
      motor = co_await _ctx.criarMotor(this);
    } catch (const std::exception& e) {
      if (eu) _registrar(QStringLiteral("error"), QStringLiteral("Falha ao abrir o motor de mídia"), {{QStringLiteral("erro"), QString::fromUtf8(e.what())}});
    }
    if (!eu) co_return;
    _motor = motor;
    if (_saiu) co_return;
  }
  _ctx.midia->usarMotor(_motor, _salaSlug);
  _ctx.midia->aplicarSaida();
  // Started without waiting so that the microphone and the channel come up side by side;
  // _esperarMic() below joins the two.
  if (!_micOn && !_deafened) startMic();

  std::optional<QString> codigo;
  QString texto;
  try {
    co_await _entrarNaSala();
  } catch (const ErroEntrada& e) {
    codigo = e.codigo;
    texto = e.codigo;
  } catch (const std::exception& e) {
    // Errors without a code of their own are shown as "voz-sem-resposta"; their real text goes
    // only to the log.
    codigo = QStringLiteral("voz-sem-resposta");
    texto = QString::fromUtf8(e.what());
  }
  if (!eu) co_return;
  if (codigo) {
    _registrar(QStringLiteral("error"), QStringLiteral("Falha ao entrar na sala"),
               {{QStringLiteral("erro"), texto}, {QStringLiteral("sala"), _salaSlug}});
    // The microphone start may still be in flight. Stopping without waiting for it could let it
    // come on after the join has failed.
    co_await _esperarMic();
    if (!eu) co_return;
    if (_micOn) co_await stopMic();
    if (!eu) co_return;
    if (!_saiu) falha.definir(codigo);
    co_return;
  }
  if (_saiu) co_return;

  passos.definir(com(passos.valor(), QStringLiteral("voz")));
  co_await _esperarMic();
  if (!eu || _saiu) co_return;
  // A second try for a microphone that the early start did not bring up; a deafened user is left
  // without one.
  if (!_micOn && !_deafened) {
    co_await startMic();
    if (!eu || _saiu) co_return;
  }
  QList<webrtc::MediaDeviceInfo> aparelhos;
  // The device list only feeds the verdict, so a failure leaves it empty and the join continues.
  if (_ctx.aparelhos) {
    try {
      aparelhos = co_await _ctx.aparelhos();
    } catch (...) {
    }
    if (!eu || _saiu) co_return;
  }
  veredito.definir(vereditoDaEntrada(_agoraMs() - _entrouEm, _temRelay, aparelhos, int(_pares.size())));
  _iniciarLatencias();
  _iniciarCustoDoVideo();
  _iniciarInatividade();
  if (_ligacaoId) co_await _concluirEntradaNaLigacao();
}

// Finishes normally when the room is joined or the user left, and throws ErroEntrada with a code
// otherwise. The SFU has to connect before presence is announced and the channel opened, so a
// failed SFU ends the join before others are told of it.
QCoro::Task<> Sala::_entrarNaSala() {
  QPointer<Sala> eu(this);
  _servidoresIce = _ctx.config.iceServers;
  co_await _carregarTurn();
  if (!eu || _saiu) co_return;

  if (_ctx.config.sfuAtivo) {
    auto conexao = _entrarNoSfu();
    const bool conectou = co_await conexao;
    if (!eu || _saiu) co_return;
    if (!conectou) throw ErroEntrada{QStringLiteral("voz-sem-resposta")};
  }
  if (!_ctx.cliente) throw ErroEntrada{QStringLiteral("voz-sem-resposta")};

  if (!_timerRealtime) _timerRealtime = manterRealtimeLigado(this, _ctx.cliente->realtime());
  if (_comunidadeId) _ctx.presenca->seguirComunidade(*_comunidadeId);
  const QJsonValue status = _meuPerfil.value(QLatin1String("status"));
  _ctx.presenca->anunciarSala({_meuPerfil.value(QLatin1String("apelido")).toVariant().toString(), _salaSlug,
                               status.isString() ? status.toString() : QStringLiteral("online"),
                               _meuPerfil.value(QLatin1String("avatar_url")).toString(),
                               {{QStringLiteral("voz"), _micOn},
                                {QStringLiteral("camera"), _cameraOn},
                                {QStringLiteral("tela"), _sharing},
                                {QStringLiteral("surdo"), _deafened}},
                               _entrouEm});
  _abrirCanalDaSala();

  // The step resolves once: nullopt from _aoInscrever means joined, a code from _falharPassoDaVoz
  // means failed, and sair() resolves it with "saiu". In that last case the _saiu check returns
  // before the code can be thrown.
  const supabase::Futuro<std::optional<QString>> passo = *_passoDaVoz;
  const std::optional<QString> falhou = co_await passo;
  if (!eu || _saiu) co_return;
  if (falhou) throw ErroEntrada{*falhou};
}

void Sala::_ouvirPrefs() {
  if (_ctx.prefs)
    _ouvintePrefs = connect(_ctx.prefs.get(), &PrefsDaSala::mudou, this, [this](const QString& chave) { aoMudarPref(chave); });
}

// Not a coroutine: GCC 12 destroys a lambda turned into a std::function temporary inside one twice.
void Sala::_abrirCanalDaSala() {
  QPointer<Sala> eu(this);
  if (!_ouvintePresenca)
    _ouvintePresenca = connect(_ctx.presenca.get(), &PresencaDaSala::mudou, this, &Sala::_conferirChamadaNoSite);
  if (!_ouvintePerfis)
    _ouvintePerfis = connect(&dados::perfisMudaram(), &AvisoPerfis::mudou, this, [this] {
      if (!_saiu) _avisar();
    });

  // The step must exist before assinar(), because the status callback and the 15 s timer both
  // complete it.
  _passoDaVoz.emplace();
  _timerPassoDaVoz = _temporizador(15000, true, [this] { _falharPassoDaVoz(QStringLiteral("voz-sem-resposta")); });

  supabase::OpcoesCanal opcoes;
  opcoes.privado = true;
  opcoes.chavePresenca = _ctx.peerId;
  // Own broadcasts are not sent back, so the user's state is not applied as a remote one and their
  // own state request is not answered by themselves.
  opcoes.broadcastSelf = false;
  opcoes.broadcastAck = false;
  supabase::CanalRealtime* canal = _ctx.cliente->realtime().canal(salaTopic(_salaSlug), opcoes);
  _canalDaSala = canal;
  // Wraps a member handler so that messages arriving after the Sala is destroyed or left are
  // dropped, and the handler gets only what protocolo::campos returns.
  auto ouvir = [eu](void (Sala::*f)(const QJsonObject&)) {
    return [eu, f](const QJsonObject& m) {
      if (eu && !eu->_saiu) (eu.data()->*f)(protocolo::campos(m));
    };
  };
  canal->aoSincronizarPresenca([eu] {
    if (eu) eu->_sincronizarPresenca();
  });
  canal->aoBroadcast(protocolo::kEstado, ouvir(&Sala::_aplicarEstadoRemoto));
  canal->aoBroadcast(protocolo::kLatencia, ouvir(&Sala::_aplicarLatenciaRemota));
  canal->aoBroadcast(protocolo::kFalando, ouvir(&Sala::_aplicarFalando));
  canal->aoBroadcast(protocolo::kSinal, ouvir(&Sala::_receberSinal));
  canal->aoBroadcast(protocolo::kSom, [eu](const QJsonObject& m) {
    if (eu && !eu->_saiu) eu->_sons->receberSom(protocolo::campos(m));
  });
  canal->aoBroadcast(protocolo::kPedirEstado, [eu](const QJsonObject&) {
    if (eu && !eu->_saiu) eu->publicarEstado();
  });
  // Subscribing comes last, with the presence and broadcast handlers already registered.
  canal->assinar([eu](supabase::StatusCanal s, const QString& erro) {
    if (eu) eu->_aoStatusDoCanal(s, erro);
  });

}

void Sala::_aoStatusDoCanal(supabase::StatusCanal status, const QString& erro) {
  if (_saiu) return;
  if (status == supabase::StatusCanal::subscribed) {
    _aoInscrever();
    return;
  }
  if (status != supabase::StatusCanal::channelError && status != supabase::StatusCanal::timedOut) return;
  _registrar(QStringLiteral("error"), QStringLiteral("Canal da sala falhou"),
             {{QStringLiteral("status"), supabase::nomeDoStatus(status)}, {QStringLiteral("erro"), erro}, {QStringLiteral("sala"), _salaSlug}});
  // Once subscribed, the join has been decided, so a later channel error is only logged.
  if (_inscrito) return;
  // A transport drop leaves the step pending. If no re-join succeeds, the 15 s timer fails it with
  // "voz-sem-resposta".
  if (erroDeTransporte().match(erro).hasMatch()) return;
  _falharPassoDaVoz(status == supabase::StatusCanal::channelError ? QStringLiteral("voz-recusada")
                                                                   : QStringLiteral("voz-sem-resposta"));
}

// Runs on each "subscribed" status, so a re-join also tracks presence, publishes the state and
// asks for the others' again. Only the first one completes the step.
QCoro::Task<> Sala::_aoInscrever() {
  QPointer<Sala> eu(this);
  QPointer<supabase::CanalRealtime> canal = _canalDaSala;
  if (!canal) co_return;
  const qint64 entrou = _entrouEm < 1 ? _agoraMs() : _entrouEm;
  const QJsonObject entrada = protocolo::entradaDePresenca(_meuPerfil.value(QLatin1String("id")).toString(),
                                                           _meuPerfil.value(QLatin1String("apelido")).toVariant().toString(),
                                                           entrou, QUuid::createUuid().toString(QUuid::WithoutBraces));
  co_await canal->rastrear(entrada);
  // A channel removed meanwhile (a failed or left step) stays silent.
  if (!eu || _saiu || !canal || canal != _canalDaSala) co_return;
  _inscrito = true;
  publicarEstado();
  // Peers answer this by publishing their own state, which is how a newcomer learns who is already
  // muted, sharing or on camera.
  _enviar(protocolo::kPedirEstado, {});
  cancelar(_timerPassoDaVoz);
  if (_passoDaVoz && !_passoDaVoz->definido()) _passoDaVoz->definir(std::nullopt);
}

// The first outcome wins: after a success, a failure or leaving, a late timer or channel error
// does nothing here.
void Sala::_falharPassoDaVoz(const QString& codigo) {
  if (!_passoDaVoz || _passoDaVoz->definido()) return;
  cancelar(_timerPassoDaVoz);
  // A channel that failed its step is removed: a late "subscribed" would make the user audible
  // in a room the screen shows as failed.
  if (_canalDaSala && _ctx.cliente) _ctx.cliente->realtime().removerCanal(_canalDaSala);
  // Clearing the pointer also stops an _aoInscrever still waiting on rastrear: it compares its
  // channel with this one and returns.
  _canalDaSala = nullptr;
  _passoDaVoz->definir(codigo);
}

void Sala::_falharEVoltar(const QString& codigo) {
  falha.definir(codigo);
  // The failure is set at once and leaving follows 4.2 s later, which leaves time to read the
  // message before aoSair is called.
  _temporizador(4200, true, [this, codigo] { sair(std::nullopt, codigo); });
}

void Sala::sairPeloBotao() {
  if (_saiu) return;
  _bip({880.0, 587.33});
  // The 220 ms delay lets the tone be heard before sair() tears the audio down. If sair() runs by
  // another path first, this later call returns at its _saiu check.
  _temporizador(220, true, [this] { sair(); });
}

// Reports only the departure from a direct call; it neither sets _saiu nor tears anything down.
QCoro::Task<> Sala::sairAoFechar() {
  if (_saiu || !_ligacaoId) co_return;
  co_await dados::saidaAoFechar(*_ligacaoId);
}

QCoro::Task<> Sala::sair(std::optional<QString> aviso, std::optional<QString> codigo) {
  if (_saiu) co_return;
  // Set before any teardown, because the coroutines and callbacks test it to stop. It also makes a
  // second sair() return at once.
  _saiu = true;
  QPointer<Sala> eu(this);
  disconnect(_ouvintePrefs);
  disconnect(_ouvintePresenca);
  disconnect(_ouvintePerfis);
  _ctx.midia->aoSairDaSala();
  _desligarMicrofone();
  _sons->encerrar();
  _encerrarChat();
  for (QPointer<Temporizador>* t : {&_timerTurn, &_timerRealtime, &_timerChamadaNoSite, &_timerPassoDaVoz, &_timerAltura,
                                    &_timerAlturaFinal, &_timerPlateia, &_timerCustoDoVideo})
    cancelar(*t);
  _pararLigacao();
  _pararModo();
  // Wakes an _entrarNaSala still waiting for the channel; otherwise it would stay suspended, since
  // the timer that could fail the step has just been cancelled.
  if (_passoDaVoz && !_passoDaVoz->definido()) _passoDaVoz->definir(QStringLiteral("saiu"));

  // Loops over a copy of the order, so removing peers can change _ordemDosPares without upsetting
  // the loop.
  for (const QString& id : QStringList(_ordemDosPares)) _removerPar(id, true);
  if (_canalDaSala && _ctx.cliente) _ctx.cliente->realtime().removerCanal(_canalDaSala);
  _canalDaSala = nullptr;
  for (webrtc::MediaStream* s : {_streamDaTela.data(), _streamDaCamera.data(), _streamDoMic.data()})
    if (s) s->pararTudo();
  _micOn = _cameraOn = _sharing = false;
  _ctx.presenca->limparSala();
  // Moved out first, so _sfu is already null while encerrar() runs and anything it calls back
  // finds no SFU.
  if (std::unique_ptr<Sfu> sfu = std::move(_sfu)) sfu->encerrar();
  _limparStreamsSfu();
  if (_motor) _motor->deleteLater();
  _motor = nullptr;
  // Copied to a local because the callback may destroy this Sala and its member with it. It is the
  // last step, and nothing may touch members after it.
  const AoSair aoSair = _aoSair;
  if (aoSair) aoSair(aviso, codigo);
}
