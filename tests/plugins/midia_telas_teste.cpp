// Screen information under Xvfb: the one screen, and a monitor added through RandR.
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <memory>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "plugins/screen/plugin.h"
#include "plugins/screen/telas.h"
#include "tests/support/qcoro_teste.h"

namespace {

using plugins::InfoTela;

TEST(Telas, ListaATelaESegueUmMonitorNovo) {
  std::unique_ptr<QObject> servico(plugins::screen::criar({}));
  auto* telas = qobject_cast<plugins::Telas*>(servico.get());
  ASSERT_TRUE(telas);
  QList<InfoTela> lista = telas->telas();
  ASSERT_EQ(lista.size(), 1);
  EXPECT_FALSE(lista[0].nome.isEmpty());
  EXPECT_EQ(lista[0].geometria, QRect(0, 0, 1920, 1080));
  EXPECT_EQ(lista[0].escala, 1.0);
  EXPECT_TRUE(lista[0].principal);

  int avisos = 0, avisosDoOutro = 0;
  // Two observers: the first is removed later by its id, the second stays as the control that
  // shows notices still go out.
  const int id = telas->observar([&] { ++avisos; });
  telas->observar([&] { ++avisosDoOutro; });

  // Split the desktop in two monitors, as a second display would.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  XRRMonitorInfo* m = XRRAllocateMonitor(d, 0);
  m->name = XInternAtom(d, "DIREITA", False);
  // The right half of the 1920-pixel screen: 960 + 960 = 1920. The left half is left to the
  // original monitor.
  m->x = 960;
  m->y = 0;
  m->width = 960;
  m->height = 1080;
  m->mwidth = 250;
  m->mheight = 280;
  XRRSetMonitor(d, DefaultRootWindow(d), m);
  XSync(d, False);
  // The list and the notices are polled separately, as both follow from X events handled in the
  // event loop.
  ASSERT_TRUE(teste::ate([&] { return telas->telas().size() == 2; }));
  ASSERT_TRUE(teste::ate([&] { return avisos > 0 && avisosDoOutro > 0; }));
  lista = telas->telas();
  EXPECT_TRUE(lista[0].principal);
  EXPECT_FALSE(lista[1].principal);
  EXPECT_TRUE(lista.contains(InfoTela{QStringLiteral("DIREITA"), QRect(960, 0, 960, 1080), 1.0, false}));
  EXPECT_EQ(avisos, 1) << "one notice per burst";

  telas->deixarDeObservar(id);
  XRRDeleteMonitor(d, DefaultRootWindow(d), m->name);
  XSync(d, False);
  // The second observer's count goes from 1 for the added monitor to 2 for the removed one.
  // Waiting for it proves the removal was announced, so an unchanged `avisos` means the first was
  // really dropped.
  ASSERT_TRUE(teste::ate([&] { return telas->telas().size() == 1 && avisosDoOutro == 2; }));
  EXPECT_EQ(avisos, 1) << "no longer observing";
  EXPECT_EQ(telas->telas()[0].geometria, QRect(0, 0, 1920, 1080));
  // Freed only now because the delete above still reads `m->name`.
  XRRFreeMonitors(m);
  XCloseDisplay(d);
}

}  // namespace
