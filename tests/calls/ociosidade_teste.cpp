// Idle time: the tick arithmetic, and the X11 form on real X servers (with input injected by
// XTest, and one started without the screen-saver extension).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "app/calls/ociosidade.h"
#include "app/calls/ociosidade_x11.h"

// Xlib last: its macros clash with Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

TEST(Ociosidade, DiferencaDeTicks) {
  struct Caso {
    uint32_t tick, ultima;
    int segundos;
  } casos[] = {
      {10'000, 8'500, 1},           // 1500 ms
      {10'000, 9'001, 0},           // 999 ms
      {10'000, 10'000, 0},
      {1'000, 0xFFFF'FFFFu - 999, 2},  // the counter wrapped past zero: 2000 ms, not −49.7 days
      {0xFFFF'FFFFu, 0, 4'294'967},
  };
  for (const Caso& c : casos) EXPECT_EQ(ociosidade::segundosEntre(c.tick, c.ultima), c.segundos) << c.tick << " " << c.ultima;
}

TEST(Ociosidade, EntradaZeraNoX11) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d) << "needs an X server";
  QThread::msleep(1100);
  const auto antes = ociosidade::segundosDe(d);
  ASSERT_TRUE(antes.has_value());
  EXPECT_GE(*antes, 1);
  XTestFakeRelativeMotionEvent(d, 5, 5, 0);
  XSync(d, False);
  const auto depois = ociosidade::segundosDe(d);
  ASSERT_TRUE(depois.has_value());
  EXPECT_EQ(*depois, 0);
  // The platform's own query answers on this server too (the tests run on xcb).
  EXPECT_TRUE(ociosidade::segundos().has_value());
  XCloseDisplay(d);
}

TEST(Ociosidade, SemExtensaoNada) {
  // A display number of our own, free when its lock file is absent.
  int n = 200 + int(QCoreApplication::applicationPid() % 300);
  while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) ++n;
  QProcess x;
  x.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                   QStringLiteral("-extension"), QStringLiteral("MIT-SCREEN-SAVER")});
  ASSERT_TRUE(x.waitForStarted());
  const QByteArray nome = QStringLiteral(":%1").arg(n).toUtf8();
  Display* d = nullptr;
  for (int i = 0; i < 100 && !d; ++i) {
    d = XOpenDisplay(nome.constData());
    if (!d) QThread::msleep(50);
  }
  ASSERT_TRUE(d) << "Xvfb did not start";
  EXPECT_FALSE(ociosidade::segundosDe(d).has_value());
  XCloseDisplay(d);
  x.terminate();
  x.waitForFinished();
}
