/*
 * Runs the incoming direct call from ring to answer. A change in the participants table triggers
 * atualizar(), which rereads the ringing calls; _umaAtualizacao() then keeps, closes, declines as
 * busy or rings through _tocar(). The card ends through atender(), recusar(), the ring timeout or
 * a read that no longer lists the call. Outside effects go through the ServicosTelefone callables,
 * several of which may be empty. Code resuming after an await must first check that the object
 * lives and that _sessao, or _geracaoPrevia for the preview, is unchanged.
 */
#include "app/screens/shell/telefone.h"

#include <QCoreApplication>

#include "app/calls/contexto_sala.h"
#include "app/foundation/dados.h"
#include "app/foundation/perfis.h"
#include "app/foundation/prefs.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"
#include "app/foundation/sons.h"
#include "app/room/video_de.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"
#include "supabase/cliente.h"
#include "supabase/realtime/canal_realtime.h"

namespace {

// A read that fails is retried after this long (the card stays as it is meanwhile).
constexpr int kNovaLeituraMs = 3000;

QString nomeOuAlguem(const std::optional<QJsonObject>& perfil) {
  return perfil ? dados::nomeDe(perfil) : QStringLiteral("Alguém");
}

// Takes the stream over: the tracks are stopped at once and the object is deleted later, so the
// caller must drop its pointer. Null is accepted.
void pararStream(webrtc::MediaStream* s) {
  if (!s) return;
  for (webrtc::MediaStreamTrack* t : s->getTracks()) t->stop();
  s->deleteLater();
}

QCoro::Task<webrtc::MediaStream*> abrirCameraDoProcesso(QString cameraId, QObject* dono) {
  // One engine serves all previews of the process; the weak pointer makes the next call create
  // another if it is destroyed.
  static QPointer<webrtc::MotorMidia> motor;
  QPointer<QObject> vivo(dono);
  if (!motor) {
    auto* m = co_await webrtc::MotorMidia::criar(qApp);
    // Another call may have set the engine while this one waited, so the first one stays.
    if (!motor) motor = m;
  }
  // The owner can be destroyed during the wait; no camera is opened for it then.
  if (!vivo || !motor) co_return nullptr;
  QVariantMap video{{QStringLiteral("width"), 640}, {QStringLiteral("height"), 360}, {QStringLiteral("frameRate"), 24}};
  if (!cameraId.isEmpty()) {
    video.insert(QStringLiteral("deviceId"), cameraId);
    video.insert(QStringLiteral("optional"), QVariantList{QVariantMap{{QStringLiteral("sourceId"), cameraId}}});
  }
  QVariantMap restricoes;
  // The preview asks for video alone, so it opens no microphone.
  restricoes.insert(QStringLiteral("audio"), false);
  restricoes.insert(QStringLiteral("video"), video);
  webrtc::MediaStream* s = co_await motor->getUserMedia(restricoes);
  co_return s;
}

}  // namespace

ServicosTelefone ServicosTelefone::padrao() {
  ServicosTelefone s;
  s.lerChamando = [](QString meuId) { return dados::ligacoesMeChamandoOuNada(std::move(meuId)); };
  s.responder = [](QString id, bool aceitar, QString motivo) { return dados::responderLigacao(std::move(id), aceitar, std::move(motivo)); };
  s.marcarTocando = [](QString id) { return dados::marcarTocandoLigacao(std::move(id)); };
  s.estouEmLigacao = [](QString eu, QString ignorar) { return dados::estouEmLigacao(std::move(eu), std::move(ignorar)); };
  s.buscarPerfil = [](QString id) -> QCoro::Task<std::optional<QJsonObject>> {
    const ResultadoPerfil r = co_await dados::buscarPerfil(id);
    co_return r.perfil;
  };
  s.saidaAoFechar = [](QString id) { return dados::saidaAoFechar(std::move(id), true); };
  s.assinar = [](QString meuId, std::function<void()> aoMudar) -> std::function<void()> {
    // Without a client the closer does nothing but is not empty, so iniciar() still sees a running
    // session and ends it before starting the next.
    if (!sbIniciado()) return [] {};
    supabase::CanalRealtime* canal = sb().realtime().canal(QStringLiteral("ligacoes:") + meuId);
    supabase::FiltroMudancas f;
    f.tabela = QStringLiteral("ligacao_participantes");
    f.filtro = QStringLiteral("perfil_id=eq.") + meuId;
    canal->aoMudar(f, [aoMudar](const supabase::MudancaLinha&) { aoMudar(); });
    canal->assinar([](supabase::StatusCanal, const QString&) {});
    // The closer may run after the channel or the client is gone, so it holds the channel weakly
    // and checks both.
    QPointer<supabase::CanalRealtime> c(canal);
    return [c] {
      if (c && sbIniciado()) sb().realtime().removerCanal(c);
    };
  };
  s.tocarToque = [] { Sons::i().tocarToque(); };
  s.pararToque = [] { Sons::i().pararToque(); };
  s.abrirCamera = abrirCameraDoProcesso;
  s.criarRenderizador = [] { return std::make_shared<room::RenderizadorDeFonte>(); };
  s.cameraId = [] { return Prefs::i().s(QStringLiteral("cameraId")); };
  return s;
}

Telefone::Telefone(ServicosTelefone servicos, QObject* pai) : QObject(pai), _s(std::move(servicos)) {}

Telefone::~Telefone() {
  // The shared pointer is cleared only if it still names this object; another instance may have
  // taken its place.
  if (i() == this) i() = nullptr;
  if (_atual && _s.pararToque) _s.pararToque();
  if (_fecharTopico) _fecharTopico();
  pararStream(_stream);
}

QPointer<Telefone>& Telefone::i() {
  static QPointer<Telefone> t;
  return t;
}

void Telefone::iniciar(AoAtender aoAtender, AoAvisar aoAvisar, ChamadaAtual chamadaAtual, QString meuId, MeuStatus meuStatus) {
  // A second sign-in without a sign-out first closes the old subscription and card.
  if (_fecharTopico) encerrar();
  ++_sessao;
  _aoAtender = std::move(aoAtender);
  _aoAvisar = std::move(aoAvisar);
  _chamadaAtual = std::move(chamadaAtual);
  _meuStatus = std::move(meuStatus);
  _meuId = meuId;
  // The answered calls belong to one session; the next starts with an empty set.
  _respondidas.clear();
  QPointer<Telefone> eu(this);
  if (_s.assinar) _fecharTopico = _s.assinar(meuId, [eu] {
    if (eu) eu->atualizar();
  });
  atualizar();
}

QCoro::Task<void> Telefone::atualizar() {
  if (!_meuId) co_return;
  // One read at a time; events meanwhile fold into one more read after it.
  if (_atualizando) {
    _pendente = true;
    co_return;
  }
  _atualizando = true;
  QPointer<Telefone> eu(this);
  // If a new session starts during a read, its atualizar() just sets _pendente, and this loop then
  // makes that session's first read. After encerrar() alone, _meuId is empty and the loop ends.
  do {
    _pendente = false;
    co_await _umaAtualizacao();
    if (!eu) co_return;
  } while (_pendente && _meuId);
  _atualizando = false;
}

QCoro::Task<std::optional<QJsonObject>> Telefone::_perfilDe(std::optional<QString> id) {
  // The cache comes first; a fetched profile is stored there, so the next call from the same
  // person needs no fetch.
  if (const std::optional<QJsonObject> p = dados::perfilCache(id)) co_return p;
  if (!_s.buscarPerfil) co_return std::nullopt;
  QPointer<Telefone> eu(this);
  std::optional<QJsonObject> p = co_await _s.buscarPerfil(id.value_or(QString()));
  if (!eu) co_return std::nullopt;
  if (p) dados::guardarPerfil(*p);
  co_return p;
}

QCoro::Task<void> Telefone::_umaAtualizacao() {
  if (!_meuId || !_s.lerChamando) co_return;
  QPointer<Telefone> eu(this);
  const quint64 sessao = _sessao;
  const QString meuId = *_meuId;
  // eu is tested first, so _sessao is not read from a destroyed object.
  const auto atual = [&] { return eu && _sessao == sessao; };

  const std::optional<QList<Chamando>> lidas = co_await _s.lerChamando(meuId);
  if (!atual()) co_return;
  if (!lidas) {
    // A failed read says nothing about the call on the card: it stays, and the read is retried.
    _lerDeNovoDepois();
    co_return;
  }
  // The call on the card stays first while it still rings (the site gives no order). A call
  // answered here is never shown again: a read that left before the answer still has it ringing.
  std::optional<Chamando> primeira;
  // With A on the card and a list of B, A this picks A, and the check further down returns without
  // ringing B.
  for (const Chamando& c : *lidas)
    if (_atual && c.ligacaoId == _atual->chamada.ligacaoId) primeira = c;
  if (!primeira)
    for (const Chamando& c : *lidas)
      if (!_respondidas.contains(c.ligacaoId)) {
        primeira = c;
        break;
      }

  if (!primeira) {
    if (_atual) {
      // Copied because fechar() resets _atual, and the notice still needs the name.
      const QJsonObject perfil = _atual->perfil;
      fechar();
      _avisar(QStringLiteral("missed"), perfil, QStringLiteral("Chamada perdida de ") + dados::nomeDe(perfil) + QLatin1Char('.'));
    }
    co_return;
  }
  // The same call still rings: the sound and the timeout are not restarted.
  if (_atual && _atual->chamada.ligacaoId == primeira->ligacaoId) co_return;

  // Busy: in another direct call here, or, by the site, anywhere else.
  bool ocupado = false;
  const std::optional<QString> minhaChamada = _chamadaAtual ? _chamadaAtual() : std::nullopt;
  // A different call here settles it without asking the site; otherwise the site is asked, leaving
  // the ringing call out.
  if (minhaChamada && *minhaChamada != primeira->ligacaoId) {
    ocupado = true;
  } else if (_s.estouEmLigacao) {
    ocupado = co_await _s.estouEmLigacao(meuId, primeira->ligacaoId);
    if (!atual()) co_return;
  }
  if (ocupado) {
    // Marked before the reply is sent, so a later read that still lists the call does not decline
    // it again.
    _respondidas.insert(primeira->ligacaoId);
    if (_s.responder) {
      co_await _s.responder(primeira->ligacaoId, false, QStringLiteral("ocupado"));
      if (!atual()) co_return;
    }
    const std::optional<QJsonObject> perfil = co_await _perfilDe(primeira->convidadoPor);
    if (!atual()) co_return;
    _avisar(QStringLiteral("busy"), perfil, nomeOuAlguem(perfil) + QStringLiteral(" ligou enquanto você estava em outra chamada."));
    co_return;
  }

  std::optional<QJsonObject> perfil = co_await _perfilDe(primeira->convidadoPor);
  if (!atual()) co_return;
  // An unknown caller still gets a card, under the name "Alguém".
  if (!perfil)
    perfil = QJsonObject{{QStringLiteral("id"), primeira->convidadoPor.value_or(QString())}, {QStringLiteral("apelido"), QStringLiteral("Alguém")}};

  _tocar(*primeira, *perfil);
}

// Not a coroutine: the callables are built here (GCC 12 destroys such temporaries twice inside one).
void Telefone::_lerDeNovoDepois() {
  QPointer<Telefone> eu(this);
  const quint64 sessao = _sessao;
  // The retry is dropped if the session ended or changed during the wait.
  depoisDe(this, kNovaLeituraMs, [eu, sessao] {
    if (eu && eu->_sessao == sessao) eu->atualizar();
  });
}

void Telefone::_tocar(const Chamando& chamada, const QJsonObject& perfil) {
  QPointer<Telefone> eu(this);
  // A call shown before is replaced; the new one rings from the start.
  if (_timer) {
    _timer->parar();
    _timer->deleteLater();
  }
  _pararPrevia();
  _atual = Tocando{chamada, perfil};
  _mensagem.reset();
  const bool video = ehVideo();
  if (video && !_previaQuerida) _mensagem = QStringLiteral("Prévia desligada.");
  Q_EMIT mudou();
  if (video && _previaQuerida) _ligarPrevia();
  if (_s.marcarTocando) _s.marcarTocando(chamada.ligacaoId);
  const std::optional<QString> status = _meuStatus ? _meuStatus() : std::nullopt;
  // A missing status counts as "online". The status decides about the sound only; the card and the
  // desktop notification appear either way.
  if (dados::ligacaoPorStatus(status.value_or(QStringLiteral("online"))).toca && _s.tocarToque) _s.tocarToque();
  if (notificarDesktop)
    notificarDesktop(dados::nomeDe(perfil), video ? QStringLiteral("Chamada de vídeo") : QStringLiteral("Chamada de voz"), [eu] {
      if (eu && eu->aoClicarNotificacao) eu->aoClicarNotificacao();
    });
  _timer = depoisDe(this, kTempoDeToqueMs, [this] {
    // Cleared first, so that the fechar() inside _declinar() does not stop and delete the timer
    // whose callback is running.
    _timer = nullptr;
    _declinar(QStringLiteral("perdido"));
  });
}

QCoro::Task<void> Telefone::_declinar(QString motivo) {
  // The call is copied and the card closed before the site is told, so the ringing stops without
  // waiting for the network. Of the two motives used here, "perdido" raises a missed-call notice
  // and "recusado" stays quiet.
  const std::optional<Tocando> t = _atual;
  if (t) _respondidas.insert(t->chamada.ligacaoId);
  fechar();
  if (!t || !_s.responder) co_return;
  QPointer<Telefone> eu(this);
  const quint64 sessao = _sessao;
  co_await _s.responder(t->chamada.ligacaoId, false, motivo);
  if (!eu || _sessao != sessao) co_return;
  if (motivo == QLatin1String("perdido"))
    _avisar(QStringLiteral("missed"), t->perfil, QStringLiteral("Você perdeu uma chamada de ") + dados::nomeDe(t->perfil) + QLatin1Char('.'));
}

QCoro::Task<void> Telefone::recusar() { return _declinar(QStringLiteral("recusado")); }

QCoro::Task<void> Telefone::atender(bool comCamera) {
  if (!_atual) co_return;
  const Tocando t = *_atual;
  _respondidas.insert(t.chamada.ligacaoId);
  // Closing also stops the preview's tracks, so they have ended before _aoAtender runs.
  fechar();
  if (!_s.responder) co_return;
  QPointer<Telefone> eu(this);
  const quint64 sessao = _sessao;
  const Resultado r = co_await _s.responder(t.chamada.ligacaoId, true, QStringLiteral("recusado"));
  if (!eu || _sessao != sessao || !_aoAtender) co_return;
  AtendeuLigacao a;
  if (!r.ok) {
    // On failure the result carries the error text and no call, room or profile.
    a.erro = r.erro.value_or(QStringLiteral("Não foi possível atender a ligação."));
  } else {
    a.ligacaoId = t.chamada.ligacaoId;
    a.salaSlug = t.chamada.salaSlug;
    a.perfil = t.perfil;
    a.comCamera = comCamera;
  }
  _aoAtender(std::move(a));
}

void Telefone::fechar() {
  if (_timer) {
    _timer->parar();
    _timer->deleteLater();
  }
  _timer = nullptr;
  // Remembered so that closing twice emits mudou() once.
  const bool tinha = _atual.has_value();
  _atual.reset();
  _pararPrevia();
  if (_s.pararToque) _s.pararToque();
  if (tinha) Q_EMIT mudou();
}

void Telefone::encerrar() {
  fechar();
  // Makes coroutines still waiting on the site give up when they resume, so nothing of the old
  // session reaches a new one.
  ++_sessao;
  // The member is emptied before the closer runs, so it cannot be run twice.
  if (auto f = std::exchange(_fecharTopico, {})) f();
  _meuId.reset();
  _aoAtender = {};
  _aoAvisar = {};
}

QCoro::Task<void> Telefone::aoFecharApp() {
  if (!_atual || !_s.saidaAoFechar) co_return;
  co_await _s.saidaAoFechar(_atual->chamada.ligacaoId);
}

// ---- preview

QCoro::Task<void> Telefone::_ligarPrevia() {
  QPointer<Telefone> eu(this);
  // Each start and stop takes a new number. If start 4 is still opening when the user switches off
  // (5) and on again (6), its camera arrives with 4, fails vale() and is stopped.
  const quint64 geracao = ++_geracaoPrevia;
  const auto vale = [&] { return eu && _geracaoPrevia == geracao && _atual && ehVideo(); };
  if (!_renderizador && _s.criarRenderizador) _renderizador = _s.criarRenderizador();
  if (_renderizador && !_renderizadorIniciado) {
    // Set before the wait, so a second start does not initialise the renderer again; the local
    // shared pointer keeps it alive meanwhile.
    _renderizadorIniciado = true;
    std::shared_ptr<room::Renderizador> r = _renderizador;
    co_await r->iniciar();
    if (!vale()) co_return;
  }
  _mensagem = QStringLiteral("Abrindo sua câmera…");
  Q_EMIT mudou();
  webrtc::MediaStream* aberto = nullptr;
  // No camera callable counts as a failure, with the same message as an exception or a null
  // stream.
  bool falhou = !_s.abrirCamera;
  if (_s.abrirCamera) {
    try {
      aberto = co_await _s.abrirCamera(_s.cameraId ? _s.cameraId() : QString(), this);
    } catch (...) {
      falhou = true;
    }
  }
  if (!vale()) {
    // The card went (or the preview was switched off) while the camera opened.
    pararStream(aberto);
    co_return;
  }
  if (falhou || !aberto) {
    pararStream(aberto);
    _mensagem = QStringLiteral("Não foi possível abrir a câmera.");
  } else {
    // From here the member owns the stream, and _pararPrevia() or the destructor stops it.
    _stream = aberto;
    if (_renderizador) _renderizador->definirFonte(aberto);
    _previaMostrada = true;
    _mensagem.reset();
  }
  Q_EMIT mudou();
}

void Telefone::_pararPrevia() {
  ++_geracaoPrevia;
  webrtc::MediaStream* s = _stream;
  _stream = nullptr;
  _previaMostrada = false;
  // The renderer lets go of the source before the stream is stopped and deleted.
  if (_renderizadorIniciado && _renderizador) _renderizador->definirFonte(nullptr);
  pararStream(s);
}

void Telefone::alternarPrevia() {
  // The wish outlives the card: switched on with no video call ringing, it takes effect at the
  // next one.
  _previaQuerida = !_previaQuerida;
  if (_previaQuerida) {
    if (_atual && ehVideo()) _ligarPrevia();
    return;
  }
  _pararPrevia();
  _mensagem = QStringLiteral("Prévia desligada.");
  Q_EMIT mudou();
}
