// The picture comparison itself: what the rasteriser moves passes, what a person would see fails.
#include <gtest/gtest.h>

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <functional>

#include "app/ui/cores.h"
#include "app/ui/galeria/galeria.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"
#include "app/ui/tokens.h"
#include "tests/ui/fotos.h"
#include "tests/ui/suporte.h"

namespace {

// Checks the picture comparison from both sides: changes a person would notice must be reported,
// while rounding noise and scattered pixels must pass. The gallery page is grabbed once as
// Format_ARGB32, then each case alters a copy and compares it with that grab. The verdict comes
// from blocosAcima, a count of squares, so the same number of changed pixels can pass or fail by
// how closely they sit. The palette and tokens have to be set before the page is built, since it
// is painted with them.
QImage paginaDeImagens() {
  std::unique_ptr<QWidget> pagina(galeria::paginaDeImagens());
  pagina->resize(1100, pagina->sizeHint().height());
  pagina->show();
  QCoreApplication::processEvents();
  QTest::qWait(30);  // the shared SVG bitmaps render off the first paint
  return pagina->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// base.copy() is a deep copy, so the cases can't add up on one another: each starts from the
// untouched page.
QImage com(const QImage& base, const std::function<void(QPainter&)>& desenho) {
  QImage img = base.copy();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  desenho(p);
  return img;
}

TEST(ComparacaoDeFotos, OQueSeVeFalhaOQueORasterizadorMovePassa) {
  SemMovimento semMovimento;
  T::paleta().definir(paletaPadrao());
  tokens::aplicarNaAplicacao();
  const QImage atual = paginaDeImagens();
  // The same page painted again matches its stored picture.
  EXPECT_TRUE(fotos::igualAGuardada(atual, QStringLiteral("imagens-padrao")));

  const fotos::Tolerancia t;
  const QPointF canto(24, atual.height() - 24.0);
  struct Caso {
    const char* nome;
    std::function<void(QPainter&)> desenho;
  };
  const Caso mudancas[] = {
      {"a line of error text", [&](QPainter& p) {
         p.setFont(fontePx(13));
         p.setPen(T::destrutivo());
         p.drawText(canto, QStringLiteral("Não foi possível entrar. Confira o e-mail e a senha."));
       }},
      {"one letter", [&](QPainter& p) {
         p.setFont(fontePx(14.08));
         p.setPen(T::tinta());
         p.drawText(canto, QStringLiteral("e"));
       }},
      {"a small icon", [&](QPainter& p) { icones::pintar(p, QRectF(canto.x(), canto.y() - 16, 16, 16), QStringLiteral("mais"), T::tinta70(), 2); }},
      {"a button a shade lighter", [&](QPainter& p) {
         p.fillRect(QRectF(canto.x(), canto.y() - 36, 120, 36), cores::misturar(T::fundo(), T::tinta(), 0.15));
       }},
  };
  for (const Caso& c : mudancas) {
    SCOPED_TRACE(c.nome);
    const fotos::Diferenca d = fotos::comparar(com(atual, c.desenho), atual, t);
    EXPECT_GT(d.blocosAcima, 0) << d.pixels << " pixels, at most " << d.piorBloco << " in a square";
  }

  // Every channel of every pixel moved by up to the tolerance, as a rounding would.
  QImage arredondada = atual.copy();
  QRandomGenerator aleatorio(7);
  for (int y = 0; y < arredondada.height(); ++y) {
    // Reading the row as QRgb relies on the 32-bit format the page was converted to.
    auto* linha = reinterpret_cast<QRgb*>(arredondada.scanLine(y));
    for (int x = 0; x < arredondada.width(); ++x) {
      // bounded(n) gives 0 to n - 1, so the shift runs from -canal to +canal; with canal at 2 it
      // would be bounded(5) - 2, that is -2 to 2. The clamp can only shorten a move.
      auto mover = [&](int v) { return std::clamp(v + int(aleatorio.bounded(2 * t.canal + 1)) - t.canal, 0, 255); };
      linha[x] = qRgba(mover(qRed(linha[x])), mover(qGreen(linha[x])), mover(qBlue(linha[x])), qAlpha(linha[x]));
    }
  }
  EXPECT_EQ(fotos::comparar(arredondada, atual, t).pixels, 0);
  // A stray pixel here and there (a glyph's edge rounded the other way) passes.
  const QImage esparsa = com(atual, [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    // One 2 × 1 mark in each 16 × 16 cell: a picture 1100 pixels wide gets 69 marks a row, or 138
    // pixels, so eight rows already pass the 1000 asked for below.
    for (int y = 3; y < atual.height(); y += 16)
      for (int x = 5; x < atual.width(); x += 16) p.fillRect(x, y, 2, 1, QColor(255, 0, 255));
  });
  const fotos::Diferenca d = fotos::comparar(esparsa, atual, t);
  EXPECT_GT(d.pixels, 1000);
  EXPECT_EQ(d.blocosAcima, 0);
}

}  // namespace
