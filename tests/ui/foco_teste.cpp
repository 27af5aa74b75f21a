// Window focus: pulse clocks tick only while listened to and focused; animations under
// SoComFoco freeze (no repaint) while the window is not focused.
#include <gtest/gtest.h>

#include <QPaintEvent>

#include "app/ui/foco.h"
#include "tests/support/qcoro_teste.h"
#include "tests/ui/suporte.h"

namespace {

// Drives a pulse clock from a RelogioFalso moved by hand and counts the calls to its listeners,
// then counts the repaints of an animated widget inside a SoComFoco frame. Both tests flip the
// focus state returned by focoDaJanela(), so each sets it to true first instead of relying on what
// ran before. Contador turns paint events into a number, which lets the second test tell a frozen
// animation from a running one.
class Contador : public QWidget {
 public:
  using QWidget::QWidget;
  int pinturas = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++pinturas; }
};

TEST(RelogioDePulso, TiquetaqueiaSoComOuvinteEFoco) {
  RelogioFalso relogio;
  focoDaJanela().definir(true);
  RelogioDePulso pulso(1600);
  EXPECT_EQ(pulso.intervaloMs(), 83);
  // 33 is 1000 / 30 truncated, so the second argument acts as ticks per second; the 83 above is
  // what 12 a second would give.
  EXPECT_EQ(RelogioDePulso(1600, 30).intervaloMs(), 33);
  EXPECT_FALSE(pulso.tiquetaqueando());
  int pulsos = 0;
  {
    Assinatura a = pulso.assinar([&] { ++pulsos; });
    Assinatura b = pulso.assinar([&] { ++pulsos; });
    EXPECT_TRUE(pulso.tiquetaqueando());
    relogio.avancar(83);
    EXPECT_EQ(pulsos, 2);
    focoDaJanela().definir(false);
    EXPECT_FALSE(pulso.tiquetaqueando());
    relogio.avancar(1000);
    EXPECT_EQ(pulsos, 2);
    relogio.definirAgora(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + 800, Qt::UTC));  // wall clock moved on while unfocused
    focoDaJanela().definir(true);
    EXPECT_TRUE(pulso.tiquetaqueando());
    // A clock made just now has seen no ticks, so equal phases show that fase() follows the wall
    // clock and loses nothing while unfocused.
    RelogioDePulso outro(1600);
    EXPECT_EQ(pulso.fase(), outro.fase());
  }
  EXPECT_FALSE(pulso.tiquetaqueando());  // the last listener left
  const qint64 base = 1'700'000'000'000 - (1'700'000'000'000 % 1600);
  const struct {
    qint64 ms;
    double onda;
  } casos[] = {{0, 0}, {400, 0.5}, {800, 1}, {1200, 0.5}};
  for (const auto& c : casos) {
    relogio.definirAgora(QDateTime::fromMSecsSinceEpoch(base + c.ms, Qt::UTC));
    EXPECT_NEAR(pulso.onda(), c.onda, 1e-9) << c.ms;
  }
}

TEST(SoComFoco, AnimacaoCongelaSemRepintar) {
  focoDaJanela().definir(true);
  SoComFoco moldura;
  auto* alvo = new Contador(&moldura);
  moldura.resize(100, 100);
  moldura.show();
  QCoreApplication::processEvents();
  Animacao anim(alvo, 100000);
  anim.setLoopCount(-1);
  anim.reiniciar();
  EXPECT_EQ(anim.state(), QAbstractAnimation::Running);

  focoDaJanela().definir(false);
  EXPECT_EQ(anim.state(), QAbstractAnimation::Paused);
  const int parado = anim.currentTime();
  // Lets repaints already requested run before the count is taken, or they would look like
  // painting while frozen.
  QCoreApplication::processEvents();
  const int pinturas = alvo->pinturas;
  // Animation ticks come from Qt's animation timer: give it many chances to step.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(alvo->pinturas, pinturas);
  EXPECT_EQ(anim.currentTime(), parado);

  focoDaJanela().definir(true);
  EXPECT_EQ(anim.state(), QAbstractAnimation::Running);
  EXPECT_TRUE(teste::ate([&] { return alvo->pinturas > pinturas; }, 5000));
}

}  // namespace
