// Display capture through the desktop portal, against a stand-in ScreenCast portal on a private
// session bus: the flow and its options, the PipeWire connection reaching pipewiresrc, the user
// cancelling, no portal, the caller leaving mid-dialog, and the session and connection always
// closed after; then frames from a private PipeWire daemon through the whole path.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "plugins/webrtc/erro_webrtc.h"
#include "plugins/webrtc/fonte_video.h"
#include "plugins/webrtc/fontes_tela.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"
#include "plugins/webrtc/portal_tela.h"
#include "tests/support/barramento_sessao.h"
#include "tests/support/elementos_gst.h"
#include "tests/support/ferramenta.h"
#include "tests/support/qcoro_teste.h"

namespace {

// (ua{sv}) and (ii), as the portal sends "streams" and "size".
struct FluxoFalso {
  // The node number that Start hands out; tests read it back as FluxoPortal::no and as the "path"
  // property of pipewiresrc.
  uint no = 0;
  QVariantMap props;
};
struct TamanhoFalso {
  int w = 0, h = 0;
};
// The order of the fields fixes the D-Bus signature: a uint, then a QVariantMap inside one
// structure, gives (ua{sv}). Swapping them would still compile but send another type.
QDBusArgument& operator<<(QDBusArgument& a, const FluxoFalso& f) {
  a.beginStructure();
  a << f.no << f.props;
  a.endStructure();
  return a;
}
// qDBusRegisterMetaType needs both directions of streaming, so the reader mirrors the writer field
// by field.
const QDBusArgument& operator>>(const QDBusArgument& a, FluxoFalso& f) {
  a.beginStructure();
  a >> f.no >> f.props;
  a.endStructure();
  return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const TamanhoFalso& t) {
  a.beginStructure();
  a << t.w << t.h;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, TamanhoFalso& t) {
  a.beginStructure();
  a >> t.w >> t.h;
  a.endStructure();
  return a;
}

}  // namespace

// The macro specialises a template of Qt's global namespace, so the anonymous namespace is closed
// before it and opened again after. QVariant::fromValue in Start depends on these declarations.
Q_DECLARE_METATYPE(FluxoFalso)
Q_DECLARE_METATYPE(TamanhoFalso)

namespace {

const QString kCaminho = QStringLiteral("/org/freedesktop/portal/desktop");

// Stands for one pending request on the bus. Its object name holds its own path, so Close()
// records which request the client gave up, and a test can compare that with the path it expects.
class ObjetoPedido : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
 public:
  // Points into the PortalFalso that owns this object as its QObject parent. It is set before the
  // object is registered, because Close() uses it without a check.
  QStringList* fechados = nullptr;
 public Q_SLOTS:
  void Close() { *fechados << objectName(); }
};

// Same scheme for sessions: a Close() call from the client leaves the session's path in the
// portal's list. Each call adds an entry, so closing twice would show as two.
class ObjetoSessao : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
 public:
  QStringList* fechadas = nullptr;
 public Q_SLOTS:
  void Close() { *fechadas << objectName(); }
};

// The portal's side. Each call makes a Request object and answers on it, after its reply, before
// it ("antes", which a client must not miss), or not at all for Start ("calado").
class PortalFalso : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
  Q_PROPERTY(uint AvailableSourceTypes MEMBER tipos)
  Q_PROPERTY(uint AvailableCursorModes MEMBER cursores)
  Q_PROPERTY(uint version MEMBER versao)

 public:
  // Makes a real socket to pass over the bus without needing PipeWire. If socketpair fails,
  // fdEnviado stays -1.
  explicit PortalFalso(QDBusConnection c) : _c(std::move(c)) {
    int par[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par) == 0) {
      fdEnviado = par[0];
      // No PipeWire daemon behind it: the far end is closed.
      ::close(par[1]);
    }
  }
  ~PortalFalso() override {
    if (fdEnviado >= 0) ::close(fdEnviado);
  }
  // The connection to hand out instead (taken).
  void usarConexao(int fd) {
    // Ownership moves to the portal: the previous descriptor is closed here and the new one in the
    // destructor, so the caller must not close it.
    if (fdEnviado >= 0) ::close(fdEnviado);
    fdEnviado = fd;
  }

  // Bit masks the client reads as properties before it chooses its options. With 7 offered the
  // tests expect it to ask for 3, since bit 4 is neither a screen nor a window.
  uint tipos = 7;
  uint cursores = 7;
  uint no = 42;
  uint versao = 4;
  // Only "antes" is compared for; any other value answers from the event loop after the reply.
  QString quando = QStringLiteral("depois");  // "antes", "depois"
  bool calarStart = false;
  // Response code for Start: 0 grants the stream, and the tests expect 1 to become NotAllowedError
  // and 2 NotReadableError.
  uint codigoStart = 0;
  QMap<QString, QVariantMap> opcoes;  // per method
  // A start value no client sends, so that an empty parent window received by Start can be told
  // from Start never having run.
  QString janelaPai = QStringLiteral("(none)");
  QStringList pedidosFechados, sessoesFechadas, pedidos;
  QString sessao, pedidoStart;
  int fdEnviado = -1;
  int remotosAbertos = 0;

  // The Response signal is emitted from the request's own path, which is how the client matches an
  // answer to its call. Tests also call it directly to send an answer late.
  void responder(const QString& pedido, uint codigo, const QVariantMap& resultados) {
    QDBusMessage s = QDBusMessage::createSignal(pedido, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    s << codigo << resultados;
    _c.send(s);
  }
  // Ends the session from the portal's side. It leaves sessoesFechadas alone, so a client that
  // still calls Close() afterwards would show up there.
  void fecharSessao() {
    QDBusMessage s = QDBusMessage::createSignal(sessao, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
    s << QVariantMap();
    _c.send(s);
  }

 public Q_SLOTS:
  QDBusObjectPath CreateSession(const QVariantMap& o) {
    opcoes[QStringLiteral("CreateSession")] = o;
    // The path is built from the caller's bus name and its token, so the client can work it out in
    // advance. A sender ":1.5" with token "t" gives ".../session/1_5/t".
    sessao = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                 .arg(remetente(), o.value(QStringLiteral("session_handle_token")).toString());
    auto* s = new ObjetoSessao;
    s->setParent(this);
    s->setObjectName(sessao);
    s->fechadas = &sessoesFechadas;
    _c.registerObject(sessao, s, QDBusConnection::ExportAllSlots);
    // As the real portal does, the handle as a string.
    return pedir(o, 0, {{QStringLiteral("session_handle"), sessao}});
  }
  QDBusObjectPath SelectSources(const QDBusObjectPath& s, const QVariantMap& o) {
    opcoes[QStringLiteral("SelectSources")] = o;
    // A wrong session path gets an error reply and no request object, so the client cannot go on
    // with a handle it made up.
    if (s.path() != sessao) return erro();
    return pedir(o, 0, {});
  }
  QDBusObjectPath Start(const QDBusObjectPath& s, const QString& pai, const QVariantMap& o) {
    opcoes[QStringLiteral("Start")] = o;
    janelaPai = pai;
    if (s.path() != sessao) return erro();
    // Deliberately unlike the 640×360 of the real source used further down, so a test can tell
    // whether a size came from the portal or from the stream itself.
    const QVariantMap tamanho{{QStringLiteral("size"), QVariant::fromValue(TamanhoFalso{1366, 768})},
                              {QStringLiteral("source_type"), 1u}};
    const QList<FluxoFalso> fluxos{FluxoFalso{no, tamanho}};
    // The streams go out whatever the code is, so a client has to look at the code and not at the
    // presence of results.
    const QDBusObjectPath p = pedir(o, codigoStart, {{QStringLiteral("streams"), QVariant::fromValue(fluxos)}}, calarStart);
    // Set only once Start has run; tests wait for it to become non-empty as the sign that the
    // dialog is open.
    pedidoStart = p.path();
    return p;
  }
  QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath& s, const QVariantMap&) {
    if (s.path() != sessao) {
      erro();
      return {};
    }
    ++remotosAbertos;
    // QDBusUnixFileDescriptor duplicates the descriptor, so the portal keeps its own end. That is
    // why the tests expect exactly one descriptor left once the client has closed everything.
    return QDBusUnixFileDescriptor(fdEnviado);
  }

 private:
  QString remetente() const {
    // message() is only valid while a call from the bus is being handled, so this and whatever
    // uses it must run inside a slot. The leading ":" is dropped and the dots become underscores:
    // ":1.42" gives "1_42".
    QString r = message().service().mid(1);
    return r.replace(QLatin1Char('.'), QLatin1Char('_'));
  }
  QDBusObjectPath erro() {
    // Once an error reply is sent, QtDBus does not send the slot's return value, so the empty path
    // returned below never reaches the client.
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("unknown session"));
    return {};
  }
  // Common tail of the three calls that answer through a request: registers the request object
  // under the path derived from the client's handle_token, then schedules or sends the Response.
  QDBusObjectPath pedir(const QVariantMap& o, uint codigo, const QVariantMap& resultados, bool calar = false) {
    const QString p = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                          .arg(remetente(), o.value(QStringLiteral("handle_token")).toString());
    pedidos << p;
    auto* r = new ObjetoPedido;
    r->setParent(this);
    r->setObjectName(p);
    r->fechados = &pedidosFechados;
    _c.registerObject(p, r, QDBusConnection::ExportAllSlots);
    // The request object is already registered, so the client can still call Close() on a request
    // that never gets an answer.
    if (calar) return QDBusObjectPath(p);
    // The method's reply leaves only when the slot returns, so a signal sent here goes out ahead
    // of it. A client that subscribes only after reading the returned path would lose the answer.
    // The other branch waits for the next turn of the event loop, after the reply.
    if (quando == QLatin1String("antes"))
      responder(p, codigo, resultados);
    else
      QTimer::singleShot(0, this, [this, p, codigo, resultados] { responder(p, codigo, resultados); });
    return QDBusObjectPath(p);
  }

  QDBusConnection _c;
};

// Duplicates of a socket, including those passed over D-Bus, share one inode, so it identifies the
// connection where descriptor numbers differ. Returns 0 when fstat fails.
ino_t inodeDe(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// How many of this process's descriptors lead to the socket.
int abertosPara(ino_t ino) {
  int n = 0;
  // Linux shows a socket descriptor as a link whose text is "socket:[inode]", for example
  // "socket:[12345]".
  const QByteArray alvo = QStringLiteral("socket:[%1]").arg(ino).toLatin1();
  // QDir counts sockets as system entries, so QDir::Files alone would leave out the very
  // descriptors looked for.
  for (const QString& f : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
    // readlink writes no terminating zero; the cleared buffer and the size less one keep the text
    // terminated for the comparison.
    char buf[64] = {};
    const QByteArray c = QFile::encodeName(QStringLiteral("/proc/self/fd/") + f);
    if (readlink(c.constData(), buf, sizeof buf - 1) > 0 && alvo == buf) ++n;
  }
  return n;
}

// The engine reads the stream through a proxysrc; the pipewiresrc sits in the pipeline of the
// matching proxysink.
GstElement* pipewiresrcEm(GstElement* pipeline) {
  // Returns null while any link of the chain is not there yet, so callers can poll with it. Each
  // intermediate reference is dropped on the way; the one on the returned element belongs to the
  // caller, who must unref it.
  GstElement* proxy = teste::primeiroDaFabrica(pipeline, "proxysrc");
  if (!proxy) return nullptr;
  GstElement* sink = nullptr;
  g_object_get(proxy, "proxysink", &sink, nullptr);
  gst_object_unref(proxy);
  if (!sink) return nullptr;
  GstObject* interna = gst_object_get_parent(GST_OBJECT(sink));
  gst_object_unref(sink);
  if (!interna) return nullptr;
  GstElement* src = teste::primeiroDaFabrica(GST_ELEMENT(interna), "pipewiresrc");
  gst_object_unref(interna);
  return src;
}

// An empty nome means the task finished without an error.
struct Falha {
  QString nome, mensagem;
};
template <typename T>
Falha falhaDe(QCoro::Task<T>&& tarefa) {
  // Waits for the task and turns an ErroWebrtc into plain values to compare. The task's result is
  // dropped, and any other exception passes through to fail the test.
  try {
    teste::esperar(std::move(tarefa));
  } catch (const webrtc::ErroWebrtc& e) {
    return {e.nome(), e.mensagem()};
  }
  return {};
}

QVariantMap telaDoPortal() {
  const QVariantMap video{{QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), QStringLiteral("portal")}}},
                          {QStringLiteral("mandatory"), QVariantMap{{QStringLiteral("frameRate"), 15}}}};
  return {{QStringLiteral("video"), video}, {QStringLiteral("audio"), false}};
}

class Portal : public ::testing::Test {
 protected:
  // The bus is a static local: it is started once and stays up until the program exits, so the
  // fixtures and their connections can come and go on it. The types are registered before any
  // portal has to marshal them.
  static void SetUpTestSuite() {
    static BarramentoSessao barramento;
    ASSERT_TRUE(barramento.ok());
    qDBusRegisterMetaType<TamanhoFalso>();
    qDBusRegisterMetaType<FluxoFalso>();
    qDBusRegisterMetaType<QList<FluxoFalso>>();
  }
  void SetUp() override {
    // The portal gets a named connection of its own, apart from sessionBus(), so portal and client
    // are two separate parties on the bus although they share a process.
    QDBusConnection c = QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("portal"));
    ASSERT_TRUE(c.isConnected());
    ASSERT_TRUE(c.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
    portal = std::make_unique<PortalFalso>(c);
    // The object is registered before the service name is taken, so nobody can find the name with
    // nothing behind it.
    ASSERT_TRUE(c.registerObject(kCaminho, portal.get(), QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(c.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  }
  void TearDown() override {
    // Frees the name "portal" for the next SetUp(). The connection itself closes only when its
    // last reference goes, and PortalFalso holds one, so the reset has to follow.
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    portal.reset();
  }
  // Gives up the service name while the connection and objects stay, which a client sees as the
  // portal vanishing from the bus.
  void semPortal() {
    QDBusConnection(QStringLiteral("portal")).unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
  }

  std::unique_ptr<PortalFalso> portal;
};

TEST_F(Portal, FluxoCompletoDaONoEAConexaoComAsOpcoesPedidas) {
  struct Caso {
    const char* quando;
    uint tipos, cursores;
    uint tiposPedidos;
    QVariant cursorPedido;
  };
  // The types asked for are those offered, limited to 3: 7 gives 3, 1 gives 1, 2 gives 2. The
  // cursor mode is 2 when offered; with masks 1 and 0 the option must be absent, which the empty
  // QVariant stands for.
  for (const Caso& caso : {Caso{"depois", 7, 7, 3, 2u}, Caso{"antes", 7, 7, 3, 2u}, Caso{"depois", 1, 1, 1, {}},
                           Caso{"depois", 2, 0, 2, {}}}) {
    SCOPED_TRACE(::testing::Message() << caso.quando << " tipos " << caso.tipos << " cursores " << caso.cursores);
    // The fixture has already been set up once by gtest; running both by hand gives each case a
    // fresh portal with empty records, and gtest's own TearDown() then ends the last one.
    TearDown();
    SetUp();
    portal->quando = QLatin1String(caso.quando);
    portal->tipos = caso.tipos;
    portal->cursores = caso.cursores;
    const ino_t ino = inodeDe(portal->fdEnviado);
    {
      webrtc::detalhe::SessaoPortal s(QDBusConnection::sessionBus());
      const webrtc::detalhe::FluxoPortal f = teste::esperar(s.iniciar());
      EXPECT_EQ(f.no, 42u);
      EXPECT_EQ(f.tamanho, QSize(1366, 768));
      EXPECT_TRUE(s.idDaFonte().startsWith(QLatin1String("pipewire:"))) << s.idDaFonte().toStdString();
      ASSERT_GE(s.fd(), 0);
      EXPECT_EQ(inodeDe(s.fd()), ino);

      const QVariantMap fontes = portal->opcoes.value(QStringLiteral("SelectSources"));
      EXPECT_EQ(fontes.value(QStringLiteral("types")), QVariant(caso.tiposPedidos));
      EXPECT_EQ(fontes.value(QStringLiteral("multiple")), QVariant(false));
      EXPECT_EQ(fontes.value(QStringLiteral("cursor_mode")), caso.cursorPedido);
      EXPECT_EQ(portal->janelaPai, QString());
      QStringList tokens;
      for (const char* m : {"CreateSession", "SelectSources", "Start"})
        tokens << portal->opcoes.value(QLatin1String(m)).value(QStringLiteral("handle_token")).toString();
      tokens << portal->opcoes.value(QStringLiteral("CreateSession")).value(QStringLiteral("session_handle_token")).toString();
      tokens.removeDuplicates();
      // Three request tokens and one session token: four must remain after removing duplicates,
      // since a repeated token would put two objects on one path.
      EXPECT_EQ(tokens.size(), 4) << tokens.join(u' ').toStdString();
      EXPECT_TRUE(portal->sessoesFechadas.isEmpty());
      EXPECT_TRUE(portal->pedidosFechados.isEmpty()) << "every request was answered";
    }
    // The session object left its scope just above, and its Close() must arrive once. The wait is
    // needed because the call travels over the bus.
    ASSERT_TRUE(teste::ate([&] { return portal->sessoesFechadas == QStringList{portal->sessao}; }));
    EXPECT_EQ(abertosPara(ino), 1) << "only the stand-in's own end is left";
  }
}

TEST_F(Portal, GetDisplayMediaLeOFluxoPeloPipewiresrcEFechaASessaoQuandoFalha) {
  // No PipeWire daemon answers on the connection: the capture does not start. The portal may
  // also close the session meanwhile, as when the user stops sharing from the system.
  for (const bool portalFecha : {false, true}) {
    SCOPED_TRACE(portalFecha ? "the portal closes the session" : "nothing answers");
    TearDown();
    SetUp();
    const ino_t ino = inodeDe(portal->fdEnviado);
    std::unique_ptr<webrtc::MotorMidia> m(teste::esperar(webrtc::MotorMidia::criar()));
    auto tarefa = m->getDisplayMedia(telaDoPortal());
    GstElement* src = nullptr;
    // The capture runs on while events are processed here, so the element is caught in the short
    // time before the attempt fails.
    ASSERT_TRUE(teste::ate([&] { return (src = pipewiresrcEm(m->pipeline())) != nullptr; }));
    int fd = -1;
    gchar* caminho = nullptr;
    g_object_get(src, "fd", &fd, "path", &caminho, nullptr);
    EXPECT_EQ(QByteArray(caminho), "42");
    g_free(caminho);
    gst_object_unref(src);
    EXPECT_EQ(inodeDe(fd), ino) << "the portal's PipeWire connection";
    if (portalFecha) portal->fecharSessao();
    const Falha f = falhaDe(std::move(tarefa));
    EXPECT_EQ(f.nome, QStringLiteral("NotReadableError")) << f.mensagem.toStdString();
    if (portalFecha) {
      EXPECT_TRUE(f.mensagem.contains(QLatin1String("stopped"))) << f.mensagem.toStdString();
      // A condition that is never true simply runs the event loop for 200 ms, giving an unwanted
      // Close() time to arrive before its absence is checked.
      teste::ate([] { return false; }, 200);
      EXPECT_TRUE(portal->sessoesFechadas.isEmpty()) << "the portal closed it already";
    } else {
      EXPECT_TRUE(teste::ate([&] { return portal->sessoesFechadas == QStringList{portal->sessao}; }));
    }
    EXPECT_TRUE(teste::ate([&] { return abertosPara(ino) == 1; }, 10000)) << abertosPara(ino) << " still open";
    GstElement* resto = teste::primeiroDaFabrica(m->pipeline(), "proxysrc");
    EXPECT_EQ(resto, nullptr);
    if (resto) gst_object_unref(resto);
  }
}

TEST_F(Portal, CancelarNoDialogoEhNotAllowedOutraRecusaNotReadable) {
  struct Caso {
    uint codigo;
    const char* erro;
  };
  for (const Caso& caso : {Caso{1, "NotAllowedError"}, Caso{2, "NotReadableError"}}) {
    SCOPED_TRACE(caso.codigo);
    TearDown();
    SetUp();
    portal->codigoStart = caso.codigo;
    std::unique_ptr<webrtc::MotorMidia> m(teste::esperar(webrtc::MotorMidia::criar()));
    const Falha f = falhaDe(m->getDisplayMedia(telaDoPortal()));
    EXPECT_EQ(f.nome, QLatin1String(caso.erro)) << f.mensagem.toStdString();
    EXPECT_TRUE(teste::ate([&] { return portal->sessoesFechadas == QStringList{portal->sessao}; }));
    // A refusal at the dialog must end the flow before OpenPipeWireRemote is called.
    EXPECT_EQ(portal->remotosAbertos, 0);
  }
}

TEST_F(Portal, SemPortalNoBarramentoEhNotFound) {
  semPortal();
  std::unique_ptr<webrtc::MotorMidia> m(teste::esperar(webrtc::MotorMidia::criar()));
  const Falha f = falhaDe(m->getDisplayMedia(telaDoPortal()));
  EXPECT_EQ(f.nome, QStringLiteral("NotFoundError")) << f.mensagem.toStdString();
  EXPECT_TRUE(f.mensagem.contains(QLatin1String("portal"))) << f.mensagem.toStdString();
  // A portal without screens or windows to offer.
  TearDown();
  SetUp();
  // Only bit 4 is offered, and limited to 3 that leaves nothing to ask for.
  portal->tipos = 4;
  EXPECT_EQ(falhaDe(m->getDisplayMedia(telaDoPortal())).nome, QStringLiteral("NotFoundError"));
  // An id of the portal's streams is not for callers to give.
  const QVariantMap video{{QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), QStringLiteral("pipewire:1")}}}};
  EXPECT_EQ(falhaDe(m->getDisplayMedia({{QStringLiteral("video"), video}})).nome, QStringLiteral("OverconstrainedError"));
}

TEST_F(Portal, QuemChamaSaiComODialogoAbertoEARespostaTardiaNaoFazNada) {
  portal->calarStart = true;
  std::unique_ptr<webrtc::MotorMidia> m(teste::esperar(webrtc::MotorMidia::criar()));
  auto tarefa = m->getDisplayMedia(telaDoPortal());
  ASSERT_TRUE(teste::ate([&] { return !portal->pedidoStart.isEmpty(); }));
  // Destroys the engine while its capture still waits for the user. The task outlives it and must
  // finish with AbortError instead of hanging or touching the engine.
  m.reset();
  EXPECT_EQ(falhaDe(std::move(tarefa)).nome, QStringLiteral("AbortError"));
  EXPECT_TRUE(teste::ate([&] { return portal->sessoesFechadas == QStringList{portal->sessao}; }));
  EXPECT_EQ(portal->pedidosFechados, QStringList{portal->pedidoStart}) << "the dialog is taken down";
  // The user picks anyway.
  const QList<FluxoFalso> fluxos{FluxoFalso{42, {}}};
  // Sent to a request the client has already closed; it must not lead to OpenPipeWireRemote.
  portal->responder(portal->pedidoStart, 0, {{QStringLiteral("streams"), QVariant::fromValue(fluxos)}});
  teste::ate([] { return false; }, 300);
  EXPECT_EQ(portal->remotosAbertos, 0);
}

TEST_F(Portal, PortalSomeComODialogoAbertoEhNotReadable) {
  portal->calarStart = true;
  webrtc::detalhe::SessaoPortal s(QDBusConnection::sessionBus());
  auto tarefa = s.iniciar();
  ASSERT_TRUE(teste::ate([&] { return !portal->pedidoStart.isEmpty(); }));
  semPortal();
  const Falha f = falhaDe(std::move(tarefa));
  EXPECT_EQ(f.nome, QStringLiteral("NotReadableError")) << f.mensagem.toStdString();
  EXPECT_FALSE(s.aberta());
}

// A PipeWire daemon of the test's own (runtime directory of its own, no session bus, so no
// portal or session manager) with one 640×360 video source. Linking a reader to its target is a
// session manager's work; pw-link does it here.
class PipeWireDeTeste {
 public:
  ~PipeWireDeTeste() {
    // The source is a client of the daemon, so it goes first. Waiting for each one reaps the
    // process before its QProcess is destroyed.
    for (QProcess* p : {&_fonte, &_daemon}) {
      p->kill();
      p->waitForFinished(3000);
    }
  }
  // Returns false when a tool is absent, the daemon's socket does not appear in 5 s or the
  // source's node does not appear in 10 s; the test then counts as lacking its tools.
  bool iniciar() {
    if (QStandardPaths::findExecutable(QStringLiteral("pipewire")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pw-link")).isEmpty())
      return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _dir.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    // The environment must be in place before start(); executar() later copies the daemon's, so
    // that the tools talk to this daemon and not to the user's.
    for (QProcess* p : {&_daemon, &_fonte}) {
      p->setProcessEnvironment(env);
      p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
      // Gone with the test program, even when it crashes or is killed.
      p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
    _daemon.start(QStringLiteral("pipewire"), {});
    if (!teste::ate([&] { return QFile::exists(socket()); }, 5000)) return false;
    _fonte.start(QStringLiteral("gst-launch-1.0"),
                 {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("is-live=true"), QStringLiteral("!"),
                  QStringLiteral("video/x-raw,format=I420,width=640,height=360,framerate=15/1"), QStringLiteral("!"),
                  QStringLiteral("pipewiresink"), QStringLiteral("mode=provide"),
                  QStringLiteral("stream-properties=props,media.class=Video/Source,node.name=ondrel-teste-fonte")});
    return teste::ate([&] { return (_no = noDaFonte()) != 0; }, 10000);
  }
  quint32 no() const { return _no; }
  // A new client connection, as OpenPipeWireRemote gives one.
  int conectar() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray caminho = QFile::encodeName(socket());
    qstrncpy(a.sun_path, caminho.constData(), sizeof a.sun_path);
    // Returns -1 on failure, with the socket closed; on success the caller owns the descriptor.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // Links the source to the first input port whose name starts with `cliente`.
  bool ligar(const QString& cliente) {
    QString entrada;
    // pw-link prints ports as "node:port", hence the colon in the prefix: without it a longer node
    // name with the same start would match too.
    for (const QString& l : executar({QStringLiteral("-i")}).split(QLatin1Char('\n')))
      if (l.startsWith(cliente + QLatin1Char(':'))) entrada = l.trimmed();
    if (entrada.isEmpty()) return false;
    executar({QStringLiteral("ondrel-teste-fonte:out_0"), entrada});
    // Success is judged by the list of links rather than by the tool's exit, so calling this again
    // when the link exists still gives true.
    return executar({QStringLiteral("-l")}).contains(entrada);
  }

 private:
  QString socket() const { return _dir.filePath(QStringLiteral("pipewire-0")); }
  // Blocks for up to 5 s. A tool that fails to start gives an empty string, which the callers read
  // as nothing found yet.
  QString executar(const QStringList& args, const QString& programa = QStringLiteral("pw-link")) const {
    QProcess p;
    p.setProcessEnvironment(_daemon.processEnvironment());
    p.start(programa, args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  quint32 noDaFonte() const {
    // "id 31, type PipeWire:Interface:Node/3" ... "node.name = "ondrel-teste-fonte""
    quint32 id = 0;
    // The id comes on an earlier line than the properties, so the last one seen is kept until the
    // name matches. From "id 31, type ..." the text after "id " is cut at the comma, giving 31.
    for (const QString& l : executar({QStringLiteral("ls"), QStringLiteral("Node")}, QStringLiteral("pw-cli")).split(u'\n')) {
      const QString t = l.trimmed();
      if (t.startsWith(QLatin1String("id "))) id = t.mid(3).section(QLatin1Char(','), 0, 0).toUInt();
      if (t == QLatin1String("node.name = \"ondrel-teste-fonte\"")) return id;
    }
    return 0;
  }

  // Declared before the processes so that it is destroyed after them: the runtime directory must
  // outlast the daemon that has its socket there.
  QTemporaryDir _dir;
  QProcess _daemon, _fonte;
  quint32 _no = 0;
};

TEST_F(Portal, ComUmPipeWireDeVerdadeAImagemChegaEAoFimTudoSeFecha) {
  PipeWireDeTeste pw;
  if (!pw.iniciar()) ONDREL_SEM_FERRAMENTA("no PipeWire daemon with a video source could be started here");
  // The capture ends by the program's stop(), or by the portal (the user stopped sharing from the
  // system), which ends the track.
  for (const bool portalFecha : {false, true}) {
    SCOPED_TRACE(portalFecha ? "the portal closes the session" : "the track is stopped");
    TearDown();
    SetUp();
    const int fd = pw.conectar();
    ASSERT_GE(fd, 0);
    const ino_t ino = inodeDe(fd);
    portal->usarConexao(fd);
    portal->no = pw.no();
    std::unique_ptr<webrtc::MotorMidia> m(teste::esperar(webrtc::MotorMidia::criar()));
    auto tarefa = m->getDisplayMedia(telaDoPortal());
    // The capture cannot finish before its input is linked, so the linking is retried until the
    // engine's port appears, and only then is the task awaited.
    ASSERT_TRUE(teste::ate([&] { return pw.ligar(QStringLiteral("Ondrel")); }, 10000));
    webrtc::MediaStream* s = teste::esperar(std::move(tarefa));
    ASSERT_EQ(s->getVideoTracks().size(), 1);
    webrtc::MediaStreamTrack* t = s->getVideoTracks().first();
    // The stream's own size, not the portal's 1366×768 (compositor units).
    const QVariantMap ajustes = t->getSettings();
    EXPECT_EQ(ajustes.value(QStringLiteral("width")).toInt(), 640);
    EXPECT_EQ(ajustes.value(QStringLiteral("height")).toInt(), 360);
    webrtc::FonteVideo* previa = t->fonteVideo();
    EXPECT_TRUE(teste::ate([&] { return previa->tamanho() == QSize(640, 360); }, 15000)) << "frames reach the engine";
    EXPECT_TRUE(portal->sessoesFechadas.isEmpty());
    bool terminou = false;
    // The event fires when the source ends by itself, not when the program calls stop(), which is
    // why the two branches below expect opposite values.
    QObject::connect(t, &webrtc::MediaStreamTrack::ended, [&] { terminou = true; });
    if (portalFecha) {
      portal->fecharSessao();
      EXPECT_TRUE(teste::ate([&] { return terminou; }));
      EXPECT_EQ(t->readyState(), QStringLiteral("ended"));
      teste::ate([] { return false; }, 200);
      EXPECT_TRUE(portal->sessoesFechadas.isEmpty()) << "the portal closed it already";
    } else {
      t->stop();
      EXPECT_TRUE(teste::ate([&] { return portal->sessoesFechadas == QStringList{portal->sessao}; }));
      EXPECT_FALSE(terminou);
    }
    EXPECT_TRUE(teste::ate([&] { return abertosPara(ino) == 1; }, 5000)) << abertosPara(ino) << " still open";
  }
}

TEST(PortalLista, UmaEntradaSemMiniaturaQuandoPeloPortal) {
  // Clears any value inherited from the environment, so the first check sees the default choice.
  qunsetenv("ONDREL_CAPTURA_TELA");
  EXPECT_FALSE(webrtc::detalhe::capturaPeloPortal()) << "Qt is not on Wayland here";
  qputenv("ONDREL_CAPTURA_TELA", "portal");
  const QList<webrtc::FonteDeTela> fontes = teste::esperar(webrtc::listarFontesDeTela());
  // Unset before the assertions, because a failing ASSERT returns at once and would leave the
  // setting on for later tests.
  qunsetenv("ONDREL_CAPTURA_TELA");
  ASSERT_EQ(fontes.size(), 1);
  EXPECT_EQ(fontes[0].id, QStringLiteral("portal"));
  EXPECT_EQ(fontes[0].tipo, QStringLiteral("tela"));
  EXPECT_FALSE(fontes[0].nome.isEmpty());
  EXPECT_TRUE(fontes[0].miniatura.isNull());
}

}  // namespace

#include "webrtc_portal_teste.moc"
