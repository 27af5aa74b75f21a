// The site's bounds on shared resources: realtime channels per socket and broadcasts per second,
// open HTTP connections, and the anonymous client-event budget per client address.
#include <QJsonArray>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>

#include "tests/site/processo_site.h"
#include "tests/site/soquete_surdo.h"
#include "tests/site/soquete_realtime.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

namespace {

using teste::SoqueteRealtime;

TEST(Limites, Realtime) {
  auto& site = teste::SiteDeTeste::i();
  SoqueteRealtime a(site), b(site);
  for (const char* t : {"limite:1", "limite:2", "limite:3"})
    EXPECT_EQ(a.esperar(a.entrar(QLatin1String(t))).value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
  const QJsonObject recusa = a.esperar(a.entrar(QStringLiteral("limite:4")));
  EXPECT_EQ(recusa.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
  EXPECT_EQ(SoqueteRealtime::motivo(recusa), QStringLiteral("ChannelRateLimitReached: Too many channels"));
  // Joining a topic held already replaces that channel: no new one is counted.
  EXPECT_EQ(a.esperar(a.entrar(QStringLiteral("limite:3"))).value(QStringLiteral("status")).toString(), QStringLiteral("ok"));

  // Eight broadcasts at once against five a second: three refused, and only on that socket.
  QStringList refs;
  for (int i = 0; i < 8; ++i)
    refs << a.enviar(QStringLiteral("limite:1"), QStringLiteral("broadcast"),
                     {{QStringLiteral("type"), QStringLiteral("broadcast")}, {QStringLiteral("event"), QStringLiteral("x")}, {QStringLiteral("payload"), QJsonObject{}}});
  int aceitos = 0, recusados = 0;
  for (const QString& r : refs) {
    const QJsonObject p = a.esperar(r);
    if (p.value(QStringLiteral("status")).toString() == QStringLiteral("ok")) ++aceitos;
    else if (SoqueteRealtime::motivo(p) == QStringLiteral("MessagePerSecondRateLimitReached: Too many messages per second")) ++recusados;
  }
  EXPECT_EQ(aceitos, 5);
  EXPECT_EQ(recusados, 3);
  EXPECT_EQ(b.esperar(b.entrar(QStringLiteral("limite:1"))).value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
  const QString r = b.enviar(QStringLiteral("limite:1"), QStringLiteral("broadcast"),
                             {{QStringLiteral("type"), QStringLiteral("broadcast")}, {QStringLiteral("event"), QStringLiteral("x")}, {QStringLiteral("payload"), QJsonObject{}}});
  EXPECT_EQ(b.esperar(r).value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
}

// A request from a given loopback address; the body of the answer.
QByteArray deEndereco(const QString& local, const QString& origem, const QByteArray& pedido) {
  QTcpSocket s;
  EXPECT_TRUE(s.bind(QHostAddress(local)));
  s.connectToHost(QStringLiteral("127.0.0.1"), quint16(QUrl(origem).port()));
  EXPECT_TRUE(s.waitForConnected(5000));
  s.write(pedido);
  QByteArray r;
  while (!r.contains("\r\n\r\n") || !r.endsWith("\"")) {
    if (!s.waitForReadyRead(5000)) break;
    r += s.readAll();
  }
  return r.mid(r.indexOf("\r\n\r\n") + 4);
}

TEST(Limites, EventosAnonimosPorEndereco) {
  auto& site = teste::SiteDeTeste::i();
  // The site tells the database who is asking.
  site.sqlAdmin(QStringLiteral("create function public.teste_cliente() returns text language sql stable"
                               " as $$ select current_setting('request.cliente', true) $$"));
  const QByteArray rpc = "POST /rest/v1/rpc/teste_cliente HTTP/1.1\r\nHost: x\r\napikey: " + site.anonKey() +
                         "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  EXPECT_EQ(deEndereco(QStringLiteral("127.0.0.2"), site.origem(), rpc), "\"127.0.0.2\"");
  EXPECT_EQ(deEndereco(QStringLiteral("127.0.0.1"), site.origem(), rpc), "\"127.0.0.1\"");

  site.sqlAdmin(QStringLiteral("insert into ondrel_site.configuracao (chave, valor) values ('eventos_anonimos_por_minuto', '3')"
                               " on conflict (chave) do update set valor = excluded.valor"));
  auto aceito = [&](const QString& endereco) {
    const QJsonArray r = site.sqlAdmin(
        QStringLiteral("select ondrel_site_teste_registrar('%1') as ok").arg(endereco));
    return r.at(0).toObject().value(QStringLiteral("ok")).toString() == QStringLiteral("t");
  };
  site.sqlAdmin(QStringLiteral(
      "create function ondrel_site_teste_registrar(p_endereco text) returns boolean language plpgsql as $$"
      " begin"
      "   perform set_config('request.cliente', p_endereco, true);"
      "   set local role anon;"
      "   insert into public.eventos_cliente (nivel, mensagem) values ('info', 'x');"
      "   reset role;"
      "   return true;"
      " exception when sqlstate 'PT429' then return false;"
      " end $$"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(aceito(QStringLiteral("198.51.100.1")));
  EXPECT_FALSE(aceito(QStringLiteral("198.51.100.1")));
  // Another sender still has its own budget.
  EXPECT_TRUE(aceito(QStringLiteral("198.51.100.2")));
}

TEST(Limites, ConexoesHttp) {
  QTemporaryDir dir;
  teste::ProcessoSite site;
  ASSERT_TRUE(site.iniciar(dir.path(), {QStringLiteral("--rapido"), QStringLiteral("--limite"), QStringLiteral("conexoesHttp=3")}))
      << site.saida().toStdString();
  EXPECT_EQ(site.http("GET", "/auth/v1/health"), 200);  // the first of three
  std::vector<std::unique_ptr<QTcpSocket>> abertas;
  auto abrir = [&] {
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QStringLiteral("127.0.0.1"), quint16(QUrl(site.origem()).port()));
    EXPECT_TRUE(s->waitForConnected(5000));
    abertas.push_back(std::move(s));
    return abertas.back().get();
  };
  abrir();
  abrir();
  QTcpSocket* demais = abrir();
  ASSERT_TRUE(demais->waitForReadyRead(5000));
  const QByteArray r = demais->readAll();
  EXPECT_TRUE(r.startsWith("HTTP/1.1 503 ")) << r.toStdString();
  EXPECT_TRUE(r.contains("Too many connections"));
  // One closed, room for one more (once the site has seen the close).
  abertas.front()->disconnectFromHost();
  abertas.erase(abertas.begin());
  abertas.pop_back();
  QByteArray resposta;
  for (int i = 0; i < 50 && !resposta.startsWith("HTTP/1.1 200 "); ++i) {
    if (i > 0) abertas.pop_back();
    QTcpSocket* nova = abrir();
    nova->write("GET /auth/v1/health HTTP/1.1\r\nHost: x\r\n\r\n");
    resposta = nova->waitForReadyRead(5000) ? nova->readAll() : QByteArray();
    if (!resposta.startsWith("HTTP/1.1 200 ")) nova->waitForDisconnected(1000);
  }
  EXPECT_TRUE(resposta.startsWith("HTTP/1.1 200 ")) << resposta.toStdString();
}

// Sockets that trickle a head a byte at a time, all from one address, neither keep their place
// past the head's deadline nor take the places of other clients.
TEST(Limites, CabecasLentasNaoTrancamOSite) {
  QTemporaryDir dir;
  teste::ProcessoSite site;
  ASSERT_TRUE(site.iniciar(dir.path(), {QStringLiteral("--rapido"), QStringLiteral("--limite"), QStringLiteral("conexoesHttp=100"),
                                        QStringLiteral("--limite"), QStringLiteral("conexoesPorEndereco=50"),
                                        QStringLiteral("--limite"), QStringLiteral("prazoCabecaMs=1500")}))
      << site.saida().toStdString();
  const quint16 porta = quint16(QUrl(site.origem()).port());
  std::vector<std::unique_ptr<QTcpSocket>> lentas;
  for (int i = 0; i < 200; ++i) {
    auto s = std::make_unique<QTcpSocket>();
    // Another loopback address as the source: the attacker is not the probe's address.
    s->bind(QHostAddress(QStringLiteral("127.0.0.2")));
    s->connectToHost(QHostAddress::LocalHost, porta);
    lentas.push_back(std::move(s));
  }
  for (auto& s : lentas) s->waitForConnected(5000);
  QElapsedTimer t;
  t.start();
  int pingos = 0;
  // A byte a quarter second for 3 s, while the probe asks.
  while (t.elapsed() < 3000) {
    for (auto& s : lentas)
      if (s->state() == QAbstractSocket::ConnectedState) s->write("G");
    for (auto& s : lentas) s->flush();
    EXPECT_EQ(site.http("GET", "/auth/v1/health"), 200) << "after " << t.elapsed() << " ms";
    ++pingos;
    QTest::qWait(250);
  }
  EXPECT_GT(pingos, 5);
  // Past the deadline each trickling socket got 408 or a refusal, and was closed.
  int fechadas = 0;
  for (auto& s : lentas) {
    s->waitForReadyRead(100);
    const QByteArray r = s->readAll();
    if (s->state() != QAbstractSocket::ConnectedState || r.startsWith("HTTP/1.1 408 ") || r.startsWith("HTTP/1.1 503 ")) ++fechadas;
  }
  EXPECT_EQ(fechadas, 200);
}

// Sockets that join a public topic and then never read: what the site keeps for them is bounded,
// they are dropped, and everyone else on the topic still gets every frame.
TEST(Limites, ConsumidorLentoEDescartado) {
  QTemporaryDir dir;
  teste::ProcessoSite site;
  ASSERT_TRUE(site.iniciar(dir.path(), {QStringLiteral("--rapido")})) << site.saida().toStdString();
  const quint16 porta = quint16(QUrl(site.origem()).port());
  const QByteArray juntar = R"({"topic":"realtime:lento","event":"phx_join","payload":{"config":{}},"ref":"1","join_ref":"1"})";
  std::vector<std::unique_ptr<QTcpSocket>> lentos;
  for (int i = 0; i < 2; ++i) {
    lentos.push_back(teste::soqueteSurdo(porta, site.anon(), juntar));
    ASSERT_TRUE(lentos.back()) << "the site upgrades a socket that will not read";
  }
  QWebSocket ouvinte, emissor;
  int recebidos = 0;
  QObject::connect(&ouvinte, &QWebSocket::textMessageReceived, [&](const QString& t) {
    if (t.contains(QStringLiteral("\"event\":\"grande\""))) ++recebidos;
  });
  const QString url = QStringLiteral("%1/realtime/v1/websocket?apikey=%2&vsn=1.0.0")
                          .arg(site.origem().replace(QStringLiteral("http:"), QStringLiteral("ws:")), QString::fromLatin1(site.anon()));
  for (QWebSocket* w : {&ouvinte, &emissor}) {
    w->open(QUrl(url));
    teste::ate([&] { return w->state() == QAbstractSocket::ConnectedState; });
    w->sendTextMessage(QString::fromLatin1(juntar));
  }
  QTest::qWait(300);
  const qint64 antes = site.residenteKb();
  const QString carga(400 * 1024, QLatin1Char('x'));
  for (int i = 0; i < 80; ++i) {
    emissor.sendTextMessage(QStringLiteral(R"({"topic":"realtime:lento","event":"broadcast","payload":{"type":"broadcast","event":"grande","payload":{"x":"%1"}},"ref":"%2"})")
                                .arg(carga).arg(i + 2));
    QTest::qWait(15);  // within the socket's broadcast budget
  }
  teste::ate([&] { return recebidos == 80; }, 20000);
  EXPECT_EQ(recebidos, 80);
  // 2 × 80 × 400 KB would wait for the two sockets without a bound.
  EXPECT_LT(site.residenteKb() - antes, 40 * 1024) << "before " << antes << " KiB";
  teste::ate([&] { return site.saidaAgora().count("dropping a slow consumer") == 2; }, 5000);
  EXPECT_EQ(site.saidaAgora().count("dropping a slow consumer"), 2) << site.saidaAgora().right(2000).toStdString();
}


TEST(Limites, MemoriaVoltaDepoisDeUmaTempestadeDeSoquetes) {
  QTemporaryDir dir;
  teste::ProcessoSite site;
  ASSERT_TRUE(site.iniciar(dir.path(), {QStringLiteral("--rapido"), QStringLiteral("--limite"), QStringLiteral("conexoesPorEndereco=0"),
                                        QStringLiteral("--limite"), QStringLiteral("conexoesHttp=0")}))
      << site.saida().toStdString();
  const QString url = QStringLiteral("%1/realtime/v1/websocket?apikey=%2&vsn=1.0.0")
                          .arg(site.origem().replace(QStringLiteral("http:"), QStringLiteral("ws:")), QString::fromLatin1(site.anon()));
  const qint64 antes = site.residenteKb();
  // Each socket joins a channel with presence, as a room's peer does, and all go at once.
  constexpr int kSoquetes = 1500;
  std::vector<std::unique_ptr<QWebSocket>> ws;
  int respostas = 0;
  for (int i = 0; i < kSoquetes; ++i) {
    auto w = std::make_unique<QWebSocket>();
    QWebSocket* p = w.get();
    QObject::connect(p, &QWebSocket::connected, [p, i] {
      p->sendTextMessage(QStringLiteral(R"({"topic":"realtime:t:%1","event":"phx_join","payload":{"config":{"presence":{"key":"k%2"}}},"ref":"1","join_ref":"1"})")
                             .arg(i % 50).arg(i));
    });
    QObject::connect(p, &QWebSocket::textMessageReceived, [&respostas](const QString& t) {
      if (t.contains(QStringLiteral("phx_reply"))) ++respostas;
    });
    w->open(QUrl(url));
    ws.push_back(std::move(w));
  }
  ASSERT_TRUE(teste::ate([&] { return respostas == kSoquetes; }, 60000)) << respostas;
  const qint64 noPico = site.residenteKb();
  ws.clear();
  // What the sockets used is given back soon after they are gone, not kept by the allocator.
  EXPECT_TRUE(teste::ate([&] { return site.residenteKb() - antes < 25 * 1024; }, 15000))
      << "before " << antes << " KiB, at the peak " << noPico << " KiB, after " << site.residenteKb() << " KiB";
}

}  // namespace

// The budgets under test, small enough to reach.
static const bool g_configurado = [] {
  teste::SiteDeTeste::configurar({QStringLiteral("--limite"), QStringLiteral("canaisPorSocket=3"), QStringLiteral("--limite"),
                                  QStringLiteral("broadcastsPorSegundo=5")});
  return true;
}();
