// The colour picker over a real root overlay, driven with mouse and keys.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "app/screens/community/escolher_cor.h"
#include "app/ui/cores.h"
#include "tests/screens/por_nome.h"
#include "tests/support/fotos_guardadas.h"
#include "tests/support/qcoro_teste.h"
#include "tests/ui/suporte.h"

namespace {

using perfil::CorHsv;

struct Pedido {
  bool feito = false;
  std::optional<QString> cor;
};

QCoro::Task<> pedirCor(QPointer<QWidget> ancora, QString inicial, std::shared_ptr<Pedido> p) {
  p->cor = co_await perfil::escolherCor(ancora, inicial);
  p->feito = true;
}

class SeletorDeCor : public ::testing::Test {
 protected:
  SeletorDeCor() {
    ancora = new QPushButton(QStringLiteral("Cor"), &raiz);
    ancora->setGeometry(40, 30, 80, 30);
    ancora->show();
  }
  // Opens the picker under the anchor; the task runs until the test ends.
  perfil::SeletorCor* abrir(const QString& inicial) {
    pedido = std::make_shared<Pedido>();
    tarefa = std::make_unique<QCoro::Task<>>(pedirCor(ancora, inicial, pedido));
    QCoreApplication::processEvents();
    return perfil::seletorAberto();
  }
  void pressionar(QWidget* w, QPoint local, std::optional<QPoint> ate = std::nullopt) {
    QTest::mousePress(w, Qt::LeftButton, {}, local);
    if (ate) {
      QMouseEvent mover(QEvent::MouseMove, QPointF(*ate), w->mapToGlobal(QPointF(*ate)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w, &mover);
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, ate.value_or(local));
  }

  SemMovimento semMovimento;
  RaizDeTeste raiz;
  QPushButton* ancora;
  std::shared_ptr<Pedido> pedido;
  std::unique_ptr<QCoro::Task<>> tarefa;
};

TEST(RegrasSeletorCor, PressoesNoQuadradoENaBarraFicamNosLimites) {
  struct Caso {
    const char* nome;
    QPointF ponto;  // in the square
    qreal saturacao, valor;
  };
  for (const Caso& c : {Caso{"canto de cima à direita", {220, 0}, 1, 1}, Caso{"abaixo do quadrado", {110, 400}, 0.5, 0},
                        Caso{"acima e à esquerda", {-30, -30}, 0, 1}, Caso{"meio", {55, 35}, 0.25, 0.75}}) {
    const CorHsv r = perfil::noQuadrado(CorHsv{120, 0.3, 0.3}, c.ponto);
    EXPECT_DOUBLE_EQ(r.saturacao, c.saturacao) << c.nome;
    EXPECT_DOUBLE_EQ(r.valor, c.valor) << c.nome;
    EXPECT_DOUBLE_EQ(r.matiz, 120) << c.nome;
  }
  EXPECT_DOUBLE_EQ(perfil::naBarra({}, 220).matiz, 359.9);
  EXPECT_DOUBLE_EQ(perfil::naBarra({}, 500).matiz, 359.9);
  EXPECT_DOUBLE_EQ(perfil::naBarra({}, -5).matiz, 0);
  EXPECT_DOUBLE_EQ(perfil::naBarra({}, 110).matiz, 180);
  // The top of the hue range is still a red, not the wrapped-around start.
  EXPECT_EQ(cores::hexDeCor(CorHsv{359.9, 1, 1}.cor()), QStringLiteral("#FF0000"));
  // Text that is no colour opens on the kit's fallback instead of failing.
  EXPECT_EQ(cores::hexDeCor(CorHsv::de(cores::corDeHex(QStringLiteral("red; drop table"))).cor()),
            cores::hexDeCor(cores::corDeHex(QStringLiteral("nada"))));
}

TEST_F(SeletorDeCor, AbreSobAAncoraComOAnelNaCorInicialEOkResponde) {
  perfil::SeletorCor* s = abrir(QStringLiteral("#ff0000"));
  ASSERT_NE(s, nullptr);
  const QPoint topo = s->mapTo(&raiz, QPoint(0, 0));
  EXPECT_EQ(topo, QPoint(40, 30 + 30 + 6));
  EXPECT_EQ(perfil::centroDoAnel(s->atual()), QPointF(220, 0));
  EXPECT_EQ(s->hex(), QStringLiteral("#FF0000"));
  EXPECT_EQ(s->quadrado()->size(), QSize(220, 140));
  EXPECT_EQ(s->barra()->size(), QSize(220, 16));
  EXPECT_EQ(s->barra()->y() - (s->quadrado()->y() + 140), 10);
  EXPECT_TRUE(fotos::igualAGuardadaEm(s->grab().toImage(), QStringLiteral("tests/screens/comunidade_imagens"),
                                      QStringLiteral("seletor-vermelho"), {24, 10}));
  teste::clicar(s->botaoOk());
  ASSERT_TRUE(teste::ate([&] { return pedido->feito; }));
  EXPECT_EQ(pedido->cor, QStringLiteral("#FF0000"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(perfil::seletorAberto(), nullptr);
}

TEST_F(SeletorDeCor, ArrastarEscolheEAsTeclasMovem) {
  perfil::SeletorCor* s = abrir(QStringLiteral("#336699"));
  ASSERT_NE(s, nullptr);
  pressionar(s->barra(), QPoint(10, 8), QPoint(219 + 40, 8));
  EXPECT_DOUBLE_EQ(s->atual().matiz, 359.9);
  pressionar(s->quadrado(), QPoint(110, 70), QPoint(110, 300));
  EXPECT_DOUBLE_EQ(s->atual().valor, 0);
  EXPECT_DOUBLE_EQ(s->atual().saturacao, 0.5);
  EXPECT_EQ(s->hex(), QStringLiteral("#000000"));
  // From the keyboard: brighter, then a hue to the left.
  s->quadrado()->setFocus();
  for (int i = 0; i < 50; ++i) QTest::keyClick(s->quadrado(), Qt::Key_Up);
  EXPECT_NEAR(s->atual().valor, 1, 1e-9);
  s->barra()->setFocus();
  QTest::keyClick(s->barra(), Qt::Key_Left);
  EXPECT_NEAR(s->atual().matiz, 354.9, 1e-9);
  const QString escolhida = s->hex();
  QTest::keyClick(s->botaoOk(), Qt::Key_Return);
  ASSERT_TRUE(teste::ate([&] { return pedido->feito; }));
  EXPECT_EQ(pedido->cor, escolhida);
  EXPECT_TRUE(pedido->cor->startsWith(QLatin1Char('#')) && *pedido->cor == pedido->cor->toUpper());
}

TEST_F(SeletorDeCor, PressaoForaFechaERespondeNadaLogo) {
  perfil::SeletorCor* s = abrir(QStringLiteral("#00ff00"));
  ASSERT_NE(s, nullptr);
  pressionar(s->quadrado(), QPoint(5, 5));
  QTest::mouseClick(&raiz, Qt::LeftButton, {}, QPoint(800, 600));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(teste::ate([&] { return pedido->feito; }, 2000));
  EXPECT_EQ(pedido->cor, std::nullopt);
  EXPECT_EQ(perfil::seletorAberto(), nullptr);
}

TEST(SeletorSemRaiz, RespondeNadaSemOverlay) {
  QWidget ancora;
  ancora.resize(20, 20);
  EXPECT_EQ(teste::esperar(perfil::escolherCor(&ancora, QStringLiteral("#123456"))), std::nullopt);
}

}  // namespace
