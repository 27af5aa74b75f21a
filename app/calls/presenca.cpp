/*
 * Keeps one realtime channel per followed topic and reacts to what each channel reports. Lists of
 * ids become topics through sincronizar, assinar and criarCanal; statuses come back through
 * aoStatus, which announces, waits, refreshes the token or gives up. A timer started by iniciar
 * recreates channels that stay out. The register is _canais, and largar clears the per-topic
 * tables beside it when a topic goes. Topics need the user's id, so lists given before iniciar
 * wait for it, and encerrar drops the id, the lists and the channels.
 */
#include "app/calls/presenca.h"

#include "app/foundation/conexao_realtime.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/sessao_backend.h"
#include "supabase/cliente.h"

using supabase::StatusCanal;

namespace {

const QString kUsuario = QStringLiteral("presenca:user:");
const QString kComunidade = QStringLiteral("presenca:com:");
constexpr int kVigiaMs = 30000;
constexpr qint64 kParadoMs = 45000;

QCoro::Task<std::optional<QString>> renovarNoCliente(QPointer<supabase::Cliente> cliente) {
  if (!cliente) co_return std::nullopt;
  supabase::ResultadoAuth r;
  try {
    auto tarefa = cliente->auth().renovar();
    r = co_await std::move(tarefa);
  } catch (...) {
    co_return std::nullopt;
  }
  // The client can be destroyed while the refresh is awaited, so the pointer is tested again
  // before its session is read.
  if (!cliente) co_return std::nullopt;
  if (r.sessao) co_return r.sessao->accessToken();
  if (const auto& s = cliente->auth().sessao()) co_return s->accessToken();
  co_return std::nullopt;
}

}  // namespace

ContextoPresenca contextoDoCliente(supabase::Cliente& cliente, const QString& peerId) {
  ContextoPresenca c;
  c.realtime = &cliente.realtime();
  c.peerId = peerId;
  // The weak pointer lets the context outlive the client: a later refresh then answers nothing.
  c.renovarSessao = [cliente = QPointer<supabase::Cliente>(&cliente)] { return renovarNoCliente(cliente); };
  return c;
}

Presenca::Presenca(ContextoPresenca contexto, QObject* pai) : QObject(pai), _ctx(std::move(contexto)) {
  // A lost socket leaves stale entries in the channels: nobody is shown present until it is back.
  if (_ctx.realtime) {
    Observavel<bool>& perdida = ConexaoRealtime::de(*_ctx.realtime, _ctx.relogio).perdida();
    perdida.ouvir(this, [this](bool) { Q_EMIT aoMudar(); });
  }
}

Presenca::~Presenca() {
  // Channels belong to the realtime client, which may outlive this service.
  for (const Topico& t : std::exchange(_canais, {})) removerDoCliente(t.canal);
}

Presenca& Presenca::i() {
  static Presenca* p = new Presenca(contextoDoCliente(sb(), meuPeerId()));
  return *p;
}

Relogio& Presenca::relogio() const { return _ctx.relogio ? *_ctx.relogio : Relogio::i(); }

QString Presenca::meuTopico() const { return kUsuario + _meuId.value_or(QString()); }

// Friends' topics are followed for reading only; the user's entry goes to the topics for which
// this is false.
bool Presenca::topicoDeOutro(const QString& topico) const {
  return topico.startsWith(kUsuario) && topico != meuTopico();
}

QStringList Presenca::topicos() const {
  QStringList r;
  for (const Topico& t : _canais) r << t.nome;
  return r;
}

// The pointer aims into _canais and is good only until that list changes, so look the topic up
// again after a wait.
const Presenca::Topico* Presenca::achar(const QString& topico) const {
  for (const Topico& t : _canais)
    if (t.nome == topico) return &t;
  return nullptr;
}

// Tells a topic's present channel from an earlier one of the same name: if serie 4 was dropped and
// the topic recreated as 7, callbacks carrying 4 no longer match.
bool Presenca::registrado(const QString& topico, quint64 serie) const {
  const Topico* t = achar(topico);
  return t && t->serie == serie;
}

void Presenca::removerDoCliente(supabase::CanalRealtime* canal) {
  if (canal && _ctx.realtime) _ctx.realtime->removerCanal(canal);
}

// The timer object lives until the event loop deletes it, even after firing, so whoever stores the
// pointer has to clear it inside f to be able to schedule again.
Temporizador* Presenca::depois(int ms, std::function<void()> f) {
  Temporizador* t = relogio().criarTemporizador(this);
  t->definirUnico(true);
  connect(t, &Temporizador::disparou, this, [t, f = std::move(f)] {
    t->deleteLater();
    f();
  });
  t->iniciar(ms);
  return t;
}

namespace {
void cancelar(QPointer<Temporizador> t) {
  if (!t) return;
  t->parar();
  t->deleteLater();
}
}  // namespace

void Presenca::iniciar(const QString& userId) {
  // Set before anything else, because meuTopico, assinar and the two pending lists below depend on
  // it.
  _meuId = userId;
  assinar(meuTopico());
  cancelar(_vigia);
  _vigia = relogio().criarTemporizador(this);
  connect(_vigia, &Temporizador::disparou, this, &Presenca::conferirCanaisAgora);
  _vigia->iniciar(kVigiaMs);
  if (auto c = std::exchange(_comunidadesPendentes, std::nullopt)) definirComunidades(*c);
  if (auto a = std::exchange(_amigosPendentes, std::nullopt)) definirAmigos(*a);
}

void Presenca::definirComunidades(const QStringList& ids) {
  if (!_meuId) {
    _comunidadesPendentes = ids;
    return;
  }
  sincronizar(kComunidade, ids);
}

void Presenca::definirAmigos(const QStringList& ids) {
  if (!_meuId) {
    _amigosPendentes = ids;
    return;
  }
  // The user's own topic shares the friends' prefix, so without the own id in the list sincronizar
  // would drop it.
  sincronizar(kUsuario, QStringList{*_meuId} + ids);
}

// Only topics with this prefix are touched, so a community list leaves friends alone. With
// communities 1 and 2 followed and ids 2 and 3 given, 1 is dropped, 2 keeps its channel and 3 gets
// one. Repeated ids are harmless because assinar returns early for a topic already listed.
void Presenca::sincronizar(const QString& prefixo, const QStringList& ids) {
  QStringList queridos;
  for (const QString& id : ids)
    if (!id.isEmpty()) queridos << prefixo + id;
  // topicos() returns a copy, which allows largar to shrink _canais during the loop.
  for (const QString& t : topicos())
    if (t.startsWith(prefixo) && !queridos.contains(t)) largar(t);
  for (const QString& t : queridos) assinar(t);
  Q_EMIT aoMudar();
}

void Presenca::largar(const QString& topico) {
  QPointer<supabase::CanalRealtime> canal;
  for (int i = 0; i < _canais.size(); ++i)
    if (_canais[i].nome == topico) canal = _canais.takeAt(i).canal;
  _recuperando.remove(topico);
  _tentativasDeToken.remove(topico);
  _statusDoCanal.remove(topico);
  _paradoDesde.remove(topico);
  esquecer(topico);
  // Comes last, so that a callback caused by the removal finds the topic already unregistered.
  removerDoCliente(canal);
}

void Presenca::esquecer(const QString& topico) {
  cancelar(_timersDeTrack.take(topico));
  _ultimoEnviado.remove(topico);
  _enviadoEm.remove(topico);
}

void Presenca::assinar(const QString& topico) {
  if (achar(topico)) return;
  if (!_meuId) {
    registrarEvento(QStringLiteral("error"), QStringLiteral("Presenca.iniciar() nao foi chamado antes de assinar canal"),
                    {{QStringLiteral("topico"), topico}});
    return;
  }
  criarCanal(topico);
}

void Presenca::criarCanal(const QString& topico) {
  const quint64 serie = ++_serie;
  Topico t{topico, nullptr, serie};
  if (_ctx.realtime) {
    supabase::OpcoesCanal o;
    o.privado = true;
    o.chavePresenca = _ctx.peerId;
    o.broadcastSelf = false;
    o.broadcastAck = false;
    supabase::CanalRealtime* c = _ctx.realtime->canal(topico, o);
    t.canal = c;
    // The channel's callbacks may run after this service is gone, hence the weak pointer tested in
    // each of them.
    QPointer<Presenca> eu(this);
    c->aoBroadcast(QStringLiteral("midia"),
                   [eu, topico, serie](const QJsonObject& m) {
                     if (eu) eu->receberMidiaRapida(topico, serie, m);
                   })
        .aoSincronizarPresenca([eu] {
          if (eu) Q_EMIT eu->aoMudar();
        })
        .aoEntrarPresenca([eu](const QString&, const auto&, const auto&) {
          if (eu) Q_EMIT eu->aoMudar();
        })
        .aoSairPresenca([eu](const QString& chave, const auto&, const auto&) {
          if (eu) eu->aoSairPresenca(chave);
        });
    // Listed before subscribing, since aoStatus ignores a status whose serie is not registered.
    _canais << t;
    c->assinar([eu, topico, serie](StatusCanal s, const QString& erro) {
      if (eu) eu->aoStatus(topico, serie, s, erro);
    });
    return;
  }
  // Without a realtime client the topic is still listed, with a null channel that the sending
  // steps skip.
  _canais << t;
}

void Presenca::aoStatus(const QString& topico, quint64 serie, StatusCanal s, const QString& erro) {
  // A late status of a channel this topic no longer uses says nothing about the topic.
  if (!registrado(topico, serie)) return;
  _statusDoCanal.insert(topico, s);
  switch (s) {
    case StatusCanal::subscribed:
      _tentativasDeToken.remove(topico);
      // A new join needs the entry again, and anunciarEm would skip it as already sent if the old
      // text stayed. The send time is kept, so the 7 s spacing still holds.
      _ultimoEnviado.remove(topico);
      anunciarEm(topico);
      break;
    case StatusCanal::timedOut:
      // Drops the waiting track and the send records, so the entry can go out at once when the
      // channel joins. The status stays recorded for the watchdog.
      esquecer(topico);
      break;
    case StatusCanal::channelError: {
      const QString texto = erro.isEmpty() ? supabase::nomeDoStatus(s) : erro;
      // The order decides the outcome: a dropped connection is only waited out, a refused token is
      // renewed, and any other error ends the topic.
      if (presenca::quedaDoRealtime(texto))
        esquecer(topico);
      else if (presenca::erroDeAuthRealtime(texto))
        recuperarToken(topico, serie, texto);
      else
        desistir(topico, texto);
      break;
    }
    case StatusCanal::closed:
      break;  // the watchdog decides
  }
}

void Presenca::desistir(const QString& topico, const QString& erro) {
  registrarEvento(QStringLiteral("warn"), QStringLiteral("Canal de presenca recusado"),
                  {{QStringLiteral("topico"), topico}, {QStringLiteral("erro"), erro}});
  largar(topico);
}

void Presenca::conferirCanaisAgora() {
  const qint64 agora = relogio().agoraMs();
  for (const QString& topico : topicos()) {
    if (_recuperando.contains(topico)) continue;
    const auto st = _statusDoCanal.constFind(topico);
    // A channel that has not reported a status yet is not counted as stopped.
    if (st == _statusDoCanal.cend() || *st == StatusCanal::subscribed) {
      _paradoDesde.remove(topico);
      continue;
    }
    if (!_paradoDesde.contains(topico)) {
      _paradoDesde.insert(topico, agora);
      continue;
    }
    const qint64 fora = agora - _paradoDesde.value(topico);
    // Time runs from the first check that saw the channel out, not from the failure itself. With
    // checks every 30 s, the second finds 30 s and waits, and the third finds 60 s and recreates
    // the channel.
    if (fora < kParadoMs) continue;
    registrarEvento(QStringLiteral("warn"), QStringLiteral("Canal de presenca parado, recriado"),
                    {{QStringLiteral("tipo"), topico.section(QLatin1Char(':'), 1, 1)},
                     {QStringLiteral("estado"), supabase::nomeDoStatus(*st)},
                     {QStringLiteral("foraS"), fora / 1000}});
    largar(topico);
    if (_meuId)
      criarCanal(topico);
    else
      registrarEvento(QStringLiteral("error"), QStringLiteral("Presenca.iniciar() nao foi chamado antes de assinar canal"),
                      {{QStringLiteral("topico"), topico}});
    Q_EMIT aoMudar();
  }
}

// The counters _serie and _seqMidia are not reset: a late callback of an old channel can't match a
// channel of the next sign-in, and media numbers keep rising.
void Presenca::encerrar() {
  ++_geracao;
  cancelar(_vigia);
  _paradoDesde.clear();
  _statusDoCanal.clear();
  for (const Topico& t : std::exchange(_canais, {})) removerDoCliente(t.canal);
  for (const QPointer<Temporizador>& t : std::exchange(_timersDeTrack, {})) cancelar(t);
  _tentativasDeToken.clear();
  _recuperando.clear();
  _ultimoEnviado.clear();
  _enviadoEm.clear();
  _pvVisto.clear();
  _meuPayload.reset();
  _pv.reset();
  _meuId.reset();
  cancelar(_timerMidia);
  _midiaRapida.clear();
  _renovando = false;
  _esperandoRenovacao.clear();
  // The next sign-in may be another account: nothing of this one is announced or followed for it.
  _atividade.reset();
  _amigosPendentes.reset();
  _comunidadesPendentes.reset();
}
