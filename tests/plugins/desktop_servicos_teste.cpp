// Notifications over a private session bus with a stand-in notification server, and the
// URL launcher's scheme rule.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "plugins/notifications/notificacoes_dbus.h"
#include "plugins/urllauncher/lancador_url_desktop.h"
#include "tests/support/qcoro_teste.h"

namespace {

// Covers two desktop services. For notifications, each test of the fixture starts its own bus
// daemon, with this object as the notification server on one connection and the code under test on
// another; Notify records what it was sent, and emitir() plays the user's click or the closing of
// a notification. The server lives on the test's thread, so its slots run while the test waits in
// the event loop. For links, URL handlers catch what would otherwise open in a real program.
class ServidorNotificacoes : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // One Notify call as received, except for the id of the notification to replace, which is not
  // kept. The field order matters, because Notify fills it by position.
  struct Pedido {
    QString app, icone, resumo, corpo;
    QStringList acoes;
    QVariantMap dicas;
    int expira = 0;
  };
  QList<Pedido> pedidos;
 public Q_SLOTS:
  uint Notify(const QString& app, uint, const QString& icone, const QString& resumo, const QString& corpo,
              const QStringList& acoes, const QVariantMap& dicas, int expira) {
    pedidos.append({app, icone, resumo, corpo, acoes, dicas, expira});
    // The list has already grown, so the first id is 41 and the second 42; the click test relies
    // on these numbers.
    return uint(40 + pedidos.size());
  }
};

class Barramento : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without forking the daemon stays our child, so TearDown() can kill it. The dir address lets
    // it choose the socket name, and it prints the resulting address on stdout.
    _daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1"),
                                                  QStringLiteral("--address=unix:dir=") + _dir.path()});
    ASSERT_TRUE(_daemon.waitForStarted());
    // The printed line is also the sign that there is an address to connect to; connecting earlier
    // would have nothing to go by.
    ASSERT_TRUE(teste::ate([&] { return _daemon.canReadLine(); }));
    _endereco = QString::fromUtf8(_daemon.readLine()).trimmed();
    auto servidor = QDBusConnection::connectToBus(_endereco, QStringLiteral("servidor"));
    ASSERT_TRUE(servidor.isConnected());
    ASSERT_TRUE(servidor.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(servidor.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &_servidor, QDBusConnection::ExportAllSlots));
  }
  void TearDown() override {
    // Qt keeps connections by name, and asking for an existing name returns the old connection.
    // Dropping both lets the next test reach its own daemon.
    QDBusConnection::disconnectFromBus(QStringLiteral("servidor"));
    QDBusConnection::disconnectFromBus(QStringLiteral("cliente"));
    _daemon.kill();
    _daemon.waitForFinished();
  }
  void emitir(const char* sinal, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                QStringLiteral("org.freedesktop.Notifications"), QLatin1String(sinal));
    m.setArguments(args);
    // Looks up the connection opened in SetUp(), the one that owns the service name, so the signal
    // comes from the notification server.
    QDBusConnection(QStringLiteral("servidor")).send(m);
  }
  QDBusConnection cliente() { return QDBusConnection::connectToBus(_endereco, QStringLiteral("cliente")); }

  QTemporaryDir _dir;
  QProcess _daemon;
  QString _endereco;
  ServidorNotificacoes _servidor;
};

// The first notification adds 1 per click and the second adds 10, so the final total shows which
// callback ran and how often.
TEST_F(Barramento, NotificaEscapandoOCorpoEClicaPelaAcaoPadrao) {
  plugins::NotificacoesDBus n(cliente());
  int cliques = 0;
  ASSERT_TRUE(teste::esperar(n.mostrar(QStringLiteral("Ana"), QStringLiteral("<a href='x'>oi</a> & tchau"), [&] { ++cliques; })));
  ASSERT_EQ(_servidor.pedidos.size(), 1);
  const auto& p = _servidor.pedidos[0];
  EXPECT_EQ(p.app, QStringLiteral("Ondrel"));
  EXPECT_EQ(p.resumo, QStringLiteral("Ana"));
  EXPECT_EQ(p.corpo, QStringLiteral("&lt;a href='x'&gt;oi&lt;/a&gt; &amp; tchau"));
  EXPECT_EQ(p.acoes.value(0), QStringLiteral("default"));
  EXPECT_EQ(p.dicas.value(QStringLiteral("suppress-sound")), QVariant(true));
  EXPECT_EQ(p.dicas.value(QStringLiteral("desktop-entry")), QVariant(QStringLiteral("ondrel")));

  ASSERT_TRUE(teste::esperar(n.mostrar(QStringLiteral("b"), QStringLiteral("c"), [&] { cliques += 10; })));
  // Notification 41 is still open, but this is not its default action, so it must not count.
  emitir("ActionInvoked", {uint(41), QStringLiteral("outra")});
  emitir("NotificationClosed", {uint(42), uint(2)});
  emitir("ActionInvoked", {uint(42), QStringLiteral("default")});  // closed: forgotten
  emitir("ActionInvoked", {uint(41), QStringLiteral("default")});
  // The signals arrive in the order they were sent, so when the valid click counts, the two that
  // must be ignored have already been handled.
  ASSERT_TRUE(teste::ate([&] { return cliques > 0; }));
  emitir("ActionInvoked", {uint(41), QStringLiteral("default")});  // once only
  // A condition that is never true turns this into a plain 200 ms wait, time enough for a wrong
  // second click to show up.
  teste::ate([] { return false; }, 200);
  EXPECT_EQ(cliques, 1);
}

TEST_F(Barramento, SemServidorResponderFalse) {
  // The daemon keeps running and only the name goes away, so the call fails for want of a service,
  // not of a bus.
  QDBusConnection(QStringLiteral("servidor")).unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  plugins::NotificacoesDBus n(cliente());
  EXPECT_FALSE(teste::esperar(n.mostrar(QStringLiteral("a"), QStringLiteral("b"), {})));
}

class Capturador : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> abertas;
 public Q_SLOTS:
  // Found by its name as a string through setUrlHandler, so it must remain a slot and keep this
  // name.
  void abrir(const QUrl& u) { abertas.append(u); }
};

TEST(LancadorUrl, SoWebEEmail) {
  Capturador c;
  // The refused schemes get a handler as well: a link let through by mistake is then counted here
  // instead of starting a program.
  for (const char* esquema : {"http", "https", "mailto", "file", "ondrel", "javascript", "ftp"})
    QDesktopServices::setUrlHandler(QLatin1String(esquema), &c, "abrir");
  plugins::LancadorUrlDesktop l;
  struct Caso {
    const char* url;
    bool abre;
  };
  // The cases also cover an upper-case scheme, which QUrl turns to lower case, and allowed schemes
  // with nothing to open: a web link without a host and a mail link without an address.
  for (const Caso& caso : {Caso{"https://ondrel.app/x?y=1", true}, Caso{"http://127.0.0.1:8080/", true},
                           Caso{"mailto:ana@example.com", true}, Caso{"HTTPS://ondrel.app", true},
                           Caso{"file:///etc/passwd", false}, Caso{"ondrel://auth/login", false},
                           Caso{"javascript:alert(1)", false}, Caso{"ftp://x.org/a", false}, Caso{"https:///sem-host", false},
                           Caso{"mailto:", false}, Caso{"", false}})
    EXPECT_EQ(l.abrir(QUrl(QString::fromUtf8(caso.url))), caso.abre) << caso.url;
  // Matches the four cases marked true, so a refused link that was opened anyway would show here.
  EXPECT_EQ(c.abertas.size(), 4);
  // Handlers are global to the process, and this receiver is about to be destroyed.
  for (const char* esquema : {"http", "https", "mailto", "file", "ondrel", "javascript", "ftp"})
    QDesktopServices::unsetUrlHandler(QLatin1String(esquema));
}

}  // namespace

#include "desktop_servicos_teste.moc"
