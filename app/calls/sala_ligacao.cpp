// The direct call inside its room: the call's rows, the phase they and the room's connection
// give, the clock, ring-back, the timed give-up, the pulse and leaving on the outcome.
#include "app/calls/dados_da_sala.h"
#include "app/calls/duracao.h"
#include "app/calls/ligacao_na_sala.h"
#include "app/calls/protocolo_sala.h"
#include "app/calls/sala.h"
#include "app/foundation/dados.h"
#include "app/foundation/falha_dados.h"

namespace {

// The first beat is sent directly by _iniciarLigacao, since the repeating timer first fires a full
// period later: beats start at 0, 20 and 40 s.
constexpr int kPulsoMs = 20000;
constexpr int kRetornoMs = 3000;
constexpr int kDesistirMs = 60000;
constexpr int kSaidaDoDesfechoMs = 1800;
// A cancel the site never answers must not keep the user in the call.
constexpr int kLimiteDoCancelamentoMs = 5000;

// A missing key, a null and a non-string value give the same empty string, so callers test one
// thing: an empty "conectada_em" means the call has no start time yet.
QString textoOuVazio(const QJsonValue& v) { return v.isString() ? v.toString() : QString(); }

bool chamandoOuTocando(const QString& estado) { return estado == ligacao::calling || estado == ligacao::ringing; }

// Not a coroutine lambda: the request runs on after a timed-out wait, so it owns its arguments.
QCoro::Task<> cancelarEAvisar(QPointer<supabase::Cliente> cliente, QString ligacaoId, supabase::Futuro<bool> fim,
                              std::function<void(QString)> aoFalhar) {
  const std::optional<QString> erro =
      co_await dados_sala::procedimentoDaLigacao(cliente, QStringLiteral("cancelar_ligacao"), ligacaoId);
  // A set fim means the limit has already fired and _cancelarLigacaoComLimite has moved on, so a
  // late error is not reported.
  if (erro && !fim.definido()) aoFalhar(*erro);
  // True says that the site answered, even with an error; the false from the limit timer says that
  // it did not.
  fim.definir(true);
}

}  // namespace

// Seeds the call row under the table's column names, so the phase can be judged before the first
// read; the null encerrada_em and motivo_fim describe a call still running. _ligacaoId must be set
// by now, because the pulse returns without it.
void Sala::_iniciarLigacao(const QJsonObject& linha) {
  _linhaDaLigacao = QJsonObject{{QStringLiteral("id"), linha.value(QLatin1String("id"))},
                                {QStringLiteral("tipo"), linha.value(QLatin1String("tipo"))},
                                {QStringLiteral("conectada_em"), linha.value(QLatin1String("conectadaEm"))},
                                {QStringLiteral("encerrada_em"), QJsonValue()},
                                {QStringLiteral("motivo_fim"), QJsonValue()}};
  _euLiguei = textoOuVazio(linha.value(QLatin1String("criadaPor"))) == _meuPerfil.value(QLatin1String("id")).toString();
  _estadoDaLigacao.emplace();
  _baterPulso();
  _timerPulso = _temporizador(kPulsoMs, false, [this] { _baterPulso(); });
}

// The end of the join in a call: the microphone once more, the camera or screen the call asked
// for, then the phase.
QCoro::Task<> Sala::_concluirEntradaNaLigacao() {
  // Sala can be destroyed while this is suspended. The guarded pointer is a local, so it can be
  // tested after an await before a member is read; _saiu covers a room that still exists but was
  // left.
  QPointer<Sala> eu(this);
  co_await _esperarMic();
  if (!eu || _saiu) co_return;
  if (!_micOn && !_deafened) {
    co_await startMic();
    if (!eu || _saiu) co_return;
  }
  if (_comCamera) {
    co_await startCamera();
    if (!eu || _saiu) co_return;
  }
  if (_comTela) {
    co_await startShare();
    if (!eu || _saiu) co_return;
    if (!_sharing && _aoAvisar) _aoAvisar(QStringLiteral("Compartilhar tela"), QStringLiteral("Clique no botão de tela para começar."), false);
  }
  _atualizarFase();
}

// Rows come before the channel so the first phase has something to judge. A change in the gap
// between that read and the subscription is picked up by _aoAssinarLigacao, which reads both
// again.
QCoro::Task<> Sala::_prepararLigacao() {
  if (!_ligacaoId || _saiu) co_return;
  QPointer<Sala> eu(this);
  co_await _lerLinhasDaLigacao(true);
  if (!eu || _saiu) co_return;
  _abrirCanalDaLigacao();
  _atualizarFase();
  QList<QJsonObject> amigos = co_await carregarAmigosParaChamar();
  if (!eu || _saiu) co_return;
  _amigosParaChamar = std::move(amigos);
  _avisar();
}

// The participant rows and, `tambemAChamada`, then the call row, kept together: fresh
// participant rows beside an older call row would judge an ended call by the rows its end
// rewrote (the caller "fora").
QCoro::Task<> Sala::_lerLinhasDaLigacao(bool tambemAChamada) {
  if (!_ligacaoId) co_return;
  QPointer<Sala> eu(this);
  ++_leiturasDaLigacao;
  const std::optional<QJsonArray> linhas = co_await dados_sala::participantesDaLigacao(_ctx.cliente, *_ligacaoId);
  if (!eu) co_return;
  std::optional<QJsonObject> chamada;
  if (linhas && tambemAChamada) {
    chamada = co_await dados_sala::ligacaoPorId(_ctx.cliente, *_ligacaoId);
    if (!eu) co_return;
  }
  --_leiturasDaLigacao;
  if (!linhas) co_return;
  QList<QJsonObject> novas;
  QStringList ids;
  for (const QJsonValue& v : *linhas) {
    novas << v.toObject();
    ids << textoOuVazio(v.toObject().value(QLatin1String("perfil_id")));
  }
  co_await dados_sala::garantirPerfis(_ctx.cliente, ids);
  if (!eu) co_return;
  // Both values change without an await between them. A call row that was not asked for, could not
  // be read or carries another id leaves the previous one in place.
  _convidados = novas;
  if (chamada && chamada->value(QLatin1String("id")).toString() == *_ligacaoId) _linhaDaLigacao = chamada;
}

// Not a coroutine: the listeners are std::functions built here.
void Sala::_abrirCanalDaLigacao() {
  // A second call does nothing while a channel is held; _pararLigacao clears it. Both listeners
  // are attached before assinar.
  if (_canalDaLigacao || !_ctx.cliente || !_ligacaoId) return;
  QPointer<Sala> eu(this);
  supabase::CanalRealtime* canal = _ctx.cliente->realtime().canal(QStringLiteral("ligacao:") + *_ligacaoId, {});
  supabase::FiltroMudancas participantes;
  participantes.tabela = QStringLiteral("ligacao_participantes");
  participantes.filtro = QStringLiteral("ligacao_id=eq.") + *_ligacaoId;
  canal->aoMudar(participantes, [eu](const supabase::MudancaLinha& m) {
    if (eu && !eu->_saiu) eu->_aoMudarParticipante(m.novo);
  });
  supabase::FiltroMudancas chamada;
  chamada.evento = QStringLiteral("UPDATE");
  chamada.tabela = QStringLiteral("ligacoes");
  chamada.filtro = QStringLiteral("id=eq.") + *_ligacaoId;
  canal->aoMudar(chamada, [eu](const supabase::MudancaLinha& m) {
    if (!eu || eu->_saiu || m.novo.value(QLatin1String("id")).toString() != *eu->_ligacaoId) return;
    eu->_linhaDaLigacao = m.novo;
    eu->_atualizarFase();
  });
  canal->assinar([eu](supabase::StatusCanal s, const QString&) {
    if (eu && !eu->_saiu && s == supabase::StatusCanal::subscribed) eu->_aoAssinarLigacao();
  });
  _canalDaLigacao = canal;
}

// Rows that changed before the channel was joined.
QCoro::Task<> Sala::_aoAssinarLigacao() {
  QPointer<Sala> eu(this);
  co_await _lerLinhasDaLigacao(true);
  if (!eu || _saiu) co_return;
  _atualizarFase();
}

QCoro::Task<> Sala::_aoMudarParticipante(QJsonObject novo) {
  QPointer<Sala> eu(this);
  // The delivered row first: an outcome only a participant row tells (busy) is seen before the
  // call row's end, which the same transaction writes right after it.
  if (const QString perfil = textoOuVazio(novo.value(QLatin1String("perfil_id"))); !perfil.isEmpty()) {
    bool achou = false;
    for (QJsonObject& l : _convidados)
      if (l.value(QLatin1String("perfil_id")).toString() == perfil) {
        // Merges by key: delivered values replace the stored ones and columns missing from the
        // delivery stay. A stored row with perfil_id, estado and another column, updated by one
        // with perfil_id and estado, keeps that other column.
        for (auto it = novo.begin(); it != novo.end(); ++it) l.insert(it.key(), it.value());
        achou = true;
      }
    if (!achou) _convidados << novo;
    _atualizarFase();
  }
  co_await _recarregarConvidados();
  if (!eu || _saiu) co_return;
  _avisarRecusas();
  // Someone else being "dentro" while the call row has no start time means the stored row is
  // behind, so it is read again; without that time duracaoDaLigacao stays at 0.
  const bool semConexao = !_linhaDaLigacao || textoOuVazio(_linhaDaLigacao->value(QLatin1String("conectada_em"))).isEmpty();
  const QString meuId = _meuPerfil.value(QLatin1String("id")).toString();
  bool outroDentro = false;
  for (const QJsonObject& l : std::as_const(_convidados))
    if (l.value(QLatin1String("perfil_id")).toString() != meuId && l.value(QLatin1String("estado")) == QLatin1String("dentro"))
      outroDentro = true;
  if (semConexao && outroDentro) {
    co_await _relerLinhaDaLigacao();
    if (!eu || _saiu) co_return;
  }
  _atualizarFase();
  _avisar();
}

QCoro::Task<> Sala::_recarregarConvidados() { co_await _lerLinhasDaLigacao(false); }

// Reduces the room to the one connection state that ligacaoEstadoDe takes. In the mesh, a peer
// whose connection is still being made adds an empty state to the list.
QString Sala::_conexaoDaSala() const {
  const QList<Par*> lista = pares();
  if (lista.isEmpty()) return QStringLiteral("new");
  if (_ctx.config.sfuAtivo) return _sfu ? _sfu->estado() : QStringLiteral("new");
  QStringList estados;
  for (Par* p : lista) estados << (p->pc ? p->pc->connectionState() : QString());
  return melhorConexao(estados);
}

void Sala::_atualizarFase() {
  // _encerrandoLigacao freezes the phase: once the user gave up, or an outcome is being handled,
  // later rows cannot replace that ending with another.
  if (!_ligacaoId || !_estadoDaLigacao || _encerrandoLigacao || _saiu) return;
  const QString meuId = _meuPerfil.value(QLatin1String("id")).toString();
  std::optional<QJsonObject> minha;
  for (const QJsonObject& l : std::as_const(_convidados))
    if (l.value(QLatin1String("perfil_id")).toString() == meuId) minha = l;
  const QString alvo = ligacaoEstadoDe(_conexaoDaSala(), _linhaDaLigacao, minha, outroLado(_convidados, meuId), _euLiguei);
  // Painting runs on an unchanged phase as well, because a row may have brought the start time the
  // clock waits for. The steps after it need a real change, which keeps an outcome from being
  // handled twice and stops the reread below from looping through this method.
  const bool mudou = _estadoDaLigacao->ir(alvo);
  _pintarLigacao();
  if (!mudou) return;
  const QString estado = _estadoDaLigacao->estado();
  if (estado == ligacao::connected && textoOuVazio(_linhaDaLigacao ? _linhaDaLigacao->value(QLatin1String("conectada_em")) : QJsonValue()).isEmpty())
    _relerLinhaDaLigacao();
  if (ligacaoEhFinal(estado)) _encerrarPeloDesfecho(estado);
}

void Sala::_ligacaoNotarMidia() {
  if (_ligacaoId && _estadoDaLigacao && !_saiu) _pintarLigacao();
}

void Sala::_pintarLigacao() {
  if (!_ligacaoId || !_estadoDaLigacao || _saiu) return;
  const QString estado = _estadoDaLigacao->estado();
  if (_aoMudarFase) _aoMudarFase(estado, duracaoDaLigacao());

  const bool temConexao =
      _linhaDaLigacao && !textoOuVazio(_linhaDaLigacao->value(QLatin1String("conectada_em"))).isEmpty();
  if (estado == ligacao::connected && temConexao) {
    if (!_relogioDaLigacao) _agendarTiqueDaLigacao();
  } else {
    cancelar(_relogioDaLigacao);
  }

  // Once the user gave up or the outcome is being handled nothing rings again.
  const bool chamando = _euLiguei && chamandoOuTocando(estado) && !_encerrandoLigacao;
  if (chamando) {
    if (!_timerRetorno) {
      _emitirRetorno();
      _timerRetorno = _temporizador(kRetornoMs, false, [this] { _emitirRetorno(); });
    }
    // Kept across repaints and across the step from calling to ringing, so the 60 s count from the
    // first ring-back and not from the last change.
    if (!_timerDesistir) _timerDesistir = _temporizador(kDesistirMs, true, [this] { _desistirPorTempo(); });
  } else {
    cancelar(_timerRetorno);
    cancelar(_timerDesistir);
  }
  _avisar();
}

// Every tick aims at the call's next whole second again: a periodic system timer drifts by its
// slack (Qt's coarse timers, up to 5 % of the second), and the clock would skip a second now and then.
void Sala::_agendarTiqueDaLigacao() {
  _relogioDaLigacao = _temporizador(atrasoDoPrimeiroTique(duracaoDaLigacao()), true, [this] {
    _relogioDaLigacao = nullptr;
    if (_saiu) return;
    if (_aoMudarFase) _aoMudarFase(ligacao::connected, duracaoDaLigacao());
    _avisar();
    _agendarTiqueDaLigacao();
  });
}

QString Sala::_nomeDoOutroLado() const {
  const std::optional<QJsonObject> outro = perfilDoOutroLado();
  return outro ? dados::nomeDe(outro) : QStringLiteral("A outra pessoa");
}

// Reached from _atualizarFase with a final phase. The name is read now, because the message is
// used 1800 ms later, by when the rows may have changed.
void Sala::_encerrarPeloDesfecho(const QString& estado) {
  if (_encerrandoLigacao) return;
  _encerrandoLigacao = true;
  const QString nome = _nomeDoOutroLado();
  QString aviso;
  if (estado == ligacao::rejected)
    aviso = QStringLiteral("%1 recusou a chamada.").arg(nome);
  else if (estado == ligacao::missed)
    aviso = QStringLiteral("%1 não atendeu.").arg(nome);
  else if (estado == ligacao::busy)
    aviso = QStringLiteral("%1 está em outra chamada.").arg(nome);
  else
    aviso = QStringLiteral("Chamada com %1 encerrada.").arg(nome);
  _bip({880.0, 587.33});
  _temporizador(kSaidaDoDesfechoMs, true, [this, aviso] { sair(aviso); });
}

// One reread at a time: a request made while another runs is dropped, since the running one
// updates the phase when it succeeds.
QCoro::Task<> Sala::_relerLinhaDaLigacao() {
  if (_relendoLigacao || !_ligacaoId) co_return;
  QPointer<Sala> eu(this);
  _relendoLigacao = true;
  const std::optional<QJsonObject> linha = co_await dados_sala::ligacaoPorId(_ctx.cliente, *_ligacaoId);
  if (!eu) co_return;
  _relendoLigacao = false;
  if (!linha || linha->value(QLatin1String("id")).toString() != *_ligacaoId) co_return;
  _linhaDaLigacao = linha;
  _atualizarFase();
}

QCoro::Task<> Sala::_baterPulso() {
  if (!_ligacaoId || _saiu) co_return;
  QPointer<Sala> eu(this);
  const std::optional<Pulso> pulso = co_await dados_sala::pulsarLigacao(_ctx.cliente, *_ligacaoId, _ctx.relogio);
  if (!eu || _saiu) co_return;
  // An empty result is a failed request and says nothing about the call, so it is logged and the
  // next beat tries again. A pulse that is not ok is an answer: the rows are then read to see what
  // became of the call.
  if (!pulso) {
    _registrar(QStringLiteral("warn"), QStringLiteral("Falha ao pulsar ligacao"), {{QStringLiteral("sala"), _salaSlug}});
    co_return;
  }
  if (pulso->ok) {
    if (pulso->offsetMs) _desvioDoRelogioMs = *pulso->offsetMs;
    co_return;
  }
  // No longer in a running call: the participant rows and the call row, read together.
  co_await _lerLinhasDaLigacao(true);
  if (!eu || _saiu) co_return;
  _atualizarFase();
}

// Not a coroutine: the callables are built here (GCC 12, see the conventions).
supabase::Futuro<bool> Sala::_pedirCancelamento(QPointer<Temporizador>* limite) {
  // The copies of this future share one result, and two sides race to set it: the timer with false
  // after 5 s, the request with true. The request is not awaited here and can outlive Sala, hence
  // the guarded pointer in its error callback.
  supabase::Futuro<bool> fim;
  *limite = _temporizador(kLimiteDoCancelamentoMs, true, [fim] { fim.definir(false); });
  QPointer<Sala> eu(this);
  cancelarEAvisar(_ctx.cliente, *_ligacaoId, fim, [eu](QString erro) {
    if (eu) eu->_registrar(QStringLiteral("warn"), QStringLiteral("Falha ao cancelar ligacao"), {{QStringLiteral("erro"), erro}});
  });
  return fim;
}

QCoro::Task<> Sala::_cancelarLigacaoComLimite() {
  if (!_ligacaoId) co_return;
  QPointer<Sala> eu(this);
  QPointer<Temporizador> limite;
  const supabase::Futuro<bool> fim = _pedirCancelamento(&limite);
  const bool respondeu = co_await fim;
  if (!eu) co_return;
  cancelar(limite);
  if (!respondeu)
    _registrar(QStringLiteral("warn"), QStringLiteral("Cancelamento da ligacao sem resposta"), {{QStringLiteral("sala"), _salaSlug}});
}

QCoro::Task<> Sala::desistir() {
  if (!_ligacaoId || _encerrandoLigacao || _saiu) co_return;
  QPointer<Sala> eu(this);
  // Set before the first await: the rows this cancel changes would otherwise reach _atualizarFase
  // and end the call with an outcome's message, and a second press would cancel twice.
  _encerrandoLigacao = true;
  cancelar(_timerRetorno);
  cancelar(_timerDesistir);
  _avisar();
  const std::optional<QJsonObject> outro = perfilDoOutroLado();
  co_await _cancelarLigacaoComLimite();
  if (!eu) co_return;
  std::optional<QString> aviso;
  if (outro) aviso = QStringLiteral("Você desistiu de ligar para %1.").arg(dados::nomeDe(outro));
  co_await sair(aviso);
}

// The same path as desistir, but started by the one-shot _timerDesistir and told to the user as an
// unanswered call.
QCoro::Task<> Sala::_desistirPorTempo() {
  if (!_ligacaoId || _encerrandoLigacao || _saiu) co_return;
  QPointer<Sala> eu(this);
  _encerrandoLigacao = true;
  cancelar(_timerRetorno);
  _avisar();
  const QString nome = _nomeDoOutroLado();
  co_await _cancelarLigacaoComLimite();
  if (!eu) co_return;
  const std::optional<QString> aviso = QStringLiteral("%1 não atendeu.").arg(nome);
  co_await sair(aviso);
}

// Timers and channel go first, so they no longer call back while the site is told. sair_da_ligacao
// is not awaited and its result is dropped: leaving does not depend on the site answering.
void Sala::_pararLigacao() {
  for (QPointer<Temporizador>* t : {&_relogioDaLigacao, &_timerPulso, &_timerRetorno, &_timerDesistir}) cancelar(*t);
  if (_canalDaLigacao && _ctx.cliente) _ctx.cliente->realtime().removerCanal(_canalDaLigacao);
  _canalDaLigacao = nullptr;
  if (_ligacaoId) dados_sala::procedimentoDaLigacao(_ctx.cliente, QStringLiteral("sair_da_ligacao"), *_ligacaoId);
}

QString Sala::textoDaFase() const {
  if (!_estadoDaLigacao) return {};
  const QString estado = _estadoDaLigacao->estado();
  if (estado == ligacao::connected) return duracaoEmTexto(duracaoDaLigacao());
  return ligacaoRotulo(estado, !_euLiguei);
}

// The phase is frozen while a cancel is under way, so this can still be true then; desistir
// returns at once on a second press.
bool Sala::mostraDesistir() const {
  return _estadoDaLigacao && _euLiguei && chamandoOuTocando(_estadoDaLigacao->estado());
}

// Empty when there is no row of another participant. A row whose profile is not cached gives a
// minimal profile with its id and a generic name, so messages can still be built.
std::optional<QJsonObject> Sala::perfilDoOutroLado() const {
  const std::optional<QJsonObject> linha = outroLado(_convidados, _meuPerfil.value(QLatin1String("id")).toString());
  if (!linha) return std::nullopt;
  const QString id = textoOuVazio(linha->value(QLatin1String("perfil_id")));
  if (const std::optional<QJsonObject> p = dados::perfilCache(id)) return p;
  return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("apelido"), QStringLiteral("Alguém")}};
}

// Seconds since conectada_em, with the local time corrected by the offset the pulse reported. A
// local time of 1000000 ms, an offset of 2000 and a start at 950000 give 48000 ms, or 48.0.
// Without a row or a readable start time the result is 0.
double Sala::duracaoDaLigacao() const {
  if (!_linhaDaLigacao) return 0;
  const std::optional<qint64> conectada = dados::instanteMs(textoOuVazio(_linhaDaLigacao->value(QLatin1String("conectada_em"))));
  if (!conectada) return 0;
  return (double(_agoraMs()) - _desvioDoRelogioMs - double(*conectada)) / 1000.0;
}

// The leading :: picks the free function; the plain name would find this member, which takes no
// arguments.
int Sala::ocupacaoDaLigacao() const { return ::ocupacaoDaLigacao(_convidados); }
