/*
 * Runs one topic's life on a shared socket: join, dispatch of incoming messages, queued pushes,
 * presence bookkeeping and delayed re-joins. `assinar` or the client's socket events lead to
 * `entrar`, whose answer comes back through `respostaDaEntrada` and either opens the channel and
 * flushes the queue or goes through `falhou` to a timer. `_estado` decides what is accepted and
 * `_joinRef` tells the current join from older ones. Listeners may delete the channel, so code
 * that goes on after calling one checks a `QPointer` first.
 */
#include "supabase/realtime/canal_realtime.h"

#include <QJsonArray>
#include <QSet>

#include "supabase/realtime/realtime.h"

namespace supabase {

namespace {

// When the queue is full, `empurrar` gives up the oldest push to make room for the newest.
constexpr int kMaxPendentes = 100;

// A missing or mistyped "metas" gives an empty list, so callers need no check of their own.
QList<QJsonObject> metasDe(const QJsonValue& v) {
  QList<QJsonObject> r;
  for (const QJsonValue& m : v.toObject().value(QStringLiteral("metas")).toArray()) r << m.toObject();
  return r;
}

QString refDe(const QJsonObject& meta) { return meta.value(QStringLiteral("phx_ref")).toString(); }

// Works on its own copy: `_presenca` must keep the refs, since later snapshots and diffs are
// matched by them.
QList<QJsonObject> semRefs(QList<QJsonObject> metas) {
  for (QJsonObject& m : metas) {
    m.remove(QStringLiteral("phx_ref"));
    m.remove(QStringLiteral("phx_ref_prev"));
  }
  return metas;
}

// The server's echo of binding i must be the binding itself.
bool mesmaLigacao(const FiltroMudancas& f, const QJsonObject& eco) {
  // An absent field reads as an empty string, so a binding sent without "filter" still matches an
  // echo that has none.
  return eco.value(QStringLiteral("event")).toString() == f.evento &&
         eco.value(QStringLiteral("schema")).toString() == f.esquema &&
         eco.value(QStringLiteral("table")).toString() == f.tabela &&
         eco.value(QStringLiteral("filter")).toString() == f.filtro;
}

}  // namespace

QString nomeDoStatus(StatusCanal s) {
  switch (s) {
    case StatusCanal::subscribed: return QStringLiteral("subscribed");
    case StatusCanal::timedOut: return QStringLiteral("timedOut");
    case StatusCanal::channelError: return QStringLiteral("channelError");
    case StatusCanal::closed: return QStringLiteral("closed");
  }
  return {};
}

// The client is the QObject parent, so it deletes the channels that are left when it is destroyed;
// `_rt` is a `QPointer` and is tested before use.
CanalRealtime::CanalRealtime(Realtime* rt, QString nome, OpcoesCanal opcoes)
    : QObject(rt), _rt(rt), _nome(std::move(nome)), _opcoes(std::move(opcoes)) {}

CanalRealtime& CanalRealtime::aoBroadcast(const QString& evento, std::function<void(const QJsonObject&)> f) {
  _broadcast << OuvinteBroadcast{evento, std::move(f)};
  return *this;
}

CanalRealtime& CanalRealtime::aoSincronizarPresenca(std::function<void()> f) {
  _sincronizar << std::move(f);
  return *this;
}

CanalRealtime& CanalRealtime::aoEntrarPresenca(OuvintePresenca f) {
  _entrar << std::move(f);
  return *this;
}

CanalRealtime& CanalRealtime::aoSairPresenca(OuvintePresenca f) {
  _sair << std::move(f);
  return *this;
}

// The id stays -1 until a join answer supplies the server's one, so a binding added after the join
// gets no rows before the next join.
CanalRealtime& CanalRealtime::aoMudar(const FiltroMudancas& filtro, std::function<void(const MudancaLinha&)> f) {
  _ligacoes << Ligacao{filtro, std::move(f), -1};
  return *this;
}

// With the socket not yet open this just starts the connection; the join then comes from
// `socketAbriu`, which is why `_assinado` is set before anything else is tried.
void CanalRealtime::assinar(OuvinteStatus status, int limiteMs) {
  _status = std::move(status);
  _limiteMs = limiteMs;
  _assinado = true;
  _tentativas = 0;
  if (!_rt) return;
  if (_rt->estadoSocket() == Realtime::EstadoSocket::aberto)
    entrar();
  else
    _rt->conectar();
}

void CanalRealtime::entrar() {
  if (!_rt || !_assinado) return;
  // Cancels a re-join still waiting, so it cannot start a second join after this one.
  delete _temporizadorReentrada;
  _estado = Estado::entrando;
  // A fresh ref for every join makes answers, closes and errors that belong to an earlier join
  // recognisable as stale.
  _joinRef = _rt->novoRef();
  QJsonArray ligacoes;
  for (const Ligacao& l : std::as_const(_ligacoes)) {
    QJsonObject o{{QStringLiteral("event"), l.filtro.evento},
                  {QStringLiteral("schema"), l.filtro.esquema},
                  {QStringLiteral("table"), l.filtro.tabela}};
    if (!l.filtro.filtro.isEmpty()) o.insert(QStringLiteral("filter"), l.filtro.filtro);
    ligacoes << o;
  }
  // Presence is settled at join time from the key and the listeners present now; a presence
  // listener added later does not change it until the next join.
  const bool comPresenca =
      !_opcoes.chavePresenca.isEmpty() || !_sincronizar.isEmpty() || !_entrar.isEmpty() || !_sair.isEmpty();
  QJsonObject payload{
      {QStringLiteral("config"),
       QJsonObject{{QStringLiteral("broadcast"),
                    QJsonObject{{QStringLiteral("ack"), _opcoes.broadcastAck}, {QStringLiteral("self"), _opcoes.broadcastSelf}}},
                   {QStringLiteral("presence"),
                    QJsonObject{{QStringLiteral("key"), _opcoes.chavePresenca}, {QStringLiteral("enabled"), comPresenca}}},
                   {QStringLiteral("postgres_changes"), ligacoes},
                   {QStringLiteral("private"), _opcoes.privado}}}};
  if (!_rt->token().isEmpty()) payload.insert(QStringLiteral("access_token"), _rt->token());
  _rt->enviar(topico(), QStringLiteral("phx_join"), payload, _joinRef, _joinRef);
  // The client holds the callback for up to `_limiteMs`, and the channel may be deleted meanwhile.
  QPointer<CanalRealtime> eu(this);
  const QString ref = _joinRef;
  _rt->aguardar(ref, _limiteMs, [eu, ref](const QString& status, const QJsonObject& resposta) {
    if (eu) eu->respostaDaEntrada(ref, status, resposta);
  });
}

void CanalRealtime::respostaDaEntrada(const QString& ref, const QString& status, const QJsonObject& resposta) {
  // Drops a late answer: a newer join has replaced the ref, or the channel was closed or lost its
  // socket while waiting.
  if (ref != _joinRef || _estado != Estado::entrando) return;
  if (status == QStringLiteral("timeout")) return falhou(StatusCanal::timedOut, {});
  if (status != QStringLiteral("ok")) {
    QString motivo = resposta.value(QStringLiteral("reason")).toString();
    if (motivo.isEmpty()) {
      // Without a "reason", the values of the answer make up the text: {"a": "x", "b": "y"} gives
      // "x, y".
      QStringList partes;
      for (const QJsonValue& v : resposta) partes << v.toVariant().toString();
      motivo = partes.join(QStringLiteral(", "));
    }
    return falhou(StatusCanal::channelError, motivo);
  }
  const QJsonArray eco = resposta.value(QStringLiteral("postgres_changes")).toArray();
  // Echoes are paired with bindings by position, so `_ligacoes` must keep the order in which
  // `entrar` sent it. An echo that is too short yields an empty object, which fails the comparison
  // because its event is empty.
  for (int i = 0; i < _ligacoes.size(); ++i) {
    const QJsonObject e = eco.at(i).toObject();
    if (!mesmaLigacao(_ligacoes[i].filtro, e)) {
      // The server has accepted this join, so it is told to leave before the channel counts as
      // failed and tries again.
      if (_rt) _rt->enviar(topico(), QStringLiteral("phx_leave"), {}, _rt->novoRef(), _joinRef);
      return falhou(StatusCanal::channelError, QStringLiteral("mismatch between server and client bindings for postgres changes"));
    }
    _ligacoes[i].id = qint64(e.value(QStringLiteral("id")).toDouble());
  }
  // Set before the listener runs, so a push made from inside "subscribed" goes out directly, ahead
  // of those queued earlier.
  _estado = Estado::juntado;
  _tentativas = 0;
  QPointer<CanalRealtime> eu(this);
  avisar(StatusCanal::subscribed);
  if (eu) enviarPendentes();
}

// The retry is scheduled after the report, so a listener that closes the channel also stops the
// retry: `programarReentrada` finds `_assinado` false.
void CanalRealtime::falhou(StatusCanal s, const QString& erro) {
  _estado = Estado::errado;
  QPointer<CanalRealtime> eu(this);
  avisar(s, erro);
  if (eu) programarReentrada();
}

void CanalRealtime::programarReentrada() {
  if (!_rt || !_assinado) return;
  const QList<int>& esperas = _rt->_opcoes.esperasReentradaMs;
  // The last wait repeats once the list is used up: with three waits, attempts 0, 1 and 2 take
  // entries 0, 1 and 2, and attempt 7 takes entry 2 again. An empty list gives index -1 and so the
  // default of 10000 ms.
  const int ms = esperas.value(qMin(_tentativas, int(esperas.size()) - 1), 10000);
  ++_tentativas;
  delete _temporizadorReentrada;
  _temporizadorReentrada = _rt->agendar(this, ms, [this] {
    // A closed socket re-joins its channels itself once it is open again.
    if (_assinado && _estado == Estado::errado && _rt && _rt->estadoSocket() == Realtime::EstadoSocket::aberto) entrar();
  });
}

// Joins channels subscribed while the socket was down as well as those that `socketCaiu` marked as
// failed.
void CanalRealtime::socketAbriu() {
  if (_assinado && _estado != Estado::juntado && _estado != Estado::saindo) entrar();
}

// No timer is started here, as the re-join waits for `socketAbriu`. A channel already in `errado`
// is not reported a second time.
void CanalRealtime::socketCaiu(const QString& erro) {
  if (_estado != Estado::juntado && _estado != Estado::entrando) return;
  _estado = Estado::errado;
  avisar(StatusCanal::channelError, erro);
}

// Ends the subscription for good: clearing `_assinado` blocks both the timed re-join and the one
// on socket opening. Queued pushes are settled with an error so that their callers do not keep
// waiting, and the listener is told last, when the state is already cleared.
void CanalRealtime::fechou() {
  if (_estado == Estado::fechado) return;
  _estado = Estado::fechado;
  _assinado = false;
  delete _temporizadorReentrada;
  _presenca.clear();
  _presencaPublica.clear();
  for (Pendente& p : _pendentes) p.futuro.definir(ResultadoEnvio::error);
  _pendentes.clear();
  avisar(StatusCanal::closed);
}

void CanalRealtime::avisar(StatusCanal s, const QString& erro) {
  // Calls a copy, since the listener may replace `_status` through `assinar` or delete the channel
  // while it is running.
  if (OuvinteStatus f = _status) f(s, erro);
}

void CanalRealtime::receber(const QString& evento, const QJsonObject& payload, const QJsonValue& ref) {
  if (evento == QStringLiteral("phx_close")) {
    // A close carrying an older join's ref must not end the current one.
    if (ref.toString() == _joinRef && _estado != Estado::saindo) fechou();
    return;
  }
  if (evento == QStringLiteral("phx_error")) {
    if (ref.toString() == _joinRef && _estado == Estado::juntado) falhou(StatusCanal::channelError, QStringLiteral("channel error: channel_crash"));
    return;
  }
  if (_estado != Estado::juntado) return;
  QPointer<CanalRealtime> eu(this);
  if (evento == QStringLiteral("system")) {
    // Reports the error but leaves the channel joined, with no re-join scheduled.
    if (payload.value(QStringLiteral("status")).toString() == QStringLiteral("error"))
      avisar(StatusCanal::channelError, payload.value(QStringLiteral("message")).toString());
  } else if (evento == QStringLiteral("broadcast")) {
    const QString nome = payload.value(QStringLiteral("event")).toString();
    // Iterates over a copy because a listener may register others, which would change the list
    // under the loop.
    for (const OuvinteBroadcast& o : QList<OuvinteBroadcast>(_broadcast)) {
      if (o.evento != QStringLiteral("*") && o.evento.compare(nome, Qt::CaseInsensitive) != 0) continue;
      o.f(payload);
      if (!eu) return;
    }
  } else if (evento == QStringLiteral("presence_state")) {
    aplicarEstado(payload);
  } else if (evento == QStringLiteral("presence_diff")) {
    aplicarDiferenca(payload.value(QStringLiteral("joins")).toObject(), payload.value(QStringLiteral("leaves")).toObject());
  } else if (evento == QStringLiteral("postgres_changes")) {
    const QJsonArray ids = payload.value(QStringLiteral("ids")).toArray();
    const QJsonObject d = payload.value(QStringLiteral("data")).toObject();
    MudancaLinha m{d.value(QStringLiteral("schema")).toString(),
                   d.value(QStringLiteral("table")).toString(),
                   d.value(QStringLiteral("type")).toString(),
                   d.value(QStringLiteral("commit_timestamp")).toString(),
                   d.value(QStringLiteral("record")).toObject(),
                   d.value(QStringLiteral("old_record")).toObject()};
    // One message can serve several bindings: ids [5, 9] call the listeners bound to 5 and to 9
    // and skip the rest.
    for (const Ligacao& l : QList<Ligacao>(_ligacoes)) {
      if (!ids.contains(double(l.id))) continue;
      l.f(m);
      if (!eu) return;
    }
  }
}

// Sends at once when joined on an open socket, otherwise queues for `enviarPendentes`. Either way
// a time limit is running from this call.
Futuro<ResultadoEnvio> CanalRealtime::empurrar(const QString& evento, const QJsonObject& payload, int limiteMs) {
  Futuro<ResultadoEnvio> f;
  if (!_rt) {
    f.definir(ResultadoEnvio::error);
    return f;
  }
  if (_estado == Estado::juntado && _rt->estadoSocket() == Realtime::EstadoSocket::aberto) {
    const QString ref = _rt->novoRef();
    _rt->enviar(topico(), evento, payload, ref, _joinRef);
    _rt->aguardar(ref, limiteMs, [f](const QString& status, const QJsonObject&) {
      f.definir(status == QStringLiteral("ok")        ? ResultadoEnvio::ok
                : status == QStringLiteral("timeout") ? ResultadoEnvio::timedOut
                                                      : ResultadoEnvio::error);
    });
    return f;
  }
  if (_pendentes.size() >= kMaxPendentes) _pendentes.takeFirst().futuro.definir(ResultadoEnvio::error);
  _pendentes << Pendente{evento, payload, limiteMs, f};
  // The timer settles the future but leaves the entry in the queue, where `enviarPendentes` later
  // skips it.
  _rt->agendar(this, limiteMs, [f] { f.definir(ResultadoEnvio::timedOut); });
  return f;
}

void CanalRealtime::enviarPendentes() {
  // The list is emptied first, because `empurrar` may queue a push again if the socket has closed,
  // and that must not alter the list being walked.
  for (const Pendente& p : std::exchange(_pendentes, {})) {
    if (p.futuro.definido()) continue;
    const Futuro<ResultadoEnvio> f = p.futuro;
    // The resend gets a full limit of its own, while the first timer keeps running: with 10000 ms
    // and a join after 4000, the caller's future still times out 6000 ms from here if no answer
    // has come.
    const Futuro<ResultadoEnvio> enviado = empurrar(p.evento, p.payload, p.limiteMs);
    // Hand the answer of the real push to the caller's future.
    [](Futuro<ResultadoEnvio> de, Futuro<ResultadoEnvio> para) -> QCoro::Task<void> {
      // Both futures are parameters, not captures: the lambda object is gone after this statement,
      // while parameters live on in the suspended coroutine.
      para.definir(co_await de);
    }(enviado, f);
  }
}

QCoro::Task<ResultadoEnvio> CanalRealtime::enviarBroadcast(QString evento, QJsonObject campos) {
  // "type" and "event" overwrite fields of the same name in `campos`.
  campos.insert(QStringLiteral("type"), QStringLiteral("broadcast"));
  campos.insert(QStringLiteral("event"), evento);
  const Futuro<ResultadoEnvio> f = empurrar(QStringLiteral("broadcast"), campos, _rt ? _rt->_opcoes.limitePushMs : 10000);
  if (!_opcoes.broadcastAck) co_return ResultadoEnvio::ok;
  co_return co_await f;
}

// The entry is not remembered, so nothing sends it again after a re-join; a caller that needs this
// calls again on each "subscribed".
QCoro::Task<ResultadoEnvio> CanalRealtime::rastrear(QJsonObject entrada, int limiteMs) {
  const Futuro<ResultadoEnvio> f = empurrar(
      QStringLiteral("presence"),
      {{QStringLiteral("type"), QStringLiteral("presence")}, {QStringLiteral("event"), QStringLiteral("track")},
       {QStringLiteral("payload"), entrada}},
      limiteMs);
  co_return co_await f;
}

QCoro::Task<ResultadoEnvio> CanalRealtime::desrastrear() {
  const Futuro<ResultadoEnvio> f = empurrar(
      QStringLiteral("presence"),
      {{QStringLiteral("type"), QStringLiteral("presence")}, {QStringLiteral("event"), QStringLiteral("untrack")}},
      _rt ? _rt->_opcoes.limitePushMs : 10000);
  co_return co_await f;
}

// Takes a full snapshot and works out the changes by ref. If key "a" held refs 1 and 2 and the
// snapshot has 2 and 3, then 3 is reported as joined and 1 as left, both with 2 and 3 as the
// current entries.
void CanalRealtime::aplicarEstado(const QJsonObject& estado) {
  QHash<QString, QList<QJsonObject>> novo;
  for (auto it = estado.begin(); it != estado.end(); ++it) novo.insert(it.key(), metasDe(it.value()));
  QList<MudancaPresenca> entradas, saidas;
  for (auto it = novo.begin(); it != novo.end(); ++it) {
    const QList<QJsonObject> atuais = _presenca.value(it.key());
    QSet<QString> refs;
    for (const QJsonObject& m : atuais) refs << refDe(m);
    QList<QJsonObject> chegaram;
    for (const QJsonObject& m : it.value())
      if (!refs.contains(refDe(m))) chegaram << m;
    if (!chegaram.isEmpty()) entradas.append({it.key(), it.value(), chegaram});
  }
  // Walks the old state so that keys absent from the snapshot are found too; all their entries
  // count as gone.
  for (auto it = _presenca.begin(); it != _presenca.end(); ++it) {
    QSet<QString> refs;
    for (const QJsonObject& m : novo.value(it.key())) refs << refDe(m);
    QList<QJsonObject> foram;
    for (const QJsonObject& m : it.value())
      if (!refs.contains(refDe(m))) foram << m;
    if (!foram.isEmpty()) saidas.append({it.key(), novo.value(it.key()), foram});
  }
  _presenca = novo;
  avisarPresenca(entradas, saidas);
}

// Joins are applied before leaves. For a replaced entry, ref 1 leaving as ref 2 joins, the key
// goes from [1] to [1, 2] to [2], so the leave is reported with [2] as what remains, not with an
// empty list.
void CanalRealtime::aplicarDiferenca(const QJsonObject& entradas, const QJsonObject& saidas) {
  QList<MudancaPresenca> entrou, saiu;
  for (auto it = entradas.begin(); it != entradas.end(); ++it) {
    const QList<QJsonObject> chegaram = metasDe(it.value());
    QSet<QString> refs;
    for (const QJsonObject& m : chegaram) refs << refDe(m);
    QList<QJsonObject> metas;
    // Entries whose ref arrives again are left out here and added back from the message, so a
    // repeated join does not duplicate them.
    for (const QJsonObject& m : _presenca.value(it.key()))
      if (!refs.contains(refDe(m))) metas << m;
    metas << chegaram;
    _presenca.insert(it.key(), metas);
    entrou.append({it.key(), metas, chegaram});
  }
  for (auto it = saidas.begin(); it != saidas.end(); ++it) {
    if (!_presenca.contains(it.key())) continue;
    const QList<QJsonObject> foram = metasDe(it.value());
    QSet<QString> refs;
    for (const QJsonObject& m : foram) refs << refDe(m);
    QList<QJsonObject> ficam;
    for (const QJsonObject& m : _presenca.value(it.key()))
      if (!refs.contains(refDe(m))) ficam << m;
    // A key whose last entry left is dropped rather than kept with an empty list.
    if (ficam.isEmpty())
      _presenca.remove(it.key());
    else
      _presenca.insert(it.key(), ficam);
    saiu.append({it.key(), ficam, foram});
  }
  avisarPresenca(entrou, saiu);
}

void CanalRealtime::avisarPresenca(const QList<MudancaPresenca>& entradas, const QList<MudancaPresenca>& saidas) {
  // Rebuilt before any listener runs, so `estadoPresenca` read from inside one already shows the
  // new state.
  _presencaPublica.clear();
  for (auto it = _presenca.begin(); it != _presenca.end(); ++it) _presencaPublica.insert(it.key(), semRefs(it.value()));
  QPointer<CanalRealtime> eu(this);
  for (const auto& [lista, ouvintes] : {std::pair{&entradas, &_entrar}, std::pair{&saidas, &_sair}})
    for (const MudancaPresenca& m : *lista)
      for (const OuvintePresenca& f : QList<OuvintePresenca>(*ouvintes)) {
        f(m.chave, semRefs(m.atuais), semRefs(m.metas));
        if (!eu) return;
      }
  // Runs after the join and leave listeners, and also when the message changed nothing.
  for (const auto& f : QList<std::function<void()>>(_sincronizar)) {
    f();
    if (!eu) return;
  }
}


}  // namespace supabase
