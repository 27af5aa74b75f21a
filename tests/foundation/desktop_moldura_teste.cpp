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
    moldura::janelaEmTelaCheia().definir(false);
    conteudo = new QLabel(QStringLiteral("conteúdo"));
    m = new MolduraJanela(conteudo, &gj, cores, &janela);
    janela.resize(800, 600);
    m->resize(800, 600);
    janela.show();
    ASSERT_TRUE(teste::ate([&] { return janela.isVisible(); }));
  }
  QWidget janela;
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

  Q_EMIT gj.focoMudou(false);
  EXPECT_EQ(m->corTitulo(), cores.tinta45);
  EXPECT_EQ(m->corBorda(), cores.tinta15);
  EXPECT_EQ(m->botaoMinimizar()->corIcone(), cores.tinta45);
  Q_EMIT gj.focoMudou(true);

  janela.showMaximized();
  ASSERT_TRUE(teste::ate([&] { return m->iconeMaximizar() == QLatin1String("janelaRestaurar"); }));
  EXPECT_FALSE(m->corBorda().isValid());

  // Full screen hides bar and border; leaving it reads the maximised state again.
  moldura::janelaEmTelaCheia().definir(true);
  EXPECT_FALSE(m->barraVisivel());
  EXPECT_FALSE(m->corBorda().isValid());
  EXPECT_TRUE(teste::ate([&] { return conteudo->mapTo(m, QPoint(0, 0)) == QPoint(0, 0); }));
  moldura::janelaEmTelaCheia().definir(false);
  EXPECT_TRUE(m->barraVisivel());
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
  QObject::connect(&gj, &plugins::GerenciadorJanela::fecharPedido, &gj, [&] {
    ++pedidos;
    gj.ocultar();
  });
  QTest::mouseClick(m->botaoFechar(), Qt::LeftButton);
  EXPECT_EQ(pedidos, 1);
  EXPECT_FALSE(janela.isVisible());
  EXPECT_TRUE(m);  // the frame and its window live on

  janela.show();
  QTest::mouseClick(m->botaoMinimizar(), Qt::LeftButton);
  EXPECT_TRUE(teste::ate([&] { return janela.isMinimized(); }));
}

}  // namespace
