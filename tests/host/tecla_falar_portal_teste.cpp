// Push-to-talk and the global hotkeys through the GlobalShortcuts portal: a stand-in portal on
// a private bus.
#include "host/tecla_falar_portal.h"
#include "plugins/hotkeys/atalhos_portal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTest>
#include <atomic>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/support/barramento_sessao.h"
#include "tests/support/qcoro_teste.h"

// Outside any unnamed namespace: QtDBus matches slots by the parameter's type name.
struct AtalhoPedido {
  QString id;
  QVariantMap opcoes;
};

// Needed for the type to travel inside a QVariant and to be registered with QtDBus in SetUp().
Q_DECLARE_METATYPE(AtalhoPedido)

static QDBusArgument& operator<<(QDBusArgument& a, const AtalhoPedido& s) {
  // The structure markers and the field order give the D-Bus signature (sa{sv}). The reading
  // operator below must use the same order.
  a.beginStructure();
  a << s.id << s.opcoes;
  a.endStructure();
  return a;
}
static const QDBusArgument& operator>>(const QDBusArgument& a, AtalhoPedido& s) {
  a.beginStructure();
  a >> s.id >> s.opcoes;
  a.endStructure();
  return a;
}


namespace {

// Answers the portal's calls on its own thread while the test steers and inspects it from another.
// A client calls CreateSession, waits for the Response signal, then calls BindShortcuts and waits
// again; after that emitir() can play key presses.
class PortalAtalhos : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
  Q_PROPERTY(uint version READ version)
 public:
  explicit PortalAtalhos(QDBusConnection c) : _c(std::move(c)) {}
  uint version() const { return 1; }
  std::atomic<uint> respostaDoVinculo{0};  // 0 granted, 1 declined by the user
  // Path of the latest session, set by CreateSession and used by emitir(), so a test must wait for
  // a bind before it emits.
  QString sessao;
  // Written on the portal's thread, read by the test after waiting on the counters.
  QList<AtalhoPedido> pedidos;
  // Atomic because the portal's thread increments them while the test polls.
  std::atomic<int> vinculos{0}, fechadas{0};

  // Sends the signal with the session path, the shortcut id, a timestamp and empty options. The
  // timestamp is cast to qulonglong so that it goes out as the 64-bit unsigned type.
  void emitir(const char* nome, const QString& id) {
    QDBusMessage s = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QLatin1String(nome));
    s << QVariant::fromValue(QDBusObjectPath(sessao)) << id << qulonglong(1) << QVariantMap();
    _c.send(s);
  }

 public Q_SLOTS:
  QDBusObjectPath CreateSession(const QVariantMap& opcoes) {
    sessao = QStringLiteral("/org/freedesktop/portal/desktop/session/x/%1").arg(opcoes.value(QStringLiteral("session_handle_token")).toString());
    // The session object is exported before the answer goes out, so the client can call Close() as
    // soon as it learns the path.
    registrarSessao();
    return responder(opcoes, 0, {{QStringLiteral("session_handle"), sessao}});
  }
  QDBusObjectPath BindShortcuts(const QDBusObjectPath&, const QList<AtalhoPedido>& atalhos, const QString&,
                                const QVariantMap& opcoes) {
    // The list is stored before the counter rises, so a test that has seen the counter change can
    // read the list.
    pedidos = atalhos;
    ++vinculos;
    // The answer code is read when the bind arrives; a test has to set it before it registers a
    // shortcut.
    return responder(opcoes, respostaDoVinculo.load(), {});
  }

 private:
  // Builds the request path from the caller's unique name and its token: a caller :1.42 with token
  // t gets a path ending in request/1_42/t. The client can work out that path beforehand and
  // subscribe before calling. message() is valid only during the D-Bus call, so the path is
  // computed here and captured by the timer.
  QDBusObjectPath responder(const QVariantMap& opcoes, uint codigo, const QVariantMap& resultado) {
    const QString remetente = message().service().mid(1).replace(u'.', u'_');
    const QString pedido = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                               .arg(remetente, opcoes.value(QStringLiteral("handle_token")).toString());
    // Like the real portal: the answer comes as a signal after the call returned.
    QTimer::singleShot(0, this, [this, pedido, codigo, resultado] {
      QDBusMessage s = QDBusMessage::createSignal(pedido, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
      s << codigo << resultado;
      _c.send(s);
    });
    // This is the same path the delayed signal is sent from, which lets the client pair the two.
    return QDBusObjectPath(pedido);
  }
  // Defined further down, because it creates a SessaoFalsa and needs that class complete.
  void registrarSessao();
  QDBusConnection _c;
};

// The object at a session's path. Close() just counts, so tests can see that the client ended its
// session. The portal is its Qt parent and deletes it.
class SessaoFalsa : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
 public:
  explicit SessaoFalsa(PortalAtalhos* p) : QObject(p), _p(p) {}
 public Q_SLOTS:
  void Close() { ++_p->fechadas; }

 private:
  PortalAtalhos* _p;
};

void PortalAtalhos::registrarSessao() { _c.registerObject(sessao, new SessaoFalsa(this), QDBusConnection::ExportAllSlots); }

class Portal : public ::testing::Test {
 protected:
  // One bus for the program: the session connection outlives a test.
  static void SetUpTestSuite() { barramento = new BarramentoSessao; }
  static void TearDownTestSuite() { delete barramento; }
  void SetUp() override {
    ASSERT_TRUE(barramento->ok());
    // Both registrations are needed: the list is the argument type of BindShortcuts, and the
    // element type is what it is built from.
    qDBusRegisterMetaType<AtalhoPedido>();
    qDBusRegisterMetaType<QList<AtalhoPedido>>();
  }
  // The desktop's side: a connection and a thread of its own, since the client asks for the
  // portal's version with a blocking call.
  PortalAtalhos* subirPortal() {
    fio.start();
    // A named connection has its own unique name on the bus, separate from the session connection
    // the client uses.
    auto c = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    portal = new PortalAtalhos(c);
    // Moved before it is registered, so that no call can be delivered to it on the test's thread.
    portal->moveToThread(&fio);
    EXPECT_TRUE(c.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal,
                                 QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    // The name is claimed last: a client that finds the service also finds its object.
    EXPECT_TRUE(c.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    return portal;
  }
  void TearDown() override {
    // The portal is deleted on the thread it lives in, and the blocking call waits for that, so
    // the thread's event loop must still be running. Tests that never called subirPortal() have
    // nothing to delete.
    if (portal) QMetaObject::invokeMethod(portal, [p = portal] { delete p; }, Qt::BlockingQueuedConnection);
    fio.quit();
    fio.wait();
    // Comes after the portal's deletion, because the portal holds a reference that would keep the
    // connection open. Closing it frees the service name, and the next test starts on a bus
    // without a portal.
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
  }
  // The callbacks write through these pointers, so the list and the counter must outlive the
  // returned source. The tests declare them first for that reason.
  std::unique_ptr<tecla_falar::FonteTeclas> fonte(QList<bool>* mudancas, int* falhas) {
    auto f = tecla_falar::criarFontePortal(QDBusConnection::sessionBus());
    f->aoMudar = [mudancas](bool a) { mudancas->append(a); };
    f->aoFalhar = [falhas] { ++*falhas; };
    return f;
  }
  static inline BarramentoSessao* barramento = nullptr;
  QThread fio;
  PortalAtalhos* portal = nullptr;
};

}  // namespace

TEST_F(Portal, AtalhoSeguraESoltaPelaSessao) {
  PortalAtalhos* p = subirPortal();
  QList<bool> mudancas;
  int falhas = 0;
  auto f = fonte(&mudancas, &falhas);
  ASSERT_TRUE(f->instalar('Q'));
  // instalar() returns before the bind has reached the portal, hence the wait before reading the
  // request.
  ASSERT_TRUE(teste::ate([&] { return p->vinculos > 0; }, 3000));
  EXPECT_EQ(p->pedidos[0].opcoes.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("q"));
  QTest::qWait(50);  // the bind's answer
  p->emitir("Activated", QStringLiteral("falar"));
  p->emitir("Activated", QStringLiteral("outro"));  // not ours
  ASSERT_TRUE(teste::ate([&] { return mudancas.size() == 1; }, 3000));
  EXPECT_TRUE(f->apertada());
  p->emitir("Deactivated", QStringLiteral("falar"));
  ASSERT_TRUE(teste::ate([&] { return mudancas.size() == 2; }, 3000));
  // Signals from one sender arrive in order, so once the release is seen the foreign id has been
  // handled too; had it counted, the list would hold a third entry.
  EXPECT_EQ(mudancas, (QList<bool>{true, false}));
  EXPECT_FALSE(f->apertada());
  f->remover();
  EXPECT_TRUE(teste::ate([&] { return p->fechadas == 1; }, 3000));
  EXPECT_EQ(falhas, 0);
}

TEST_F(Portal, RecusaDoUsuarioAvisaSemPortalNaoInstala) {
  {
    QList<bool> mudancas;
    int falhas = 0;
    auto f = fonte(&mudancas, &falhas);
    EXPECT_FALSE(f->instalar('K'));  // no portal on this bus
    // A missing portal is reported by the return value alone, not through aoFalhar.
    EXPECT_EQ(falhas, 0);
  }
  PortalAtalhos* p = subirPortal();
  p->respostaDoVinculo = 1;
  QList<bool> mudancas;
  int falhas = 0;
  auto f = fonte(&mudancas, &falhas);
  // The install still succeeds here: the refusal comes later, in the bind's answer, and reaches
  // the caller through aoFalhar.
  ASSERT_TRUE(f->instalar('K'));
  EXPECT_TRUE(teste::ate([&] { return falhas == 1; }, 3000));
  p->emitir("Activated", QStringLiteral("falar"));
  // An event that must not happen can't be polled for, so give it a fixed time to arrive.
  QTest::qWait(50);
  EXPECT_TRUE(mudancas.isEmpty());
}

TEST_F(Portal, AtalhosDoDesktopPeloPortal) {
  PortalAtalhos* p = subirPortal();
  plugins::AtalhosPortal atalhos(QDBusConnection::sessionBus());
  int toques = 0;
  EXPECT_TRUE(teste::esperar(atalhos.registrar(QStringLiteral("mutar"), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier,
                                               [&] { ++toques; })));
  // Modifiers are written in capitals and joined by plus signs, the key in lower case. value(0)
  // yields an empty request instead of failing on an empty list.
  EXPECT_EQ(p->pedidos.value(0).opcoes.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("CTRL+SHIFT+m"));
  EXPECT_FALSE(teste::esperar(atalhos.registrar(QStringLiteral("mutar"), Qt::Key_M, {}, [] {}))) << "one per id";
  p->emitir("Activated", QStringLiteral("mutar"));
  p->emitir("Deactivated", QStringLiteral("mutar"));
  ASSERT_TRUE(teste::ate([&] { return toques == 1; }, 3000));
  teste::esperar(atalhos.cancelar(QStringLiteral("mutar")));
  // Cancelling the shortcut ends its portal session, seen as one Close() call.
  EXPECT_TRUE(teste::ate([&] { return p->fechadas == 1; }, 3000));

  // The user declines: refused, and the id is free again.
  p->respostaDoVinculo = 1;
  EXPECT_FALSE(teste::esperar(atalhos.registrar(QStringLiteral("mutar"), Qt::Key_M, Qt::ControlModifier, [] {})));
  p->respostaDoVinculo = 0;
  EXPECT_TRUE(teste::esperar(atalhos.registrar(QStringLiteral("mutar"), Qt::Key_M, Qt::ControlModifier, [] {})));
}

#include "tecla_falar_portal_teste.moc"
