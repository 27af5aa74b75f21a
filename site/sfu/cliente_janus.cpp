/*
 * Drives a Janus server on the loopback address with a small HTTP client that opens one connection
 * per request. ClienteJanus opens one session, then a thread long-polls it for events while
 * callers post commands. A plugin message that is only acknowledged gets its result from that
 * thread, matched by transaction in _eventos under _m and signalled through _cv. iniciar must
 * succeed before handles are attached or messages sent, since their paths carry _sessao.
 */
#include "site/sfu/cliente_janus.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sfu {

namespace {

// Polls in slices of at most 200 ms so that a stop request is noticed soon. The timer belongs to
// the caller, so all waits of one request share one deadline: with 5000 ms allowed and 4900 gone,
// this polls for 100. True can also mean a socket error, which the next send or recv reports.
bool esperarDescritor(int fd, short evento, const QElapsedTimer& t, int esperaMs, const std::atomic<bool>* parar) {
  for (;;) {
    if (parar && parar->load()) return false;
    const qint64 resta = esperaMs - t.elapsed();
    if (resta <= 0) return false;
    pollfd p{fd, evento, 0};
    const int r = ::poll(&p, 1, int(qMin<qint64>(resta, 200)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// A chunked body read to its end (Janus answers chunked even with Connection: close).
QByteArray desfazerPedacos(const QByteArray& b) {
  QByteArray r;
  qsizetype i = 0;
  while (i < b.size()) {
    const qsizetype fim = b.indexOf("\r\n", i);
    if (fim < 0) break;
    bool ok = false;
    // The size is hexadecimal and may carry extensions after a semicolon. For
    // "4\r\nWiki\r\n0\r\n", n is 4, "Wiki" is appended and i moves to 9, where size 0 ends the
    // loop.
    const qsizetype n = b.mid(i, fim - i).split(';').first().trimmed().toLongLong(&ok, 16);
    if (!ok || n <= 0) break;
    r += b.mid(fim + 2, n);
    i = fim + 2 + n + 2;
  }
  return r;
}

}  // namespace

// True means an answer was read, whatever its HTTP status; status and resposta are written only
// then. esperaMs covers connecting, sending and receiving together.
bool requisitarLocal(quint16 porta, const QByteArray& metodo, const QByteArray& caminho, const QByteArray& corpo,
                     int esperaMs, const std::atomic<bool>* parar, int* status, QByteArray* resposta) {
  QElapsedTimer t;
  t.start();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  // A non-blocking connect normally reports EINPROGRESS; the first POLLOUT wait below sees it
  // finish, and a refused connection makes send fail.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS) {
    const QByteArray pedido = metodo + ' ' + caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                              (corpo.isEmpty() ? QByteArray() : "Content-Type: application/json\r\n") +
                              "Content-Length: " + QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo;
    qsizetype enviado = 0;
    while (enviado < pedido.size() && esperarDescritor(fd, POLLOUT, t, esperaMs, parar)) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
      // could end the process.
      const ssize_t n = ::send(fd, pedido.constData() + enviado, size_t(pedido.size() - enviado), MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      if (n > 0) enviado += n;
    }
    QByteArray lido;
    qsizetype fimCabecalho = -1, tamanho = -1;
    while (enviado == pedido.size() && esperarDescritor(fd, POLLIN, t, esperaMs, parar)) {
      char b[16384];
      const ssize_t n = ::recv(fd, b, sizeof b, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // The peer's close ends a body that has no Content-Length, such as a chunked one. Without a
      // complete header it is a failure.
      if (n <= 0) {
        ok = fimCabecalho >= 0;
        break;
      }
      lido.append(b, n);
      if (fimCabecalho < 0 && (fimCabecalho = lido.indexOf("\r\n\r\n")) >= 0) {
        const QByteArray cab = lido.left(fimCabecalho).toLower();
        const qsizetype i = cab.indexOf("content-length:");
        if (i >= 0) tamanho = cab.mid(i + 15, cab.indexOf("\r\n", i) - i - 15).trimmed().toLongLong();
      }
      // With a known length there is no need to wait for the close: a header ending at 100 and a
      // length of 20 finish at 124 bytes.
      if (fimCabecalho >= 0 && tamanho >= 0 && lido.size() >= fimCabecalho + 4 + tamanho) {
        ok = true;
        break;
      }
    }
    if (ok) {
      const qsizetype esp = lido.indexOf(' ');
      *status = lido.mid(esp + 1, 3).toInt();
      *resposta = lido.mid(fimCabecalho + 4);
      if (tamanho >= 0) resposta->truncate(tamanho);
      else if (lido.left(fimCabecalho).toLower().contains("transfer-encoding: chunked")) *resposta = desfazerPedacos(*resposta);
    }
  }
  ::close(fd);
  return ok;
}

ClienteJanus::ClienteJanus(quint16 porta, QByteArray segredoApi) : _porta(porta), _segredo(std::move(segredoApi)) {}

ClienteJanus::~ClienteJanus() { parar(); }

// Returns an empty object on failure, which callers notice by the missing "janus" value. Once
// _parar is set nothing more is sent, so handles must be detached before parar.
QJsonObject ClienteJanus::postar(const QByteArray& caminho, QJsonObject corpo, int esperaMs) {
  corpo.insert(QStringLiteral("apisecret"), QString::fromLatin1(_segredo));
  int status = 0;
  QByteArray r;
  ++_pedidos;
  if (!requisitarLocal(_porta, "POST", caminho, QJsonDocument(corpo).toJson(QJsonDocument::Compact), esperaMs, &_parar,
                       &status, &r))
    return {};
  return QJsonDocument::fromJson(r).object();
}

bool ClienteJanus::iniciar(QString* erro) {
  const QJsonObject r = postar("/janus", {{QStringLiteral("janus"), QStringLiteral("create")},
                                          {QStringLiteral("transaction"), QStringLiteral("c")}},
                               5000);
  _sessao = quint64(r.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger());
  if (r.value(QStringLiteral("janus")).toString() != QLatin1String("success") || !_sessao) {
    *erro = QStringLiteral("Janus did not open a session");
    return false;
  }
  // Started last because ouvir reads _sessao. Calling iniciar again while this thread is joinable
  // would terminate the process.
  _escuta = std::thread([this] { ouvir(); });
  return true;
}

// The flag cuts short the long poll, so the join is brief. This must not run on the listening
// thread, and so not from aoDesligar, because a thread cannot join itself.
void ClienteJanus::parar() {
  _parar = true;
  if (_escuta.joinable()) _escuta.join();
  _cv.notify_all();
}

// Returns 0 on failure, a value that soltar and desligar ignore.
quint64 ClienteJanus::anexar() {
  const QJsonObject r = postar("/janus/" + QByteArray::number(_sessao),
                               {{QStringLiteral("janus"), QStringLiteral("attach")},
                                {QStringLiteral("plugin"), QStringLiteral("janus.plugin.videoroom")},
                                {QStringLiteral("transaction"), QString::number(++_transacao)}},
                               5000);
  if (r.value(QStringLiteral("janus")).toString() != QLatin1String("success")) return 0;
  return quint64(r.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger());
}

void ClienteJanus::soltar(quint64 handle) {
  if (!handle) return;
  postar("/janus/" + QByteArray::number(_sessao) + '/' + QByteArray::number(handle),
         {{QStringLiteral("janus"), QStringLiteral("detach")}, {QStringLiteral("transaction"), QString::number(++_transacao)}},
         3000);
}

void ClienteJanus::desligar(quint64 handle) {
  if (!handle) return;
  postar("/janus/" + QByteArray::number(_sessao) + '/' + QByteArray::number(handle),
         {{QStringLiteral("janus"), QStringLiteral("hangup")}, {QStringLiteral("transaction"), QString::number(++_transacao)}},
         3000);
}

namespace {
// Errors come in two shapes: a Janus error with its own code and reason, or a plugin's error_code
// inside the event data. An empty object stands for no answer.
RespostaJanus deEvento(const QJsonObject& ev) {
  RespostaJanus r;
  const QJsonObject erro = ev.value(QStringLiteral("error")).toObject();
  if (ev.value(QStringLiteral("janus")).toString() == QLatin1String("error") || ev.isEmpty()) {
    r.codigo = erro.value(QStringLiteral("code")).toInt();
    r.razao = ev.isEmpty() ? QStringLiteral("Janus did not answer") : erro.value(QStringLiteral("reason")).toString();
    return r;
  }
  r.dados = ev.value(QStringLiteral("plugindata")).toObject().value(QStringLiteral("data")).toObject();
  r.jsep = ev.value(QStringLiteral("jsep")).toObject();
  if (r.dados.contains(QStringLiteral("error_code"))) {
    r.codigo = r.dados.value(QStringLiteral("error_code")).toInt();
    r.razao = r.dados.value(QStringLiteral("error")).toString();
    return r;
  }
  r.ok = true;
  return r;
}
}  // namespace

RespostaJanus ClienteJanus::mensagem(quint64 handle, const QJsonObject& corpo, const QJsonObject& jsep, int esperaMs) {
  const QString tr = QString::number(++_transacao);
  QJsonObject pedido{{QStringLiteral("janus"), QStringLiteral("message")},
                     {QStringLiteral("transaction"), tr},
                     {QStringLiteral("body"), corpo}};
  if (!jsep.isEmpty()) pedido.insert(QStringLiteral("jsep"), jsep);
  {
    std::lock_guard g(_m);
    // The slot must exist before the request leaves: the event can reach ouvir before the ack is
    // read here, and ouvir drops transactions it does not find.
    _eventos[tr] = {};
  }
  QElapsedTimer t;
  t.start();
  const QJsonObject r =
      postar("/janus/" + QByteArray::number(_sessao) + '/' + QByteArray::number(handle), pedido, esperaMs);
  // Anything but an ack is already the final answer, be it a direct result, an error or nothing.
  if (r.value(QStringLiteral("janus")).toString() != QLatin1String("ack")) {
    std::lock_guard g(_m);
    _eventos.erase(tr);
    return deEvento(r);
  }
  std::unique_lock g(_m);
  // Waits only for what the post left over: 5000 ms allowed and 1200 spent leave 3800. On timeout
  // the slot is still empty and deEvento reports no answer.
  _cv.wait_for(g, std::chrono::milliseconds(qMax<qint64>(0, esperaMs - t.elapsed())),
               [&] { return _parar.load() || !_eventos[tr].isEmpty(); });
  const QJsonObject ev = _eventos[tr];
  _eventos.erase(tr);
  return deEvento(ev);
}

void ClienteJanus::ouvir() {
  const QByteArray caminho =
      "/janus/" + QByteArray::number(_sessao) + "?maxev=10&apisecret=" + _segredo;
  while (!_parar) {
    int status = 0;
    QByteArray r;
    if (!requisitarLocal(_porta, "GET", caminho, {}, 40000, &_parar, &status, &r)) {
      // The pause keeps the loop from spinning while Janus refuses connections.
      if (!_parar) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    const QJsonDocument d = QJsonDocument::fromJson(r);
    // One poll may bring several events or a single object; an unreadable answer becomes one empty
    // object that the loop skips.
    QJsonArray eventos = d.isArray() ? d.array() : QJsonArray{d.object()};
    for (const QJsonValue& v : eventos) {
      const QJsonObject ev = v.toObject();
      const QString tipo = ev.value(QStringLiteral("janus")).toString();
      const quint64 remetente = quint64(ev.value(QStringLiteral("sender")).toInteger());
      if (tipo == QLatin1String("hangup") || tipo == QLatin1String("detached")) {
        // Runs on this thread without _m held. A callback that waits in mensagem for an event
        // would block the only thread able to deliver it.
        if (aoDesligar && remetente) aoDesligar(remetente);
        continue;
      }
      const QString tr = ev.value(QStringLiteral("transaction")).toString();
      if (tipo != QLatin1String("event") || tr.isEmpty()) continue;
      std::lock_guard g(_m);
      auto it = _eventos.find(tr);
      // Looking the slot up instead of creating it discards answers that arrive after their caller
      // gave up.
      if (it != _eventos.end()) it->second = ev;
    }
    // Several callers may be waiting, each for its own transaction, so all are woken to check.
    _cv.notify_all();
    // A 404 comes back at once, unlike an idle long poll, so it needs the pause too.
    if (status == 404 || status == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace sfu
