// The site's HTTP/1.1 layer on its own: keep-alive and pipelining, chunked bodies, limits, and
// handing an upgrade request's socket, unread, to a WebSocket server; connections served on the
// server's thread and on threads of their own.
#include <QHostAddress>
#include <QThread>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "site/http/servidor_http.h"
#include "tests/support/qcoro_teste.h"

namespace {

// Answers every request with its method, path and body; a fixed-size body limit.
struct Eco {
  // Sets the thread count and the limits before listening, so they hold from the first connection.
  // The limits are 1024 bytes for the head and 4096 for the body, and port 0 lets the system pick
  // a free port, which tests read from porta().
  explicit Eco(int fios) {
    servidor.definirFios(fios);
    servidor.definirLimites({1024, 4096});
    QString erro;
    EXPECT_TRUE(servidor.ouvir(QHostAddress::LocalHost, 0, &erro)) << erro.toStdString();
  }
  http::ServidorHttp servidor{[this](http::Pedido&& p, http::Responder r) {
    ++pedidos;
    r(http::Resposta{200, {{"Content-Type", "text/plain"}}, p.metodo + ' ' + p.caminho + ' ' + p.corpo});
  }};
  // Counts the requests that reach the handler. Tests use it to show that refused requests and
  // accepted upgrades do not get there.
  std::atomic<int> pedidos = 0;
};

// The parameter is the thread count passed to Eco.
class Http : public ::testing::TestWithParam<int> {};

// Sends raw bytes and collects what comes back until `fim` appears or the peer closes.
QByteArray conversar(quint16 porta, const QByteArray& envio, const QByteArray& fim = {}, bool* fechou = nullptr) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, porta);
  // With 0 threads the server runs on this same thread, so a blocking wait on the socket would
  // keep it from answering. All waiting goes through teste::ate for that reason.
  EXPECT_TRUE(teste::ate([&] { return s.state() == QAbstractSocket::ConnectedState; }));
  s.write(envio);
  QByteArray tudo;
  teste::ate([&] {
    tudo += s.readAll();
    // Without fim the only normal end is the peer closing, so callers leave it out just where they
    // expect a close.
    return (!fim.isEmpty() && tudo.contains(fim)) || s.state() == QAbstractSocket::UnconnectedState;
  });
  tudo += s.readAll();
  if (fechou) *fechou = s.state() == QAbstractSocket::UnconnectedState;
  return tudo;
}

TEST_P(Http, ManterAbertaEmOrdem) {
  Eco e(GetParam());
  // Two pipelined requests on one connection: both answered, in order, connection kept.
  bool fechou = true;
  // The body "um" runs straight into the next request line, so only Content-Length: 2 tells the
  // server where GET /b begins.
  const QByteArray r = conversar(e.servidor.porta(),
                                 "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\numGET /b HTTP/1.1\r\nHost: x\r\n\r\n",
                                 "GET /b ", &fechou);
  EXPECT_FALSE(fechou);
  EXPECT_LT(r.indexOf("POST /a um"), r.indexOf("GET /b "));
  // Needed beside the order check, because indexOf gives -1 for an absent answer and that would
  // still sort first.
  EXPECT_EQ(r.count("HTTP/1.1 200 OK"), 2);
  // Connection: close is honoured.
  conversar(e.servidor.porta(), "GET /c HTTP/1.1\r\nConnection: close\r\n\r\n", {}, &fechou);
  EXPECT_TRUE(fechou);
}

TEST_P(Http, CorposFragmentadosELimites) {
  Eco e(GetParam());
  // Chunks of 3 and 2 bytes make "abcde"; the extension ";x=1" after the second size must be
  // skipped, and the chunk of size 0 ends the body.
  QByteArray r = conversar(e.servidor.porta(),
                           "POST /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=1\r\nde\r\n0\r\n\r\n", "abcde");
  EXPECT_TRUE(r.contains("POST /f abcde")) << r.toStdString();
  // The promised two bytes are never sent, so this request stays incomplete and is not counted in
  // pedidos.
  r = conversar(e.servidor.porta(), "POST /g HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", "100 Continue");
  EXPECT_TRUE(r.startsWith("HTTP/1.1 100 Continue"));

  struct Caso {
    const char* nome;
    QByteArray envio;
    QByteArray status;
  };
  // A declared 5000 is over the limit of 4096 before any body arrives. The chunk size is
  // hexadecimal, so 2000 means 8192 bytes, and the 4200 sent are over the limit too.
  const QList<Caso> casos{
      {"declared body over the limit", "POST / HTTP/1.1\r\nContent-Length: 5000\r\n\r\n", "413"},
      {"chunked body over the limit", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2000\r\n" + QByteArray(4200, 'x') + "\r\n0\r\n\r\n", "413"},
      {"head over the limit", "GET /" + QByteArray(2000, 'a') + " HTTP/1.1\r\n\r\n", "431"},
      {"both framings", "POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", "400"},
      {"malformed length", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", "400"},
      {"malformed chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "400"},
      {"space before the colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", "400"},
      {"absolute target", "GET http://x/ HTTP/1.1\r\n\r\n", "400"},
      {"unknown version", "GET / HTTP/2.0\r\n\r\n", "505"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    bool fechou = false;
    r = conversar(e.servidor.porta(), c.envio, {}, &fechou);
    EXPECT_TRUE(r.startsWith("HTTP/1.1 " + c.status)) << r.left(80).toStdString();
    // After a refusal the server cannot tell where a next request would start, so it must close
    // and not keep the connection.
    EXPECT_TRUE(fechou);
  }
  EXPECT_EQ(e.pedidos, 1);  // only the chunked one was complete
}

TEST_P(Http, EntregaOSoqueteAoWebSocket) {
  Eco e(GetParam());
  // This server never listens; it gets its sockets only through handleConnection below.
  QWebSocketServer ws(QStringLiteral("teste"), QWebSocketServer::NonSecureMode);
  QList<QWebSocket*> abertos;
  QObject::connect(&ws, &QWebSocketServer::newConnection, [&] {
    while (QWebSocket* s = ws.nextPendingConnection()) {
      abertos << s;
      QObject::connect(s, &QWebSocket::textMessageReceived, s, [s](const QString& m) { s->sendTextMessage(QStringLiteral("eco:") + m); });
    }
  });
  e.servidor.aoElevar([&](const http::Pedido& p, QTcpSocket* s) {
    // Returning false leaves the socket with the HTTP server, and true means it was taken over.
    // The path is compared without the query, since the client below adds "?vsn=1.0.0".
    if (p.caminho != "/realtime/v1/websocket") return false;
    ws.handleConnection(s);
    return true;
  });

  QWebSocket cliente;
  QString recebido;
  QObject::connect(&cliente, &QWebSocket::textMessageReceived, [&](const QString& m) { recebido = m; });
  cliente.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/realtime/v1/websocket?vsn=1.0.0").arg(e.servidor.porta())));
  ASSERT_TRUE(teste::ate([&] { return cliente.state() == QAbstractSocket::ConnectedState; }));
  cliente.sendTextMessage(QStringLiteral("oi"));
  ASSERT_TRUE(teste::ate([&] { return !recebido.isEmpty(); }));
  EXPECT_EQ(recebido, QStringLiteral("eco:oi"));
  EXPECT_EQ(e.pedidos, 0);

  // An upgrade the handler declines is an ordinary request.
  const QByteArray r = conversar(e.servidor.porta(),
                                 "GET /outra HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "GET /outra");
  EXPECT_TRUE(r.contains("200 OK"));

  // Many handshakes at once, and one whose head comes in two pieces, all reach the handler.
  std::vector<std::unique_ptr<QWebSocket>> varios;
  std::atomic<int> ecos = 0;
  // VARIOS in the environment can raise the number for a heavier run. An unset or non-numeric
  // value reads as 0 and gives 24.
  const int kVarios = qEnvironmentVariableIntValue("VARIOS") > 0 ? qEnvironmentVariableIntValue("VARIOS") : 24;
  for (int i = 0; i < kVarios; ++i) {
    auto& c = varios.emplace_back(std::make_unique<QWebSocket>());
    QObject::connect(c.get(), &QWebSocket::connected, c.get(), [p = c.get()] { p->sendTextMessage(QStringLiteral("v")); });
    // Adds 1 only for the exact echo, so a wrong answer leaves the count short and the wait below
    // fails.
    QObject::connect(c.get(), &QWebSocket::textMessageReceived, c.get(), [&ecos](const QString& m) { ecos += m == QStringLiteral("eco:v"); });
    c->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/realtime/v1/websocket?vsn=1.0.0").arg(e.servidor.porta())));
  }
  QTcpSocket aos;
  aos.connectToHost(QHostAddress::LocalHost, e.servidor.porta());
  ASSERT_TRUE(teste::ate([&] { return aos.state() == QAbstractSocket::ConnectedState; }));
  aos.write("GET /realtime/v1/websocket HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n");
  aos.flush();
  // Gives the first half of the head time to arrive alone, before the rest is written.
  QThread::msleep(5);
  aos.write("Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  QByteArray resposta;
  EXPECT_TRUE(teste::ate([&] {
    resposta += aos.readAll();
    return resposta.contains("\r\n\r\n");
  }));
  EXPECT_TRUE(resposta.startsWith("HTTP/1.1 101")) << resposta.toStdString();
  EXPECT_TRUE(teste::ate([&] { return ecos == kVarios; })) << ecos;
  EXPECT_EQ(e.pedidos, 1);  // only the declined one
  cliente.close();
  // The accepted sockets are children of ws; deleting them here detaches them, so ws does not
  // delete them again.
  qDeleteAll(abertos);
}

// Every test runs twice: with 0, on the server's own thread, and with 2 connection threads.
INSTANTIATE_TEST_SUITE_P(Fios, Http, ::testing::Values(0, 2));

}  // namespace
