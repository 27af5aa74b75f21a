// Push-to-talk on a real X server (Xvfb) with keys injected by XTest: the raw events are seen
// whatever has the focus, and the key still reaches the focused window of another client.
#include <gtest/gtest.h>

#include "host/tecla_falar_x11.h"
#include "tests/support/qcoro_teste.h"

// Xlib last: its macros (Bool, Status) clash with Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

TEST(TeclaFalarX11, TeclaVistaSemConsumir) {
  Display* outro = XOpenDisplay(nullptr);
  ASSERT_TRUE(outro) << "needs an X server";
  // Another program's focused window.
  const Window w = XCreateSimpleWindow(outro, DefaultRootWindow(outro), 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(outro, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(outro, w);
  for (XEvent ev;;) {
    XNextEvent(outro, &ev);
    if (ev.type == MapNotify) break;
  }
  XSetInputFocus(outro, w, RevertToParent, CurrentTime);
  XSync(outro, False);

  processador_mic::Processador p([] { return std::unique_ptr<processador_mic::Denoiser>(); });
  QList<bool> ptt;
  tecla_falar::TeclaFalar tecla(p, tecla_falar::criarFonteX11(), [&](bool a) { ptt.append(a); });
  tecla.definir(true, QStringLiteral("KeyQ"));
  ASSERT_TRUE(tecla.instalada());

  const KeyCode q = XKeysymToKeycode(outro, XK_q), w2 = XKeysymToKeycode(outro, XK_w);
  XTestFakeKeyEvent(outro, w2, True, 0);  // another key: nothing
  XTestFakeKeyEvent(outro, w2, False, 0);
  for (int i = 0; i < 3; ++i) XTestFakeKeyEvent(outro, q, True, 0);  // down and two repeats
  XSync(outro, False);
  ASSERT_TRUE(teste::ate([&] { return !ptt.isEmpty(); }));
  EXPECT_TRUE(p.pttApertado());
  XTestFakeKeyEvent(outro, q, False, 0);
  XSync(outro, False);
  ASSERT_TRUE(teste::ate([&] { return ptt.size() >= 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(ptt, (QList<bool>{true, false}));
  EXPECT_FALSE(p.pttApertado());

  int apertos = 0, solturas = 0;
  ASSERT_TRUE(teste::ate([&] {
    while (XPending(outro)) {
      XEvent ev;
      XNextEvent(outro, &ev);
      if (ev.type == KeyPress && ev.xkey.keycode == q) ++apertos;
      if (ev.type == KeyRelease && ev.xkey.keycode == q) ++solturas;
    }
    return apertos >= 1 && solturas >= 1;
  }));

  tecla.definir(false, QString());
  EXPECT_FALSE(tecla.instalada());
  XTestFakeKeyEvent(outro, q, True, 0);
  XTestFakeKeyEvent(outro, q, False, 0);
  XSync(outro, False);
  teste::ate([] { return false; }, 100);
  EXPECT_EQ(ptt.size(), 2) << "removed: no more events";
  XCloseDisplay(outro);
}
