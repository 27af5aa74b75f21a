// Delivery times of the realtime service on loopback as the number of subscribers grows, next
// to a bare WebSocket echo measured in the same run:
//   - a broadcast on a private room reaching N subscribers (one socket each);
//   - a row change from the writing statement (commit included) to N subscribers' listeners,
//     each subscriber its own account (a member of the channel's community), as in a real
//     channel of N people.
// The subscribers' sockets live on several threads of their own, so the clients are not the
// limit; the main thread waits by blocking until every subscriber got the round's frame.
// Beside the per-arrival quantiles, each round's completion: its last arrival.
//   realtime_fanout [--rodadas R] [N ...]      (N: subscriber counts; default 1 10 50 200)
//   figure realtime_broadcast_<N>_ms_p50/_p99, realtime_broadcast_<N>_completo_ms_p50/_p99,
//          realtime_changes_<N>_ms_p50/_p99, realtime_changes_<N>_completo_ms_p50/_p99,
//          ws_echo_ms_p50/_p99
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/banco_bench.h"
#include "site/banco/conexao.h"
#include "tests/site/realtime_mundo.h"

namespace {

// The clock is monotonic, so a difference between two readings cannot be skewed by a change of the
// system time. Readings taken on different threads of the process can be subtracted from each
// other, which the send and arrival stamps rely on.
qint64 agoraNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes its own copy of the samples, so sorting leaves the caller's arrival order alone. The rank
// is q times the size, rounded down and capped at the last index: with 100 samples, 0.5 reads
// index 50 and 0.99 reads index 99, the slowest one. No samples give 0, so a figure of 0.000 means
// that nothing arrived.
double quantil(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

void figura(const QString& nome, double valor) { std::printf("figure %s %.3f\n", qPrintable(nome), valor); }

// Arrivals of the current round, counted by the client threads and awaited by the main one.
struct Placar {
  // Guards the two counters and the list of times. The send stamp stays outside it as an atomic,
  // because the sending side writes it without taking the lock.
  std::mutex m;
  std::condition_variable cv;
  // Successful joins only; a refused join leaves it short and the wait for it runs out.
  int prontos = 0;
  // Never set back between rounds, so whoever waits must pass a running total rather than one
  // round's count.
  int chegadas = 0;
  // Milliseconds in order of arrival, which lets completos cut the list into rounds by position.
  std::vector<double> ms;
  // One stamp serves all subscribers of a round. It holds only while rounds do not overlap: a
  // frame arriving after the next send would be measured against the wrong start.
  std::atomic<qint64> enviadoEm{0};

  // The time is read before the lock is taken, so queueing behind other arrivals does not lengthen
  // the sample.
  void chegou() {
    const double d = double(agoraNs() - enviadoEm.load()) / 1e6;
    std::lock_guard l(m);
    ++chegadas;
    ms.push_back(d);
    cv.notify_all();
  }
  void pronto() {
    std::lock_guard l(m);
    ++prontos;
    cv.notify_all();
  }
  // The counter is one of this object's own fields, passed by reference so that each wake-up reads
  // its current value under the lock; a copy would stay at the value it had on entry. Arrivals
  // that came before the call count too, since the condition is checked before sleeping. False
  // means the limit passed first.
  bool esperar(const int& contador, int alvo, int ms = 20000) {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return contador >= alvo; });
  }
};

QString textoDe(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// One raw Phoenix client: joins one topic, reports the join and each frame of `evento`.
class Cliente : public QObject {
 public:
  // Must run on the thread that will serve the socket, which is why callers build clients inside
  // noFio. The handlers are connected before the socket opens, and the join goes out by itself
  // once the connection is up, so the constructor returns before anything has been joined.
  Cliente(const QUrl& url, QJsonObject entrada, QString evento, Placar* placar)
      : _entrada(std::move(entrada)), _evento(std::move(evento)), _placar(placar) {
    _ws.setParent(this);
    connect(&_ws, &QWebSocket::connected, this, [this] { _ws.sendTextMessage(textoDe(_entrada)); });
    connect(&_ws, &QWebSocket::textMessageReceived, this, [this](const QString& t) { receber(t); });
    _ws.open(url);
  }
  // Stamps just before handing the text to the socket, so the cost of sending is part of the
  // measured time. Call it on the client's own thread.
  void enviar(const QString& texto) {
    _placar->enviadoEm = agoraNs();
    _ws.sendTextMessage(texto);
  }

 private:
  // Text that is not a JSON object parses to an empty one, whose empty event name matches neither
  // branch, so it is ignored.
  void receber(const QString& t) {
    const QJsonObject q = QJsonDocument::fromJson(t.toUtf8()).object();
    const QString evento = q.value(QStringLiteral("event")).toString();
    // Only the reply carrying the join's own ref counts as the join's answer.
    if (evento == QStringLiteral("phx_reply") && q.value(QStringLiteral("ref")) == _entrada.value(QStringLiteral("ref"))) {
      if (q.value(QStringLiteral("payload")).toObject().value(QStringLiteral("status")).toString() == QStringLiteral("ok"))
        _placar->pronto();
      else
        std::fprintf(stderr, "join refused: %s\n", qPrintable(t));
    } else if (evento == _evento) {
      _placar->chegou();
    }
  }
  QWebSocket _ws;
  QJsonObject _entrada;
  QString _evento;
  // Not owned, and written from the client's thread, so it has to outlive the client.
  Placar* _placar;
};

// Threads with an event loop each; clients are made inside them, spread round-robin.
class Fios {
 public:
  explicit Fios(int n) {
    for (int i = 0; i < n; ++i) {
      auto* t = new QThread;
      t->start();
      _fios.push_back(t);
    }
  }
  // Each owner is deleted on its own thread while that thread's loop still runs, which takes its
  // remaining clients and their sockets down where they live. Only then is the loop told to quit,
  // and the wait must finish before the thread object can be deleted.
  ~Fios() {
    for (QThread* t : _fios) {
      QMetaObject::invokeMethod(
          _donos[t], [d = _donos[t]] { delete d; }, Qt::BlockingQueuedConnection);
      t->quit();
      t->wait();
      delete t;
    }
  }
  // Runs f on the chosen thread and returns only when it has finished. Callers can therefore
  // capture locals by reference and read what f wrote without a lock. Calling it from the target
  // thread itself would deadlock.
  template <typename F>
  void noFio(int i, F f) {
    // Indices wrap around: with six threads, index 5 is the last one and index 6 lands on thread 0
    // again.
    QThread* t = _fios[i % _fios.size()];
    // A QThread object belongs to the thread that created it, so it cannot serve as the receiver
    // here. A plain object moved into the thread makes the queued call run there, and it doubles
    // as the parent of what f creates.
    if (!_donos.count(t)) {
      auto* d = new QObject;
      d->moveToThread(t);
      _donos[t] = d;
    }
    QObject* dono = _donos[t];
    QMetaObject::invokeMethod(dono, [f, dono] { f(dono); }, Qt::BlockingQueuedConnection);
  }

 private:
  std::vector<QThread*> _fios;
  std::map<QThread*, QObject*> _donos;
};

// Each socket joins once, so a fixed ref is enough to recognise the reply. The topic prefix added
// here must match the one in the frames sent later.
QJsonObject juncao(const QString& topico, const QJsonObject& config, const QString& token) {
  return {{QStringLiteral("topic"), QStringLiteral("realtime:") + topico},
          {QStringLiteral("event"), QStringLiteral("phx_join")},
          {QStringLiteral("payload"), QJsonObject{{QStringLiteral("config"), config}, {QStringLiteral("access_token"), token}}},
          {QStringLiteral("ref"), QStringLiteral("1")},
          {QStringLiteral("join_ref"), QStringLiteral("1")}};
}

struct Medida {
  // Milliseconds, one entry per arrival.
  std::vector<double> broadcast, mudancas;
  std::vector<double> broadcastCompleto, mudancasCompleto;  // per round: its last arrival
};

// The last arrival of each round of `n` arrivals.
std::vector<double> completos(const std::vector<double>& ms, int n) {
  std::vector<double> r;
  // Takes windows of n consecutive samples and drops an unfinished tail: 25 samples with n of 10
  // give two maxima, and the last five are left out. The check on n also keeps a step of zero from
  // looping forever.
  for (size_t i = 0; n > 0 && i + size_t(n) <= ms.size(); i += size_t(n))
    r.push_back(*std::max_element(ms.begin() + qsizetype(i), ms.begin() + qsizetype(i) + n));
  return r;
}

// Accounts in K2 beside Ana and Caio, made once and reused by the larger counts.
std::vector<teste::UsuarioTeste> membrosDeK2(int n, const teste::MundoRealtime& mundo, banco::Conexao& su) {
  // Kept across calls, so only the difference is created: counts of 1, 10, 50 and 200 make 1, 9,
  // 40 and 150 accounts.
  static std::vector<teste::UsuarioTeste> membros;
  auto& site = teste::SiteDeTeste::i();
  while (int(membros.size()) < n) {
    teste::UsuarioTeste u = site.criarUsuario();
    for (const auto& [sql, ps] :
         {std::pair<QByteArray, banco::Parametros>{"insert into people.profiles (id, apelido) values ($1::uuid, $2)",
                                                   {u.id.toUtf8(), "m" + u.id.left(8).toUtf8()}},
          std::pair<QByteArray, banco::Parametros>{"insert into public.membros (comunidade_id, perfil_id) values ($1::uuid, $2::uuid)",
                                                   {mundo.k2.toUtf8(), u.id.toUtf8()}}})
      if (const auto r = su.executar(sql, ps); !r.ok()) std::fprintf(stderr, "member: %s\n", qPrintable(r.erro().mensagem));
    // The account is kept even when one of its inserts was reported as failed, so the loop ends
    // after a fixed number of accounts.
    membros.push_back(u);
  }
  // Copies just the first n, so a smaller count after a larger one gets exactly as many as it
  // asked for.
  return {membros.begin(), membros.begin() + n};
}

Medida medir(int assinantes, int rodadas, const teste::MundoRealtime& mundo, banco::Conexao& su) {
  auto& site = teste::SiteDeTeste::i();
  const QUrl url(QStringLiteral("%1/realtime/v1/websocket?apikey=%2&vsn=1.0.0")
                     .arg(QString(site.origem()).replace(QStringLiteral("http:"), QStringLiteral("ws:")),
                          QString::fromLatin1(site.anonKey())));
  const QString sala = QStringLiteral("sala:") + mundo.sala;
  Medida m;
  // One thread more than a tenth of the subscribers, that tenth being held between 1 and 8: 1
  // subscriber gets 2 threads, 50 get 6 and 200 get 9.
  Fios fios(std::clamp(assinantes / 10, 1, 8) + 1);

  // Broadcast: Ana sends on fio 0, the subscribers (Bia's sessions) listen on the others.
  {
    // Each phase has its own board, so the second one counts from zero.
    Placar placar;
    const QJsonObject configSala{{QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("self"), false}, {QStringLiteral("ack"), false}}},
                                 {QStringLiteral("private"), true}};
    Cliente* remetente = nullptr;
    fios.noFio(0, [&](QObject* dono) {
      QJsonObject c = configSala;
      c.insert(QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QStringLiteral("peer-ana")}, {QStringLiteral("enabled"), false}});
      // The event name "-" matches no frame used here, so the sender reports its join but never an
      // arrival.
      remetente = new Cliente(url, juncao(sala, c, mundo.ana.accessToken), QStringLiteral("-"), &placar);
      remetente->setParent(dono);
    });
    std::vector<Cliente*> clientes;
    // Each call waits only for the client to be constructed; the connections and joins then go on
    // side by side.
    for (int i = 0; i < assinantes; ++i)
      fios.noFio(1 + i, [&, i](QObject* dono) {
        QJsonObject c = configSala;
        c.insert(QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QStringLiteral("peer-bia-%1").arg(i)},
                                                          {QStringLiteral("enabled"), false}});
        auto* k = new Cliente(url, juncao(sala, c, mundo.bia.accessToken), QStringLiteral("broadcast"), &placar);
        k->setParent(dono);
        clientes.push_back(k);
      });
    // One more than the subscribers, for the sender's own join. A shortfall is reported and the
    // rounds are still tried.
    if (!placar.esperar(placar.prontos, assinantes + 1)) std::fprintf(stderr, "broadcast: not every client joined\n");
    // Serialised once, ahead of the rounds, so building the JSON stays out of the timings.
    const QString quadro = textoDe(
        {{QStringLiteral("topic"), QStringLiteral("realtime:") + sala},
         {QStringLiteral("event"), QStringLiteral("broadcast")},
         {QStringLiteral("payload"),
          QJsonObject{{QStringLiteral("type"), QStringLiteral("broadcast")},
                      {QStringLiteral("event"), QStringLiteral("estado")},
                      {QStringLiteral("payload"), QJsonObject{{QStringLiteral("payload"), QJsonObject{{QStringLiteral("from"), QStringLiteral("peer-ana")},
                                                                                                       {QStringLiteral("micOn"), true}}}}}}},
         {QStringLiteral("ref"), QJsonValue::Null}});
    for (int r = 0; r < rodadas; ++r) {
      // A running total: with 10 subscribers the first round waits for 10 arrivals and the third
      // for 30.
      const int alvo = (r + 1) * assinantes;
      fios.noFio(0, [&](QObject*) { remetente->enviar(quadro); });
      if (!placar.esperar(placar.chegadas, alvo)) {
        std::fprintf(stderr, "broadcast: round %d incomplete\n", r);
        // Going on would mix this round's late frames into the next one, spoiling both the times
        // and the grouping by round.
        break;
      }
    }
    m.broadcast = placar.ms;
    m.broadcastCompleto = completos(placar.ms, assinantes);
    for (int i = 0; i <= assinantes; ++i) fios.noFio(i, [](QObject* dono) { qDeleteAll(dono->children()); });
  }

  // Row changes: K2's members, each on a topic of their own, follow the inserts into its text
  // channel.
  {
    // Accounts are made before any socket opens, so their cost falls outside the measurement.
    const std::vector<teste::UsuarioTeste> membros = membrosDeK2(assinantes, mundo, su);
    Placar placar;
    const QJsonObject config{
        {QStringLiteral("postgres_changes"),
         QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("INSERT")},
                                {QStringLiteral("schema"), QStringLiteral("public")},
                                {QStringLiteral("table"), QStringLiteral("mensagens")},
                                {QStringLiteral("filter"), QStringLiteral("canal_id=eq.") + mundo.texto2}}}},
        {QStringLiteral("presence"), QJsonObject{{QStringLiteral("enabled"), false}}}};
    for (int i = 0; i < assinantes; ++i)
      fios.noFio(1 + i, [&, i](QObject* dono) {
        const teste::UsuarioTeste& u = membros[size_t(i)];
        (new Cliente(url, juncao(QStringLiteral("avisos:") + u.id, config, u.accessToken),
                     QStringLiteral("postgres_changes"), &placar))
            ->setParent(dono);
      });
    // No extra join here: the rows are written over the database connection, not by a client.
    if (!placar.esperar(placar.prontos, assinantes)) std::fprintf(stderr, "changes: not every client joined\n");
    for (int r = 0; r < rodadas; ++r) {
      const int alvo = (r + 1) * assinantes;
      // Stamped ahead of the statement, so its execution counts. Frames may arrive while the call
      // below is still running; the wait afterwards sees them all the same.
      placar.enviadoEm = agoraNs();
      su.executar("insert into public.mensagens (canal_id, autor, conteudo) values ($1::uuid, $2::uuid, 'bench')",
                  {mundo.texto2.toUtf8(), mundo.ana.id.toUtf8()});
      if (!placar.esperar(placar.chegadas, alvo)) {
        std::fprintf(stderr, "changes: round %d incomplete\n", r);
        break;
      }
    }
    m.mudancas = placar.ms;
    m.mudancasCompleto = completos(placar.ms, assinantes);
    for (int i = 1; i <= assinantes; ++i) fios.noFio(i, [](QObject* dono) { qDeleteAll(dono->children()); });
  }
  return m;
}

// The same frame through a bare Qt WebSocket server and back, client and server on threads.
std::vector<double> ecoWebSocket(int rodadas) {
  Fios fios(2);
  quint16 porta = 0;
  fios.noFio(0, [&](QObject* dono) {
    auto* srv = new QWebSocketServer(QStringLiteral("eco"), QWebSocketServer::NonSecureMode, dono);
    // Port 0 lets the system pick a free one, read back on the next line. The blocking call
    // guarantees that it is set before the client builds its address.
    srv->listen(QHostAddress::LocalHost, 0);
    porta = srv->serverPort();
    QObject::connect(srv, &QWebSocketServer::newConnection, srv, [srv] {
      QWebSocket* w = srv->nextPendingConnection();
      w->setParent(srv);
      QObject::connect(w, &QWebSocket::textMessageReceived, w, [w](const QString& t) { w->sendTextMessage(t); });
    });
  });
  Placar placar;
  Cliente* c = nullptr;
  const QJsonObject entrada{{QStringLiteral("event"), QStringLiteral("phx_join")}, {QStringLiteral("ref"), QStringLiteral("1")}};
  fios.noFio(1, [&](QObject* dono) {
    c = new Cliente(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(porta)), entrada, QStringLiteral("broadcast"), &placar);
    c->setParent(dono);
  });
  // The echoed join counts as the ready mark (it carries "phx_join", not a reply): wait a moment.
  QThread::msleep(200);
  // The event has to be "broadcast", the name the client listens for; the echo then counts as an
  // arrival. The sample covers the way to the server and back.
  const QString quadro =
      QStringLiteral(R"({"topic":"realtime:sala:x","event":"broadcast","payload":{"type":"broadcast","event":"estado","payload":{"from":"p"}},"ref":null})");
  for (int i = 0; i < rodadas; ++i) {
    fios.noFio(1, [&](QObject*) { c->enviar(quadro); });
    if (!placar.esperar(placar.chegadas, i + 1)) break;
  }
  return placar.ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rodadas = 100;
  std::vector<int> contagens;
  for (int i = 1; i < argc; ++i) {
    // Fewer than 10 rounds are raised to 10. A flag with no value after it falls through to the
    // count test, reads as 0 and is skipped, as is any other text that does not start with a
    // positive number.
    if (QByteArray(argv[i]) == "--rodadas" && i + 1 < argc)
      rodadas = std::max(10, atoi(argv[++i]));
    else if (atoi(argv[i]) > 0)
      contagens.push_back(atoi(argv[i]));
  }
  if (contagens.empty()) contagens = {1, 10, 50, 200};
  // The bench measures fan-out, not the per-socket and per-address budgets.
  teste::SiteDeTeste::configurar({QStringLiteral("--limite"), QStringLiteral("broadcastsPorSegundo=0"), QStringLiteral("--limite"),
                                  QStringLiteral("entradasPorEndereco=0")});
  auto& site = teste::SiteDeTeste::i();
  const auto mundo = teste::MundoRealtime::criar(site);
  banco::Conexao su(bench::conexaoDoSuperusuario(site.diretorio()));

  // Counts run in the order given, all against the same site and connection.
  for (int n : contagens) {
    const Medida m = medir(n, rodadas, mundo, su);
    figura(QStringLiteral("realtime_broadcast_%1_ms_p50").arg(n), quantil(m.broadcast, 0.5));
    figura(QStringLiteral("realtime_broadcast_%1_ms_p99").arg(n), quantil(m.broadcast, 0.99));
    figura(QStringLiteral("realtime_broadcast_%1_completo_ms_p50").arg(n), quantil(m.broadcastCompleto, 0.5));
    figura(QStringLiteral("realtime_broadcast_%1_completo_ms_p99").arg(n), quantil(m.broadcastCompleto, 0.99));
    figura(QStringLiteral("realtime_changes_%1_ms_p50").arg(n), quantil(m.mudancas, 0.5));
    figura(QStringLiteral("realtime_changes_%1_ms_p99").arg(n), quantil(m.mudancas, 0.99));
    figura(QStringLiteral("realtime_changes_%1_completo_ms_p50").arg(n), quantil(m.mudancasCompleto, 0.5));
    figura(QStringLiteral("realtime_changes_%1_completo_ms_p99").arg(n), quantil(m.mudancasCompleto, 0.99));
    // When the output goes to a pipe or a file, this makes each count's figures visible before the
    // next, possibly much longer, one starts.
    std::fflush(stdout);
  }
  const std::vector<double> eco = ecoWebSocket(rodadas);
  figura(QStringLiteral("ws_echo_ms_p50"), quantil(eco, 0.5));
  figura(QStringLiteral("ws_echo_ms_p99"), quantil(eco, 0.99));
  return 0;
}
