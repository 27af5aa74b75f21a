// The site under everything at once: 1 000 realtime clients on ten topics with broadcasts at
// 100/s, two sockets that never read, 200 sockets trickling request heads, and meanwhile a probe
// whose heartbeats and requests keep answering within 100 ms p99, the site's memory bounded.
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "tests/site/processo_site.h"
#include "tests/site/soquete_surdo.h"
#include "tests/support/qcoro_teste.h"

namespace {

constexpr int kClientes = 1000;
constexpr int kTopicos = 10;
constexpr int kBroadcastsPorSegundo = 100;
constexpr int kDuracaoMs = 8000;

QString juntar(const QString& topico) {
  return QStringLiteral(R"({"topic":"realtime:%1","event":"phx_join","payload":{"config":{"presence":{"enabled":false}}},"ref":"1","join_ref":"1"})")
      .arg(topico);
}

// A thread with clients of its own: they join, count what arrives, and are deleted there.
class FioDeClientes {
 public:
  FioDeClientes() {
    _dono.moveToThread(&_fio);
    _fio.start();
  }
  ~FioDeClientes() {
    QMetaObject::invokeMethod(&_dono, [this] { qDeleteAll(_dono.children()); }, Qt::BlockingQueuedConnection);
    _fio.quit();
    _fio.wait();
  }
  void abrir(const QUrl& url, const QString& topico, std::atomic<int>* prontos, std::atomic<int>* recebidos) {
    QMetaObject::invokeMethod(&_dono, [this, url, topico, prontos, recebidos] {
      auto* w = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, &_dono);
      QObject::connect(w, &QWebSocket::connected, w, [w, topico] { w->sendTextMessage(juntar(topico)); });
      QObject::connect(w, &QWebSocket::textMessageReceived, w, [prontos, recebidos](const QString& t) {
        if (t.contains(QStringLiteral("\"phx_reply\"")))
          ++*prontos;
        else if (t.contains(QStringLiteral("\"broadcast\"")))
          ++*recebidos;
      });
      w->open(url);
    });
  }

 private:
  QThread _fio;
  QObject _dono;
};

// The probe's socket on a thread of its own, so the test's other work does not delay reading
// its answers: a heartbeat every 50 ms, each timed until its reply.
class Sonda {
 public:
  explicit Sonda(const QUrl& url) {
    _dono.moveToThread(&_fio);
    _fio.start();
    QMetaObject::invokeMethod(&_dono, [this, url] {
      _ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, &_dono);
      auto* batida = new QTimer(&_dono);
      QObject::connect(_ws, &QWebSocket::connected, _ws, [this, batida] {
        _ws->sendTextMessage(juntar(QStringLiteral("sonda")));
        batida->start(50);
      });
      QObject::connect(_ws, &QWebSocket::textMessageReceived, _ws, [this](const QString& t) {
        if (_enviadaEm >= 0 && t.contains(QStringLiteral("\"phoenix\""))) {
          _ms.push_back(double(_relogio.nsecsElapsed() - _enviadaEm) / 1e6);
          _enviadaEm = -1;
        }
      });
      QObject::connect(batida, &QTimer::timeout, _ws, [this] {
        if (_enviadaEm >= 0 || !_medir) return;
        _enviadaEm = _relogio.nsecsElapsed();
        _ws->sendTextMessage(QStringLiteral(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"b%1"})").arg(++_ref));
      });
      _relogio.start();
      _ws->open(url);
    });
  }
  ~Sonda() {
    QMetaObject::invokeMethod(&_dono, [this] { qDeleteAll(_dono.children()); }, Qt::BlockingQueuedConnection);
    _fio.quit();
    _fio.wait();
  }
  void medir(bool sim) {
    QMetaObject::invokeMethod(&_dono, [this, sim] { _medir = sim; }, Qt::BlockingQueuedConnection);
  }
  std::vector<double> tempos() {
    std::vector<double> r;
    QMetaObject::invokeMethod(&_dono, [&] { r = _ms; }, Qt::BlockingQueuedConnection);
    return r;
  }

 private:
  QThread _fio;
  QObject _dono;
  QWebSocket* _ws = nullptr;
  QElapsedTimer _relogio;
  qint64 _enviadaEm = -1;
  int _ref = 0;
  bool _medir = false;
  std::vector<double> _ms;
};

double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(0.99 * double(v.size())))];
}

TEST(Carga, SondaRespondeSobTudoAoMesmoTempo) {
  QTemporaryDir dir;
  teste::ProcessoSite site;
  ASSERT_TRUE(site.iniciar(dir.path(), {QStringLiteral("--rapido"), QStringLiteral("--limite"), QStringLiteral("broadcastsPorSegundo=0"),
                                        QStringLiteral("--limite"), QStringLiteral("prazoCabecaMs=1500")}))
      << site.saida().toStdString();
  const quint16 porta = quint16(QUrl(site.origem()).port());
  const QUrl url(QStringLiteral("%1/realtime/v1/websocket?apikey=%2&vsn=1.0.0")
                     .arg(site.origem().replace(QStringLiteral("http:"), QStringLiteral("ws:")), QString::fromLatin1(site.anon())));
  const qint64 antes = site.residenteKb();

  std::atomic<int> prontos{0}, recebidos{0};
  std::vector<std::unique_ptr<FioDeClientes>> fios;
  for (int i = 0; i < 4; ++i) fios.push_back(std::make_unique<FioDeClientes>());
  // In steps: a client address has 256 connections while their handshakes are in flight.
  for (int i = 0; i < kClientes; ++i) {
    fios[size_t(i) % fios.size()]->abrir(url, QStringLiteral("carga:%1").arg(i % kTopicos), &prontos, &recebidos);
    if ((i + 1) % 100 == 0) ASSERT_TRUE(teste::ate([&] { return prontos == i + 1; }, 30000)) << prontos;
  }

  // Two sockets on the busiest topic that never read a byte.
  std::vector<std::unique_ptr<QTcpSocket>> surdos;
  for (int i = 0; i < 2; ++i) {
    surdos.push_back(teste::soqueteSurdo(porta, site.anon(), juntar(QStringLiteral("carga:0")).toLatin1()));
    ASSERT_TRUE(surdos.back()) << "the site upgrades a socket that will not read";
  }
  ASSERT_TRUE(teste::ate([&] { return prontos == kClientes; }, 60000)) << prontos;

  // One sender per topic; topic 0 carries large frames, for the sockets that do not read.
  std::vector<std::unique_ptr<QWebSocket>> emissores;
  for (int t = 0; t < kTopicos; ++t) {
    auto w = std::make_unique<QWebSocket>();
    w->open(url);
    ASSERT_TRUE(teste::ate([&] { return w->state() == QAbstractSocket::ConnectedState; }));
    w->sendTextMessage(juntar(QStringLiteral("carga:%1").arg(t)));
    emissores.push_back(std::move(w));
  }
  // 200 heads trickling a byte at a time from another address.
  std::vector<std::unique_ptr<QTcpSocket>> lentas;
  for (int i = 0; i < 200; ++i) {
    auto s = std::make_unique<QTcpSocket>();
    s->bind(QHostAddress(QStringLiteral("127.0.0.2")));
    s->connectToHost(QHostAddress::LocalHost, porta);
    lentas.push_back(std::move(s));
  }
  // The probe: its own socket on a quiet topic, and HTTP.
  Sonda sonda(url);
  std::vector<double> pedidos;
  QTest::qWait(300);
  sonda.medir(true);

  const QString pequeno = QString(200, QLatin1Char('p')), grande = QString(20000, QLatin1Char('g'));
  qint64 picoKb = 0;
  int enviados = 0;
  QElapsedTimer t;
  t.start();
  qint64 proximoPedido = 0, proximoGotejo = 0;
  while (t.elapsed() < kDuracaoMs) {
    const qint64 agora = t.elapsed();
    // Broadcasts at their rate, round the topics.
    for (; enviados < agora * kBroadcastsPorSegundo / 1000; ++enviados) {
      const int topico = enviados % kTopicos;
      emissores[size_t(topico)]->sendTextMessage(
          QStringLiteral(R"({"topic":"realtime:carga:%1","event":"broadcast","payload":{"type":"broadcast","event":"m","payload":{"x":"%2"}},"ref":null})")
              .arg(topico)
              .arg(topico == 0 ? grande : pequeno));
    }
    if (agora >= proximoGotejo) {
      for (auto& s : lentas)
        if (s->state() == QAbstractSocket::ConnectedState) s->write("G");
      proximoGotejo = agora + 250;
    }
    if (agora >= proximoPedido) {
      QElapsedTimer p;
      p.start();
      EXPECT_EQ(site.http("GET", "/auth/v1/health"), 200) << "after " << agora << " ms";
      pedidos.push_back(double(p.nsecsElapsed()) / 1e6);
      proximoPedido = agora + 100;
      picoKb = std::max(picoKb, site.residenteKb());
    }
    QTest::qWait(5);
  }
  sonda.medir(false);
  const std::vector<double> batidas = sonda.tempos();
  const int esperados = enviados * (kClientes / kTopicos);
  EXPECT_TRUE(teste::ate([&] { return recebidos >= esperados; }, 20000)) << recebidos << " of " << esperados;

  EXPECT_GT(batidas.size(), size_t(kDuracaoMs / 100));
  EXPECT_LT(p99(batidas), 100.0) << batidas.size() << " heartbeats";
  EXPECT_LT(p99(pedidos), 100.0) << pedidos.size() << " requests";
  // 1 000 sockets and what waits for the two that do not read (4 MiB each at most).
  EXPECT_LT(picoKb - antes, 100 * 1024) << "before " << antes << " KiB, peak " << picoKb << " KiB";
  std::printf("carga: heartbeat p99 %.1f ms (%zu), request p99 %.1f ms (%zu), broadcasts %d, peak +%lld KiB\n", p99(batidas),
              batidas.size(), p99(pedidos), pedidos.size(), enviados, (long long)(picoKb - antes));
  fios.clear();
}

}  // namespace
