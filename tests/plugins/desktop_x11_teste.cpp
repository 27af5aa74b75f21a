// The desktop integration on a real X server: tray, close to the tray, saved bounds, and the
// call hotkeys as another X client sees them.
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/foundation/armazem_local.h"
#include "app/foundation/desktop.h"
#include "engine/motor.h"
#include "plugins/hotkeys/atalhos_x11.h"
#include "plugins/window/gerenciador_janela.h"
#include "tests/foundation/desktop_falsos.h"
#include "tests/support/qcoro_teste.h"

// Xlib last: its macros (None, Bool...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// A second X client: another program on the same desktop.
class OutroCliente {
 public:
  OutroCliente() : _d(XOpenDisplay(nullptr)) {}
  ~OutroCliente() {
    // `_d` is null when no server answered, and XCloseDisplay must not be given a null display.
    if (_d) XCloseDisplay(_d);
  }
  explicit operator bool() const { return _d != nullptr; }

  // Takes the tray selection, so the application sees a system tray.
  void serBandeja() {
    // A selection needs a window as its owner. This one is never mapped, since only its id
    // matters, and it goes away with the connection, which frees the selection again.
    _bandeja = XCreateSimpleWindow(_d, DefaultRootWindow(_d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(_d, XInternAtom(_d, "_NET_SYSTEM_TRAY_S0", False), _bandeja, CurrentTime);
    XSync(_d, False);
  }
  // Whether this client could grab the key with Control+Shift (released again at once unless `manter`).
  bool agarrar(KeySym s, bool manter = false) {
    _erro = false;
    // Xlib's default handler ends the process on an error, so ours must be in place before the
    // grab is requested. The handler is process-wide, hence `anterior` goes back in before
    // returning.
    auto anterior = XSetErrorHandler(&OutroCliente::aoErro);
    const KeyCode k = XKeysymToKeycode(_d, s);
    XGrabKey(_d, k, ControlMask | ShiftMask, DefaultRootWindow(_d), True, GrabModeAsync, GrabModeAsync);
    // XGrabKey only queues a request and a refusal comes back later as an error event. The sync
    // waits for the server's answer, so `_erro` is settled when it is read.
    XSync(_d, False);
    const bool ok = !_erro;
    if (ok && !manter) XUngrabKey(_d, k, ControlMask | ShiftMask, DefaultRootWindow(_d));
    XSync(_d, False);
    XSetErrorHandler(anterior);
    return ok;
  }
  void soltar(KeySym s) {
    // The modifiers must be the same as in `agarrar`, or the kept grab is not the one released.
    XUngrabKey(_d, XKeysymToKeycode(_d, s), ControlMask | ShiftMask, DefaultRootWindow(_d));
    XSync(_d, False);
  }
  // Types Ctrl+Shift+<s> as the user would.
  void teclar(KeySym s) {
    const KeyCode ctrl = XKeysymToKeycode(_d, XK_Control_L), shift = XKeysymToKeycode(_d, XK_Shift_L),
                  k = XKeysymToKeycode(_d, s);
    // Modifiers go down first and come up last, so the key press carries Control and Shift; a grab
    // for that combination would not match the bare key.
    for (KeyCode c : {ctrl, shift, k}) XTestFakeKeyEvent(_d, c, True, 0);
    for (KeyCode c : {k, shift, ctrl}) XTestFakeKeyEvent(_d, c, False, 0);
    XSync(_d, False);
  }

 private:
  // Xlib takes a plain function pointer without user data, so both the handler and its flag are
  // static. BadAccess is the answer when another client already holds the combination.
  static int aoErro(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) _erro = true;
    return 0;
  }
  static inline bool _erro = false;
  Display* _d;
  Window _bandeja = 0;
};

class DesktopX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(outro) << "no X server";
    _ambiente = qgetenv("XDG_CONFIG_HOME");
    // Both folders move into the temporary directory before any Desktop exists, keeping the user's
    // own settings out of the tests.
    qputenv("XDG_CONFIG_HOME", _casa.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", _casa.filePath(QStringLiteral("data")).toUtf8());
    // Created once per test and not in `abrir`, so what one Desktop stores is still there for the
    // next.
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    motor.plugins()->registrar(QStringLiteral("hotkeys"), atalhos = new plugins::AtalhosX11);
    motor.plugins()->registrar(QStringLiteral("notifications"), avisos = new teste::NotificacoesFalsas);
    engine::Motor::definirAtual(&motor);
    ASSERT_TRUE(atalhos->disponivel());
  }
  void TearDown() override {
    // The Desktop goes first, while its window, the current engine and the store still exist.
    d.reset();
    janela.reset();
    engine::Motor::definirAtual(nullptr);
    dados::definirPrefsLocais(nullptr);
    qputenv("XDG_CONFIG_HOME", _ambiente);
  }
  // A fresh window and Desktop over the same local store, as a restart of the program.
  void abrir(bool oculto = false) {
    // Must precede the next line, whose assignment destroys the old window. `comandos` and
    // `avisos` are not cleared, so they add up across restarts.
    d.reset();
    janela = std::make_unique<QWidget>();
    motor.plugins()->registrar(QStringLiteral("window"), new plugins::GerenciadorJanela(janela.get()));
    d = std::make_unique<Desktop>();
    d->atualizador = nullptr;
    d->encerrar = [](int) {};
    // With the Desktop as context the connection ends with it, so a restart does not record a
    // command twice.
    QObject::connect(d.get(), &Desktop::comando, d.get(), [this](const QString& c) { comandos << c; });
    teste::esperar(d->iniciar(oculto));
    if (!oculto) {
      // `isVisible` can be true before the server shows the window, so exposure is awaited too. A
      // hidden start has nothing to wait for.
      ASSERT_TRUE(teste::ate([&] { return janela->isVisible() && janela->windowHandle()->isExposed(); }));
    }
  }

  OutroCliente outro;
  QTemporaryDir _casa;
  QByteArray _ambiente;
  engine::Motor motor{{}, nullptr};
  plugins::AtalhosX11* atalhos = nullptr;
  teste::NotificacoesFalsas* avisos = nullptr;
  std::unique_ptr<QWidget> janela;
  std::unique_ptr<Desktop> d;
  QStringList comandos;
};

TEST_F(DesktopX11, FecharEscondeNaBandejaComAvisoUmaVez) {
  outro.serBandeja();
  // Qt learns of the new selection owner through X events, so the tray must be seen before the
  // Desktop starts.
  ASSERT_TRUE(teste::ate([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
  abrir();
  janela->close();
  EXPECT_FALSE(janela->isVisible());
  ASSERT_EQ(avisos->avisos.size(), 1);
  EXPECT_EQ(avisos->avisos[0].titulo, QStringLiteral("Ondrel"));
  EXPECT_TRUE(avisos->avisos[0].corpo.startsWith(QStringLiteral("O Ondrel continua aberto aqui na bandeja.")));

  teste::esperar(d->mostrar());
  EXPECT_TRUE(janela->isVisible());
  janela->close();
  EXPECT_FALSE(janela->isVisible());
  abrir();  // the notice is remembered across restarts
  janela->close();
  EXPECT_FALSE(janela->isVisible());
  // Still 1 after three closes: neither the second one in the same run nor the one after the
  // restart added a notice.
  EXPECT_EQ(avisos->avisos.size(), 1);
}

TEST_F(DesktopX11, JanelaReabreNosLimitesSalvos) {
  abrir();
  janela->setGeometry(210, 160, 900, 700);
  ASSERT_TRUE(teste::ate([&] { return janela->geometry() == QRect(210, 160, 900, 700); }));
  teste::esperar(d->sair());
  abrir();
  EXPECT_TRUE(teste::ate([&] { return janela->geometry() == QRect(210, 160, 900, 700); }, 3000)) << janela->geometry().x();

  // Minimised, nothing is saved; maximised, the restored rectangle stays.
  janela->showMaximized();
  ASSERT_TRUE(teste::ate([&] { return janela->isMaximized(); }));
  teste::esperar(d->sair());
  abrir();
  EXPECT_TRUE(teste::ate([&] { return janela->isMaximized(); }));
  // While maximised, `geometry` covers the screen; `normalGeometry` is the rectangle to return to,
  // which the maximised exit must not have replaced.
  EXPECT_EQ(janela->normalGeometry(), QRect(210, 160, 900, 700));
}

TEST_F(DesktopX11, AtalhosPresosSoDuranteAChamada) {
  abrir(true);
  // The baseline: the key is free before the call, and `agarrar` lets go of it at once so the
  // application can take it.
  EXPECT_TRUE(outro.agarrar(XK_m));
  teste::esperar(d->estadoDaChamada(true, true, false));
  EXPECT_TRUE(d->atalhosEmUso().isEmpty());
  EXPECT_EQ(d->atalhosRegistrados(), 2);
  // The server grants a combination on a window to one client at a time, so a refusal here shows
  // that the application holds it.
  EXPECT_FALSE(outro.agarrar(XK_m));
  EXPECT_FALSE(outro.agarrar(XK_d));

  outro.teclar(XK_m);
  outro.teclar(XK_d);
  ASSERT_TRUE(teste::ate([&] { return comandos.size() == 2; }));
  EXPECT_EQ(comandos, (QStringList{"mutar", "ensurdecer"}));

  teste::esperar(d->estadoDaChamada(false, false, false));
  EXPECT_TRUE(outro.agarrar(XK_m));
  EXPECT_TRUE(outro.agarrar(XK_d));
}

TEST_F(DesktopX11, AtalhoDeOutroProgramaFicaEmUso) {
  // Kept, so M is already taken when the call starts; D stays free and must still work.
  ASSERT_TRUE(outro.agarrar(XK_m, true));
  abrir(true);
  teste::esperar(d->estadoDaChamada(true, false, false));
  EXPECT_EQ(d->atalhosEmUso(), QStringList{QStringLiteral("Ctrl+Shift+M")});
  outro.teclar(XK_d);
  ASSERT_TRUE(teste::ate([&] { return comandos == QStringList{QStringLiteral("ensurdecer")}; }));
  outro.soltar(XK_m);
  teste::esperar(d->estadoDaChamada(false, false, false));
  EXPECT_TRUE(d->atalhosEmUso().isEmpty());
  EXPECT_TRUE(outro.agarrar(XK_d));
}

}  // namespace
