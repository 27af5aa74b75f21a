/*
 * Carries many channels over one WebSocket as Phoenix JSON frames. A request that needs an answer
 * takes a number from one shared counter and leaves a callback in a table under it. The matching
 * phx_reply, a timer or the drop of the socket takes the entry out and calls it, so it runs at
 * most once. Other frames go to the channels by topic. Opening starts the heartbeat and tells the
 * channels; a drop tells them too, fails the waiting callbacks and, while the connection is still
 * wanted, schedules a reconnect.
 */
#include "supabase/realtime/realtime.h"

#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

namespace supabase {

// The timer is a child of `dono`, so f cannot run after its owner is gone. Deleting the returned
// object cancels the call.
QObject* agendarQt(QObject* dono, int ms, std::function<void()> f) {
  auto* t = new QTimer(dono);
  t->setSingleShot(true);
  QObject::connect(t, &QTimer::timeout, dono, [t, f = std::move(f)] {
    // Queued before f runs, because f may destroy the timer itself, as conectar does with the
    // reconnect timer, and t would then dangle.
    t->deleteLater();
    f();
  });
  t->start(ms);
  return t;
}

Realtime::Realtime(const QString& urlBase, QByteArray chave, OpcoesRealtime opcoes, QObject* pai)
    : QObject(pai), _opcoes(std::move(opcoes)) {
  if (!_opcoes.agendar) _opcoes.agendar = agendarQt;
  QUrl u(urlBase);
  u.setScheme(u.scheme() == QStringLiteral("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
  QString base = u.toString(QUrl::FullyEncoded);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  _url = base + QStringLiteral("/realtime/v1/websocket?apikey=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(chave))) +
         QStringLiteral("&vsn=1.0.0");
}

Realtime::~Realtime() {
  if (!_ws) return;
  // Comes before abort, whose disconnected signal would otherwise run aoCair on an object being
  // destroyed.
  disconnect(_ws.get(), nullptr, this, nullptr);
  _ws->abort();
}

// Made at the first connection: a QWebSocket loads the TLS backend (OpenSSL and its settings) as
// it is constructed, which the program's start does not need.
QWebSocket& Realtime::socket() {
  if (_ws) return *_ws;
  _ws = std::make_unique<QWebSocket>();
  QWebSocket* ws = _ws.get();
  connect(ws, &QWebSocket::connected, this, &Realtime::aoAbrir);
  connect(ws, &QWebSocket::disconnected, this, [this] { aoCair(QStringLiteral("socket closed")); });
  // Errors count only once the socket is down, as after a refused connection. One drop may arrive
  // both here and through disconnected; aoCair acts on the first.
  connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
    if (estadoWs() == QAbstractSocket::UnconnectedState) aoCair(QStringLiteral("channel error: transport failure"));
  });
  connect(ws, &QWebSocket::textMessageReceived, this, &Realtime::receber);
  return *ws;
}

QAbstractSocket::SocketState Realtime::estadoWs() const { return _ws ? _ws->state() : QAbstractSocket::UnconnectedState; }

void Realtime::configurar(OpcoesRealtime opcoes) {
  _opcoes = std::move(opcoes);
  // agendar() calls this function without checking it, so it must never stay empty.
  if (!_opcoes.agendar) _opcoes.agendar = agendarQt;
}

// An existing channel is returned as it is and `opcoes` is ignored. While a channel is leaving, a
// new one of the same name can stand beside it in the list.
CanalRealtime* Realtime::canal(const QString& nome, const OpcoesCanal& opcoes) {
  for (const auto& c : std::as_const(_canais))
    if (c && c->_nome == nome && c->_estado != CanalRealtime::Estado::saindo) return c;
  auto* c = new CanalRealtime(this, nome, opcoes);
  _canais << c;
  return c;
}

QList<CanalRealtime*> Realtime::canais() const {
  QList<CanalRealtime*> r;
  for (const auto& c : _canais)
    if (c) r << c;
  return r;
}

QCoro::Task<void> Realtime::removerCanal(CanalRealtime* canal) {
  // Both objects can be deleted while the coroutine waits for the leave answer, so they are held
  // weakly and checked again after it resumes.
  QPointer<CanalRealtime> c(canal);
  QPointer<Realtime> eu(this);
  if (!c) co_return;
  // A channel still joining also has to leave, since the server may already have accepted its
  // join.
  const bool juntado = c->_estado == CanalRealtime::Estado::juntado || c->_estado == CanalRealtime::Estado::entrando;
  c->_assinado = false;
  delete c->_temporizadorReentrada;
  if (juntado && estadoWs() == QAbstractSocket::ConnectedState) {
    c->_estado = CanalRealtime::Estado::saindo;
    const QString ref = novoRef();
    enviar(c->topico(), QStringLiteral("phx_leave"), {}, ref, c->_joinRef);
    Futuro<bool> feito;
    // The status is ignored: an answer, the time-out and a dropped socket all end the wait.
    // Registering after the send loses nothing, because replies arrive through the event loop.
    aguardar(ref, _opcoes.limitePushMs, [feito](const QString&, const QJsonObject&) { feito.definir(true); });
    co_await feito;
    if (!eu || !c) co_return;
  }
  c->fechou();
  esquecer(c);
  c->deleteLater();
}

void Realtime::esquecer(CanalRealtime* c) { _canais.removeAll(QPointer<CanalRealtime>(c)); }

void Realtime::definirToken(const QString& token) {
  if (token == _token) return;
  _token = token;
  // Clearing the token sends nothing, so joined channels are not told.
  if (token.isEmpty()) return;
  for (CanalRealtime* c : canais())
    if (c->_estado == CanalRealtime::Estado::juntado)
      enviar(c->topico(), QStringLiteral("access_token"), {{QStringLiteral("access_token"), token}}, novoRef(), c->_joinRef);
}

void Realtime::conectar() {
  _querAberto = true;
  // This also returns while the socket is closing. _querAberto is already set by then, so aoCair
  // schedules the reopening when the close completes.
  if (estadoWs() != QAbstractSocket::UnconnectedState) return;
  delete _temporizadorReconexao;
  // Lets aoCair handle the failure of this new attempt, so it must be set before open.
  _caido = false;
  socket().open(QUrl(_url));
}

void Realtime::desconectar() {
  _querAberto = false;
  delete _temporizadorReconexao;
  if (estadoWs() != QAbstractSocket::UnconnectedState) _ws->close();
}

Realtime::EstadoSocket Realtime::estadoSocket() const {
  switch (estadoWs()) {
    case QAbstractSocket::ConnectedState: return EstadoSocket::aberto;
    case QAbstractSocket::ClosingState: return EstadoSocket::fechando;
    case QAbstractSocket::UnconnectedState: return EstadoSocket::fechado;
    default: return EstadoSocket::conectando;
  }
}

bool Realtime::abertoOuConectando() const {
  const EstadoSocket e = estadoSocket();
  return e == EstadoSocket::aberto || e == EstadoSocket::conectando;
}

QString Realtime::novoRef() { return QString::number(++_ref); }

void Realtime::enviar(const QString& topico, const QString& evento, const QJsonObject& payload, const QString& ref,
                      const QString& joinRef) {
  // A frame for a socket that is not connected is dropped without notice; a caller that registered
  // a wait learns of it by time-out or drop.
  if (estadoWs() != QAbstractSocket::ConnectedState) return;
  const QJsonObject q{{QStringLiteral("topic"), topico},
                      {QStringLiteral("event"), evento},
                      {QStringLiteral("payload"), payload},
                      {QStringLiteral("ref"), ref},
                      {QStringLiteral("join_ref"), joinRef.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(joinRef)}};
  _ws->sendTextMessage(QString::fromUtf8(QJsonDocument(q).toJson(QJsonDocument::Compact)));
}

void Realtime::aguardar(const QString& ref, int limiteMs, Resposta r) {
  Espera e;
  e.r = std::move(r);
  e.temporizador = agendar(this, limiteMs, [this, ref] {
    auto it = _aguardando.find(ref);
    if (it == _aguardando.end()) return;
    // The callback is moved out and the entry erased before the call, because the callback may
    // start another wait and so invalidate the iterator.
    Resposta resposta = std::move(it->r);
    _aguardando.erase(it);
    resposta(QStringLiteral("timeout"), {});
  });
  _aguardando.insert(ref, std::move(e));
}

void Realtime::receber(const QString& texto) {
  const QJsonObject q = QJsonDocument::fromJson(texto.toUtf8()).object();
  const QString topico = q.value(QStringLiteral("topic")).toString();
  const QString evento = q.value(QStringLiteral("event")).toString();
  const QJsonObject payload = q.value(QStringLiteral("payload")).toObject();
  const QJsonValue ref = q.value(QStringLiteral("ref"));
  if (evento == QStringLiteral("phx_reply")) {
    auto it = _aguardando.find(ref.toString());
    // A reply that comes after its time-out finds no entry and is dropped.
    if (it == _aguardando.end()) return;
    Espera e = std::move(*it);
    _aguardando.erase(it);
    delete e.temporizador;
    e.r(payload.value(QStringLiteral("status")).toString(), payload.value(QStringLiteral("response")).toObject());
    return;
  }
  // Iterates over a copy of weak pointers, since a handler may add, remove or delete channels.
  for (const QPointer<CanalRealtime>& c : QList<QPointer<CanalRealtime>>(_canais))
    if (c && c->topico() == topico) c->receber(evento, payload, ref);
}

void Realtime::aoAbrir() {
  _tentativas = 0;
  // A beat left pending by the previous connection would make the first bater abort this one.
  _batimentoPendente.clear();
  delete _temporizadorBatimento;
  _temporizadorBatimento = agendar(this, _opcoes.batimentoMs, [this] { bater(); });
  for (const QPointer<CanalRealtime>& c : QList<QPointer<CanalRealtime>>(_canais))
    if (c) c->socketAbriu();
  Q_EMIT abriu();
}

void Realtime::aoCair(const QString& erro) {
  if (_caido) return;
  _caido = true;
  delete _temporizadorBatimento;
  for (const QPointer<CanalRealtime>& c : QList<QPointer<CanalRealtime>>(_canais))
    if (c) c->socketCaiu(erro);
  // Answers that will never come: the waiters learn now instead of at their time-out.
  const auto esperas = std::exchange(_aguardando, {});
  // The table was emptied first, so a callback that starts a new wait does not disturb this loop.
  for (const Espera& e : esperas) {
    delete e.temporizador;
    e.r(QStringLiteral("error"), {});
  }
  Q_EMIT caiu();
  // Checked after caiu, so a slot that calls desconectar prevents the reconnect.
  if (_querAberto) programarReconexao();
}

void Realtime::bater() {
  if (estadoWs() != QAbstractSocket::ConnectedState) return;
  if (!_batimentoPendente.isEmpty()) {
    // The previous beat went unanswered: the connection is gone even if TCP has not noticed.
    _ws->abort();
    aoCair(QStringLiteral("socket closed"));
    return;
  }
  const QString ref = novoRef();
  _batimentoPendente = ref;
  enviar(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {}, ref, {});
  // Only "ok" for the latest beat clears it. With 25 s beats, one sent at 25 s and unanswered
  // makes the beat at 50 s abort the socket, before this wait would expire at 75 s.
  aguardar(ref, _opcoes.batimentoMs * 2, [this, ref](const QString& status, const QJsonObject&) {
    if (status == QStringLiteral("ok") && _batimentoPendente == ref) _batimentoPendente.clear();
  });
  _temporizadorBatimento = agendar(this, _opcoes.batimentoMs, [this] { bater(); });
}

void Realtime::programarReconexao() {
  const QList<int>& esperas = _opcoes.esperasReconexaoMs;
  // The last wait repeats: with 1000, 2000, 5000, 10000, attempt 0 waits 1000 ms and attempt 7
  // uses index 3, 10000 ms. An empty list gives index -1 and so the default of 10000.
  const int ms = esperas.value(qMin(_tentativas, int(esperas.size()) - 1), 10000);
  ++_tentativas;
  delete _temporizadorReconexao;
  _temporizadorReconexao = agendar(this, ms, [this] {
    if (_querAberto) conectar();
  });
}

}  // namespace supabase
