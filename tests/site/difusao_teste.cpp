// A broadcast to a crowd is written to its sockets by several threads at once: every subscriber
// still gets every frame whole and in the sender's order, also when a socket cannot take a
// frame at once and the rest waits in its own buffer.
#include <QHostAddress>
#include <QJsonArray>
#include <QTcpSocket>
#include <QWebSocket>

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

namespace {

QString texto(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QJsonObject quadro(const QString& evento, const QJsonObject& payload, const QString& ref) {
  return {{QStringLiteral("topic"), QStringLiteral("realtime:multidao")},
          {QStringLiteral("event"), evento},
          {QStringLiteral("payload"), payload},
          {QStringLiteral("ref"), ref},
          {QStringLiteral("join_ref"), QStringLiteral("1")}};
}

// A subscriber that stops reading: the service's writes to it fill up and wait in its buffer.
// Speaks WebSocket over a bare socket so its reading can be held back.
class OuvinteLento {
 public:
  explicit OuvinteLento(const QUrl& url, const QString& entrada) {
    s.connectToHost(QHostAddress::LocalHost, quint16(url.port()));
    EXPECT_TRUE(s.waitForConnected(5000));
    s.write("GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    EXPECT_TRUE(teste::ate([&] { return s.peek(4096).contains("\r\n\r\n"); }));
    const QByteArray cab = s.read(s.peek(4096).indexOf("\r\n\r\n") + 4);
    EXPECT_TRUE(cab.startsWith("HTTP/1.1 101")) << cab.toStdString();
    enviar(entrada);
    s.setReadBufferSize(4096);
  }
  // Its join's answer is waiting in the socket (peeked, not read): the service has it joined.
  bool respondido() {
    return teste::ate([&] {
      if (s.bytesAvailable() == 0) s.waitForReadyRead(20);
      return s.bytesAvailable() > 0;
    });
  }
  void enviar(const QString& texto) {
    // A client's frames are masked; a zero mask leaves the bytes as they are.
    const QByteArray dados = texto.toUtf8();
    QByteArray q("\x81", 1);
    if (dados.size() < 126) {
      q += char(0x80 | dados.size());
    } else {
      q += char(0x80 | 126);
      q += char(dados.size() >> 8);
      q += char(dados.size() & 0xff);
    }
    q += QByteArray(4, '\0');
    s.write(q + dados);
  }
  // Reads until `quantos` broadcasts came: the text of every frame.
  QStringList ler(int quantos) {
    QStringList r;
    QByteArray b;
    teste::ate(
        [&] {
          b += s.readAll();
          for (;;) {
            if (b.size() < 2) break;
            qsizetype n = quint8(b[1]) & 0x7f, cab = 2;
            if (n == 126) {
              if (b.size() < 4) break;
              n = (qsizetype(quint8(b[2])) << 8) | quint8(b[3]);
              cab = 4;
            } else if (n == 127) {
              if (b.size() < 10) break;
              n = 0;
              for (int i = 2; i < 10; ++i) n = (n << 8) | quint8(b[i]);
              cab = 10;
            }
            if (b.size() < cab + n) break;
            r << QString::fromUtf8(b.mid(cab, n));
            b.remove(0, cab + n);
          }
          return r.filter(QStringLiteral("\"event\":\"broadcast\"")).size() >= quantos;
        },
        20000);
    return r;
  }
  QTcpSocket s;
};

struct Ouvinte {
  QWebSocket ws;
  bool entrou = false;
  QList<int> recebidos;  // the "n" of each broadcast, in arrival order
  int invalidos = 0;
};

TEST(Difusao, MuitosSoquetesEmOrdem) {
  teste::SiteDeTeste::configurar({QStringLiteral("--limite"), QStringLiteral("broadcastsPorSegundo=0")});
  auto& site = teste::SiteDeTeste::i();
  const QUrl url(QStringLiteral("%1/realtime/v1/websocket?apikey=%2&vsn=1.0.0")
                     .arg(QString(site.origem()).replace(QStringLiteral("http:"), QStringLiteral("ws:")),
                          QString::fromLatin1(site.anonKey())));
  const QJsonObject entrada{{QStringLiteral("config"),
                             QJsonObject{{QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("self"), false}}}}}};
  constexpr int kOuvintes = 40, kMensagens = 20;
  std::vector<std::unique_ptr<Ouvinte>> ouvintes;
  for (int i = 0; i < kOuvintes; ++i) {
    auto& o = ouvintes.emplace_back(std::make_unique<Ouvinte>());
    Ouvinte* p = o.get();
    QObject::connect(&p->ws, &QWebSocket::connected, &p->ws,
                     [p, entrada] { p->ws.sendTextMessage(texto(quadro(QStringLiteral("phx_join"), entrada, QStringLiteral("1")))); });
    QObject::connect(&p->ws, &QWebSocket::textMessageReceived, &p->ws, [p](const QString& t) {
      const QJsonDocument d = QJsonDocument::fromJson(t.toUtf8());
      if (!d.isObject()) return void(++p->invalidos);
      const QJsonObject q = d.object();
      const QString evento = q.value(QStringLiteral("event")).toString();
      if (evento == QStringLiteral("phx_reply") && q.value(QStringLiteral("ref")).toString() == QStringLiteral("1"))
        p->entrou = true;
      else if (evento == QStringLiteral("broadcast"))
        p->recebidos << q.value(QStringLiteral("payload")).toObject().value(QStringLiteral("payload")).toObject().value(QStringLiteral("n")).toInt();
    });
    p->ws.open(url);
  }
  ASSERT_TRUE(teste::ate([&] {
    for (const auto& o : ouvintes)
      if (!o->entrou) return false;
    return true;
  }));
  OuvinteLento lento(url, texto(quadro(QStringLiteral("phx_join"), entrada, QStringLiteral("1"))));
  ASSERT_TRUE(lento.respondido());  // joined before the broadcasts start

  // The last listener sends; the big payload makes frames that do not always fit at once.
  Ouvinte& remetente = *ouvintes.back();
  const QString recheio(300000, QLatin1Char('x'));
  for (int n = 0; n < kMensagens; ++n)
    remetente.ws.sendTextMessage(texto(quadro(
        QStringLiteral("broadcast"),
        {{QStringLiteral("type"), QStringLiteral("broadcast")},
         {QStringLiteral("event"), QStringLiteral("m")},
         {QStringLiteral("payload"), QJsonObject{{QStringLiteral("n"), n}, {QStringLiteral("recheio"), recheio}}}},
        QString::number(n + 2))));
  QList<int> esperado;
  for (int n = 0; n < kMensagens; ++n) esperado << n;
  EXPECT_TRUE(teste::ate([&] {
    for (int i = 0; i + 1 < kOuvintes; ++i)
      if (ouvintes[size_t(i)]->recebidos.size() < kMensagens) return false;
    return true;
  }));
  for (int i = 0; i + 1 < kOuvintes; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ouvintes[size_t(i)]->recebidos, esperado);
    EXPECT_EQ(ouvintes[size_t(i)]->invalidos, 0);
  }
  EXPECT_TRUE(remetente.recebidos.isEmpty());  // self: false

  // The held-back one: after its join, every broadcast, whole and in order.
  const QStringList lidos = lento.ler(kMensagens);
  QList<int> doLento;
  for (const QString& t : lidos) {
    const QJsonObject q = QJsonDocument::fromJson(t.toUtf8()).object();
    if (q.value(QStringLiteral("event")).toString() == QStringLiteral("broadcast"))
      doLento << q.value(QStringLiteral("payload")).toObject().value(QStringLiteral("payload")).toObject().value(QStringLiteral("n")).toInt(-1);
  }
  ASSERT_FALSE(lidos.isEmpty());
  EXPECT_EQ(QJsonDocument::fromJson(lidos[0].toUtf8()).object().value(QStringLiteral("event")).toString(), QStringLiteral("phx_reply"));
  EXPECT_EQ(doLento, esperado);
}

// A sender whose socket is reset right after its broadcast: writing the broadcast back to it
// (self) fails and closes it while the broadcast is still being handled. The service goes on.
TEST(Difusao, RemetenteQueCaiDuranteODifundir) {
  auto& site = teste::SiteDeTeste::i();
  const QUrl url(QStringLiteral("%1/realtime/v1/websocket?apikey=%2&vsn=1.0.0")
                     .arg(QString(site.origem()).replace(QStringLiteral("http:"), QStringLiteral("ws:")),
                          QString::fromLatin1(site.anonKey())));
  const QJsonObject entrada{{QStringLiteral("config"),
                             QJsonObject{{QStringLiteral("broadcast"),
                                          QJsonObject{{QStringLiteral("self"), true}, {QStringLiteral("ack"), true}}}}}};
  const QString recheio(20000, QLatin1Char('x'));
  for (int vez = 0; vez < 20; ++vez) {
    SCOPED_TRACE(vez);
    auto r = std::make_unique<OuvinteLento>(url, texto(quadro(QStringLiteral("phx_join"), entrada, QStringLiteral("1"))));
    ASSERT_TRUE(teste::ate([&] { return r->s.peek(4096).contains("phx_reply"); }));
    r->enviar(texto(quadro(QStringLiteral("broadcast"),
                           {{QStringLiteral("type"), QStringLiteral("broadcast")},
                            {QStringLiteral("event"), QStringLiteral("m")},
                            {QStringLiteral("payload"), QJsonObject{{QStringLiteral("recheio"), recheio}}}},
                           QStringLiteral("2"))));
    r->s.flush();
    // A reset, not a close: the service's next write to it fails at once.
    const linger l{1, 0};
    ::setsockopt(int(r->s.socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    r->s.abort();
    r.reset();
  }
  // Still serving: a new subscriber joins and hears its own broadcast.
  OuvinteLento depois(url, texto(quadro(QStringLiteral("phx_join"), entrada, QStringLiteral("1"))));
  depois.enviar(texto(quadro(QStringLiteral("broadcast"),
                             {{QStringLiteral("type"), QStringLiteral("broadcast")},
                              {QStringLiteral("event"), QStringLiteral("m")},
                              {QStringLiteral("payload"), QJsonObject{{QStringLiteral("n"), 1}}}},
                             QStringLiteral("2"))));
  EXPECT_EQ(depois.ler(1).filter(QStringLiteral("\"event\":\"broadcast\"")).size(), 1);
}

}  // namespace
