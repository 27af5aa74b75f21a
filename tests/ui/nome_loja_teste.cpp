// Name effects: the pose table on the clock's time, and when a name moves at all.
#include <gtest/gtest.h>

#include "app/ui/itens_loja.h"
#include "app/ui/nome_loja.h"
#include "tests/ui/suporte.h"

namespace {

// Checks name effects first as plain functions of time and then on the NomeLoja widget that uses
// them. A missing time stands for a name that is not moving, and each effect then has a fixed
// still pose. pintura renders a widget to an image so that two names can be compared pixel by
// pixel. The last test shows that a name moves only inside an animating ArteAnimada and without
// reduced motion, and that the shared clock ticks only while some name needs it.
QImage pintura(QWidget& w) {
  w.resize(w.sizeHint());
  QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, which would make equal names compare as different.
  img.fill(Qt::transparent);
  // Leaves out the window background, so only what the name itself paints is compared.
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

TEST(EfeitosNome, TabelaDePoses) {
  using efeitosNome::pose;
  struct {
    double t;
    // The last row repeats the second one 3 s later, with the same result.
    qreal opacidade;
  } neon[] = {{0.3, 1}, {0.6, 0.5}, {0.735, 0.5}, {0.75, 1}, {1.62, 0.5}, {1.71, 1}, {3.6, 0.5}};
  for (const auto& c : neon) EXPECT_EQ(pose("neon", c.t).opacidade, c.opacidade) << c.t;
  EXPECT_EQ(pose("neon", std::nullopt).opacidade, 1);

  const QColor flash(0xFF, 0xE4, 0x5C), calmo(0xC9, 0xD4, 0xFF);
  // Here m is the share of a 3.4 s cycle: 0.17 / 3.4 = 0.05.
  EXPECT_EQ(pose("eletrico", 0.0).cor, flash);
  EXPECT_EQ(pose("eletrico", 0.102).cor, calmo);  // m 0.03: between the flashes
  EXPECT_EQ(pose("eletrico", 0.17).cor, flash);   // m 0.05
  EXPECT_EQ(pose("eletrico", 0.34).cor, calmo);   // m 0.1
  EXPECT_EQ(pose("eletrico", std::nullopt).cor, calmo);

  struct {
    std::optional<double> m;
    QPointF o1, o2;
  } glitch[] = {{0.89, {-4, -1}, {4, 1}}, {0.92, {3, 1}, {-3, 0}}, {0.95, {-2, 0}, {2, -1}}, {0.5, {-1, 0}, {1, 0}}, {std::nullopt, {-1, 0}, {1, 0}}};
  for (const auto& c : glitch) {
    // m is the share of a 2.6 s cycle, so 0.89 becomes 2.314 s. An empty m asks for the still
    // pose.
    const PoseNome p = pose("glitch", c.m ? std::optional(*c.m * 2.6) : std::nullopt);
    ASSERT_EQ(p.copias.size(), 2);
    EXPECT_EQ(p.copias[0].deslocamento, c.o1) << c.m.value_or(-1);
    EXPECT_EQ(p.copias[1].deslocamento, c.o2) << c.m.value_or(-1);
  }

  EXPECT_TRUE(pose("terminal", std::nullopt).cursor);
  EXPECT_TRUE(pose("terminal", 12.2).cursor);
  EXPECT_FALSE(pose("terminal", 12.7).cursor);

  // With a single letter there are no steps to divide the range by, and the hue stays at its
  // start.
  EXPECT_EQ(efeitosNome::matizOnda(0, 1), 330);
  // Five letters share the 60 degrees from 330 to 270 in four steps of 15.
  const qreal cinco[] = {330, 315, 300, 285, 270};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(efeitosNome::matizOnda(i, 5), cinco[i]);
  EXPECT_DOUBLE_EQ(efeitosNome::subidaOnda(0, 0.48), 3);
  EXPECT_DOUBLE_EQ(efeitosNome::subidaOnda(0, 0.24), 1.5);
  EXPECT_DOUBLE_EQ(efeitosNome::subidaOnda(1, 0.58), 3) << "0.1 s after the letter before";
  EXPECT_EQ(efeitosNome::subidaOnda(0, 1.2), 0);
  EXPECT_EQ(efeitosNome::subidaOnda(0, std::nullopt), 0);

  struct {
    const char* chave;
    std::optional<double> t;
    qreal e;
  } deslocamentos[] = {{"fogo", 0.6, -0.5}, {"fogo", std::nullopt, 0}, {"ouro", 0.9, -1},  {"ouro", 2.7, 0},
                       {"ouro", std::nullopt, -2}, {"vermil", 0.6, -1.5}, {"vermil", std::nullopt, -2}, {"fogo", 59.9, -2 * std::fmod(59.9, 2.4) / 2.4}};
  // For the last row, 59.9 leaves 2.3 after 24 cycles of 2.4 s, so e is -2 × 2.3 / 2.4, about
  // -1.917.
  for (const auto& c : deslocamentos) EXPECT_NEAR(*pose(c.chave, c.t).e, c.e, 1e-9) << c.chave << " " << c.t.value_or(-1);
  EXPECT_EQ(efeitosNome::gradiente("ouro")->k, 3);
  EXPECT_EQ(efeitosNome::gradiente("rgb")->k, 2);
}

TEST(NomeLoja, EfeitoDesconhecidoEONomeSimples) {
  const EstiloTexto e = Tx::corpo(14);
  NomeLoja simples(QStringLiteral("Ana"), e, std::nullopt);
  NomeLoja desconhecido(QStringLiteral("Ana"), e, QStringLiteral("arco-iris"));
  EXPECT_EQ(desconhecido.chave(), std::nullopt);
  // An unknown id has to paint exactly like a name with no effect.
  EXPECT_EQ(pintura(simples), pintura(desconhecido));
  NomeLoja neon(QStringLiteral("Ana"), e, QStringLiteral("fliperama"));
  // The item id and the effect key differ: "fliperama" uses the effect "neon".
  EXPECT_EQ(neon.chave(), QStringLiteral("neon"));
  EXPECT_NE(pintura(neon), pintura(simples));
}

TEST(NomeLoja, SoMexeDentroDeUmMarcadorQueAnima) {
  RelogioFalso relogio;
  QWidget janela;
  auto* m = new ArteAnimada(false, nullptr, &janela);
  auto* n = new NomeLoja(QStringLiteral("zeca"), Tx::corpo(14), QStringLiteral("code"), m);
  auto* solto = new NomeLoja(QStringLiteral("zeca"), Tx::corpo(14), QStringLiteral("code"), &janela);
  janela.show();
  EXPECT_FALSE(n->animando());
  EXPECT_FALSE(solto->animando());
  EXPECT_FALSE(efeitosNome::relogio().tiquetaqueando());
  const QSize parado = n->sizeHint();
  m->definirAnimar(true);
  EXPECT_TRUE(n->animando());
  EXPECT_TRUE(efeitosNome::relogio().tiquetaqueando());
  // t is the second within the wall clock's minute, shared by every name.
  relogio.definirAgora(QDateTime(QDate(2026, 1, 5), QTime(12, 7, 42, 500), Qt::UTC));
  EXPECT_DOUBLE_EQ(*n->tempo(), 42.5);
  // 42.5 + 17.6 = 60.1 s, which is 0.1 s into the next minute.
  relogio.avancar(17600);
  EXPECT_NEAR(*n->tempo(), 0.1, 1e-9) << "wraps at the turn of the minute";
  EXPECT_EQ(n->sizeHint(), parado) << "the cursor's place is kept while it blinks";
  movimentoReduzido().definir(true);
  EXPECT_FALSE(n->animando());
  EXPECT_EQ(n->tempo(), std::nullopt);
  // A global setting: it is put back here, and the name starts moving again by itself.
  movimentoReduzido().definir(false);
  EXPECT_TRUE(n->animando());
  m->definirAnimar(false);
  EXPECT_FALSE(n->animando());
  // The last moving name has stopped, so the shared clock stops too.
  EXPECT_FALSE(efeitosNome::relogio().tiquetaqueando());
}

}  // namespace
