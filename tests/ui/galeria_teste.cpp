// The gallery as pictures (saved to the build folder for review) and the icon set.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

#include "app/ui/galeria/galeria.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/temas.h"
#include "app/ui/tokens.h"
#include "tests/ui/fotos.h"
#include "tests/ui/suporte.h"

namespace {

// Paints the gallery under two palettes and either saves the pictures or compares them with stored
// ones, then draws the icon table in several colours. Each page test follows one order: set the
// palette, apply the tokens, build the page, show it, let events run and only then grab it. The
// palette outlives a test, so both page tests put the standard one back at the end. A theme code
// that porCodigo does not find falls back to that same palette.
TEST(Galeria, FotosEmDoisTemas) {
  SemMovimento semMovimento;
  const QString pasta = qEnvironmentVariable("ONDREL_BUILD", QDir::currentPath()) + QStringLiteral("/galeria");
  QDir().mkpath(pasta);
  for (const char* codigo : {"", "lavanda"}) {
    const TemaZumel* t = temas::porCodigo(QString::fromLatin1(codigo));
    T::paleta().definir(t ? temas::paletaDoTema(*t) : paletaPadrao());
    tokens::aplicarNaAplicacao();
    std::unique_ptr<QWidget> pagina(galeria::pagina());
    pagina->resize(1100, pagina->sizeHint().height());
    pagina->show();
    QCoreApplication::processEvents();
    const QImage img = pagina->grab().toImage();
    const QString arquivo = pasta + QStringLiteral("/galeria-%1.png").arg(*codigo ? codigo : "padrao");
    EXPECT_TRUE(img.save(arquivo)) << arquivo.toStdString();
    EXPECT_FALSE(img.isNull());
  }
  T::paleta().definir(paletaPadrao());
}

// Avatars, item art, names, fonts, the list, the update strip and an open menu, in a dark and a
// light theme, against their stored pictures.
TEST(Galeria, ImagensEMenuIguaisAsGuardadas) {
  SemMovimento semMovimento;
  for (const char* codigo : {"", "lavanda"}) {
    SCOPED_TRACE(codigo);
    const TemaZumel* t = temas::porCodigo(QString::fromLatin1(codigo));
    T::paleta().definir(t ? temas::paletaDoTema(*t) : paletaPadrao());
    tokens::aplicarNaAplicacao();
    const QString sufixo = QString::fromLatin1(*codigo ? codigo : "padrao");
    std::unique_ptr<QWidget> pagina(galeria::paginaDeImagens());
    pagina->resize(1100, pagina->sizeHint().height());
    pagina->show();
    QCoreApplication::processEvents();
    QTest::qWait(30);  // the shared SVG bitmaps render off the first paint
    EXPECT_TRUE(fotos::igualAGuardada(pagina->grab().toImage(), QStringLiteral("imagens-") + sufixo));

    RaizDeTeste raiz;
    MenuContexto::abrirNoPonto(raiz.mapToGlobal(QPointF(40, 40)), galeria::exemploDeMenu());
    QWidget* menu = MenuContexto::caixaAberta();
    // Stops the test here, because menu is dereferenced just below.
    ASSERT_NE(menu, nullptr);
    QCoreApplication::processEvents();
    // geometry() is relative to the menu's parent, so the crop is right only while that parent
    // shares raiz's origin.
    EXPECT_TRUE(fotos::igualAGuardada(raiz.grab(menu->geometry()).toImage(), QStringLiteral("menu-") + sufixo));
    MenuContexto::fechar();
    // Runs pending deleteLater calls now, while raiz still exists, so a menu waiting for deletion
    // does not reach the next theme's turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  T::paleta().definir(paletaPadrao());
}

TEST(Icones, TodosOsNomesDesenhamEmQualquerCor) {
  ASSERT_EQ(icones::tabela().size(), 101u);
  // QtSvg resolves currentColor from the document's color attribute.
  QString doc = icones::documento(QStringLiteral("mais"), 2);
  // Overwrites the first four characters, so documento() must begin with the bare svg opening for
  // the result to stay valid.
  doc.replace(0, 4, QStringLiteral("<svg color=\"#ff0000\""));
  QSvgRenderer r(doc.toUtf8());
  QImage ref(24, 24, QImage::Format_ARGB32);
  ref.fill(Qt::transparent);
  QPainter rp(&ref);
  r.render(&rp);
  rp.end();
  EXPECT_EQ(ref.pixelColor(12, 12), QColor(255, 0, 0));

  for (const QColor cor : {QColor(Qt::white), QColor(0x15, 0x8A, 0x3E), comAlfa(QColor(0xE7, 0xEB, 0xE2), 0.7)}) {
    for (const CorpoIcone& c : icones::tabela()) {
      SCOPED_TRACE(c.nome.toStdString());
      EXPECT_TRUE(QSvgRenderer(icones::documento(c.nome, 2).toUtf8()).isValid());
      QImage img(24, 24, QImage::Format_ARGB32);
      img.fill(Qt::transparent);
      QPainter p(&img);
      icones::pintar(p, QRectF(0, 0, 24, 24), c.nome, cor, 2);
      p.end();
      int tinta = 0;
      bool naCor = true;
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
          const QColor px = img.pixelColor(x, y);
          // Skips the faint edge pixels left by antialiasing, where the colour read back is rough.
          // The limit follows the colour's own opacity: 128 when opaque, about 90 at 0.7, where a
          // fully covered pixel only reaches about 178.
          if (px.alpha() < 128 * cor.alphaF()) continue;
          ++tinta;
          naCor &= std::abs(px.red() - cor.red()) <= 2 && std::abs(px.green() - cor.green()) <= 2 && std::abs(px.blue() - cor.blue()) <= 2;
        }
      // Catches an icon that parses but draws next to nothing; naCor alone would stay true with no
      // pixel to check.
      EXPECT_GT(tinta, 8);
      EXPECT_TRUE(naCor);
    }
  }
}

}  // namespace
