/*
 * Puts a MolduraJanela in a real top-level QWidget and checks what it draws and emits as the
 * window changes. A fixture builds the window, its manager and the frame anew for each test; the
 * tests then emit the manager's signals, call the widget's own show functions or send mouse
 * events, and read the result from the frame's getters. Changes of window state arrive through the
 * event loop, so they are awaited with teste::ate, while the focus signal and the full-screen flag
 * are expected to act at once.
 */
#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "app/foundation/moldura_janela.h"
#include "plugins/window/gerenciador_janela.h"
#include "tests/support/qcoro_teste.h"

namespace {

class Moldura : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag lives outside the fixture, so a test that stopped early with it set would hide the
    // bar in the next one.
    moldura::janelaEmTelaCheia().definir(false);
    conteudo = new QLabel(QStringLiteral("conteúdo"));
    m = new MolduraJanela(conteudo, &gj, cores, &janela);
    janela.resize(800, 600);
    // No layout is set here, so the frame gets the window's size by hand; the rim test takes its
    // points from that size.
    m->resize(800, 600);
    janela.show();
    // A fatal failure in SetUp skips the test body, so no test runs on a window that did not
    // appear.
    ASSERT_TRUE(teste::ate([&] { return janela.isVisible(); }));
  }
  QWidget janela;
  // Takes the address of janela, so it has to be declared after it.
  plugins::GerenciadorJanela gj{&janela};
  CoresMoldura cores;
  QLabel* conteudo = nullptr;
  MolduraJanela* m = nullptr;
};

TEST_F(Moldura, EstadosDaBarraEDaBorda) {
  EXPECT_TRUE(m->barraVisivel());
  EXPECT_EQ(m->iconeMaximizar(), QStringLiteral("janelaMaximizar"));
  EXPECT_EQ(m->corTitulo(), cores.tinta70);
  EXPECT_EQ(m->corBorda(), cores.regra);
  EXPECT_EQ(m->botaoFechar()->size(), QSize(46, 32));

  // Emitted by hand, so the check does not depend on the desktop moving the focus.
  Q_EMIT gj.focoMudou(false);
  EXPECT_EQ(m->corTitulo(), cores.tinta45);
  EXPECT_EQ(m->corBorda(), cores.tinta15);
  EXPECT_EQ(m->botaoMinimizar()->corIcone(), cores.tinta45);
  Q_EMIT gj.focoMudou(true);

  janela.showMaximized();
  // Waits on the icon rather than on the window, so it ends once the frame itself has noticed the
  // change.
  ASSERT_TRUE(teste::ate([&] { return m->iconeMaximizar() == QLatin1String("janelaRestaurar"); }));
  // An invalid colour means that no border is drawn.
  EXPECT_FALSE(m->corBorda().isValid());

  // Full screen hides bar and border; leaving it reads the maximised state again.
  moldura::janelaEmTelaCheia().definir(true);
  EXPECT_FALSE(m->barraVisivel());
  EXPECT_FALSE(m->corBorda().isValid());
  // Without bar and border the content starts at the frame's own corner, once the layout has been
  // redone.
  EXPECT_TRUE(teste::ate([&] { return conteudo->mapTo(m, QPoint(0, 0)) == QPoint(0, 0); }));
  moldura::janelaEmTelaCheia().definir(false);
  EXPECT_TRUE(m->barraVisivel());
  // The window stayed maximised throughout, so the restore icon has to come back, not the maximise
  // one.
  EXPECT_EQ(m->iconeMaximizar(), QStringLiteral("janelaRestaurar"));

  janela.showNormal();
  ASSERT_TRUE(teste::ate([&] { return m->iconeMaximizar() == QLatin1String("janelaMaximizar"); }));
  EXPECT_EQ(m->corBorda(), cores.regra);
}

TEST_F(Moldura, CliqueDuploAlternaMaximizarEFecharSoPede) {
  QTest::mouseDClick(m->areaDeArrasto(), Qt::LeftButton);
  ASSERT_TRUE(teste::ate([&] { return janela.isMaximized(); }));
  QTest::mouseDClick(m->areaDeArrasto(), Qt::LeftButton);
  ASSERT_TRUE(teste::ate([&] { return !janela.isMaximized(); }));

  QTest::mouseClick(m->botaoMaximizar(), Qt::LeftButton);
  ASSERT_TRUE(teste::ate([&] { return janela.isMaximized(); }));
  QTest::mouseClick(m->botaoMaximizar(), Qt::LeftButton);
  ASSERT_TRUE(teste::ate([&] { return !janela.isMaximized(); }));

  int pedidos = 0;
  // The button merely asks. This handler does the hiding, within the click, so the window is
  // already hidden on the next line.
  QObject::connect(&gj, &plugins::GerenciadorJanela::fecharPedido, &gj, [&] {
    ++pedidos;
    gj.ocultar();
  });
  QTest::mouseClick(m->botaoFechar(), Qt::LeftButton);
  EXPECT_EQ(pedidos, 1);
  EXPECT_FALSE(janela.isVisible());
  EXPECT_TRUE(m);  // the frame and its window live on

  // The handler above hid the window, and minimising is tried from a shown one.
  janela.show();
  QTest::mouseClick(m->botaoMinimizar(), Qt::LeftButton);
  EXPECT_TRUE(teste::ate([&] { return janela.isMinimized(); }));
}

// A press on the rim starts the system's resize from that edge or corner; only a window
// that is neither maximised nor in full screen has a rim to resize by.
TEST_F(Moldura, BordasRedimensionam) {
  QList<Qt::Edges> pedidos;
  QObject::connect(m, &MolduraJanela::redimensionarPedido, m, [&](Qt::Edges b) { pedidos << b; });
  const int w = m->width(), h = m->height();
  struct Caso {
    QPoint p;
    Qt::Edges bordas;
    Qt::CursorShape cursor;
  };
  // On the 800 × 600 frame the first two points are (1, 300) and (798, 300). The corner points lie
  // two or three pixels in from both sides, so two edges must be reported together.
  const QList<Caso> casos{
      {{1, h / 2}, Qt::LeftEdge, Qt::SizeHorCursor},
      {{w - 2, h / 2}, Qt::RightEdge, Qt::SizeHorCursor},
      {{w / 2, 0}, Qt::TopEdge, Qt::SizeVerCursor},
      {{w / 2, h - 1}, Qt::BottomEdge, Qt::SizeVerCursor},
      {{2, 2}, Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor},
      {{w - 3, h - 3}, Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor},
      {{w - 3, 3}, Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor},
      {{3, h - 3}, Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << c.p.x() << "," << c.p.y());
    // childAt finds the widget that would really get the press, and QTest wants the point in that
    // widget's own coordinates.
    QWidget* alvo = m->childAt(c.p);
    ASSERT_NE(alvo, nullptr);
    EXPECT_EQ(alvo->cursor().shape(), c.cursor);
    // Emptied for each case, so the comparison demands exactly one request from this press and
    // none from the release.
    pedidos.clear();
    QTest::mousePress(alvo, Qt::LeftButton, {}, alvo->mapFrom(m, c.p));
    QTest::mouseRelease(alvo, Qt::LeftButton, {}, alvo->mapFrom(m, c.p));
    EXPECT_EQ(pedidos, QList<Qt::Edges>{c.bordas});
    EXPECT_EQ(m->bordasEm(c.p), c.bordas);
  }
  // Inside, the content and the title bar keep their clicks.
  EXPECT_EQ(m->bordasEm({w / 2, h / 2}), Qt::Edges());
  // The buttons are 32 pixels high, so y = 16 is halfway down them.
  EXPECT_EQ(m->childAt(w / 2, 16), m->areaDeArrasto());

  janela.showMaximized();
  ASSERT_TRUE(teste::ate([&] { return janela.isMaximized(); }));
  // The frame may learn of the new state after the window does, and bordasEm is asked right after
  // this.
  ASSERT_TRUE(teste::ate([&] { return m->iconeMaximizar() == QLatin1String("janelaRestaurar"); }));
  EXPECT_EQ(m->bordasEm({1, m->height() / 2}), Qt::Edges());
  EXPECT_NE(m->childAt(1, m->height() / 2)->cursor().shape(), Qt::SizeHorCursor);
}

}  // namespace
