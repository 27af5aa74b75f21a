// Cosmetic items: the id whitelist, the shared SVG bitmaps and the item art.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QTest>

#include "app/ui/arte_raster.h"
#include "app/ui/avatar.h"
#include "app/ui/foco.h"
#include "app/ui/itens_loja.h"
#include "tests/ui/suporte.h"

namespace {

// Follows a cosmetic item from its JSON value, through the check of known ids and the asset path,
// to the bitmap a widget shows. Bitmaps may arrive after show() returns, so the tests poll with
// esperarAte, which keeps the event loop running until the condition holds or 3000 ms pass. The
// Arte fixture empties the cache shared by the ArteRaster views before each test, so that counts
// start at zero. The last tests cover when animated art plays and how aplicarAjuste pairs a source
// size with a destination size.
bool esperarAte(const std::function<bool()>& f) { return QTest::qWaitFor(f, 3000); }

TEST(ItensLoja, SoIdsConhecidosDeCadaTipo) {
  const auto com = [](const char* chave, QJsonValue v) { return itensLoja(QJsonObject{{QLatin1String(chave), v}}); };
  EXPECT_EQ(com("loja_moldura", "riso").lojaMoldura, QStringLiteral("riso"));
  // "riso" is known as a moldura but not as a banner: each kind has its own list of ids.
  EXPECT_EQ(com("loja_banner", "riso").lojaBanner, std::nullopt);
  EXPECT_EQ(com("loja_efeito", "rgb").lojaEfeito, QStringLiteral("rgb"));
  EXPECT_EQ(com("loja_moldura", "rgb").lojaMoldura, std::nullopt);
  EXPECT_EQ(com("loja_plaquinha", "sakura").lojaPlaquinha, QStringLiteral("sakura"));
  // Malformed paths, an empty string, values that are not strings, and a known id in the wrong
  // case must all leave every field unset.
  for (const QJsonValue ruim : {QJsonValue("../../x"), QJsonValue(""), QJsonValue(3), QJsonValue(true), QJsonValue(QJsonObject{}),
                                QJsonValue(QJsonValue::Null), QJsonValue("GELO")}) {
    for (const char* chave : {"loja_moldura", "loja_banner", "loja_plaquinha", "loja_efeito"})
      EXPECT_EQ(com(chave, ruim), ItensLoja{}) << chave;
  }
  EXPECT_EQ(itensLoja(std::nullopt), ItensLoja{});
  // Both the kind and the id are checked before a path is built; if either is unknown the path is
  // empty.
  EXPECT_EQ(loja::arquivo("moldura", "../../x"), QString());
  EXPECT_EQ(loja::arquivo("../moldura", "gelo"), QString());
  EXPECT_EQ(loja::arquivo("banner", "gelo"), QStringLiteral("assets/loja/banner-gelo.svg"));
  // Every item has its still art packaged.
  for (const QString& id : loja::molduras()) EXPECT_TRUE(QFile::exists(":/" + loja::arquivo("moldura", id))) << id.toStdString();
  for (const QString& id : loja::temas())
    for (const char* tipo : {"banner", "plaquinha"}) EXPECT_TRUE(QFile::exists(":/" + loja::arquivo(tipo, id))) << tipo << id.toStdString();
}

class Arte : public ::testing::Test {
 protected:
  Arte() {
    // The cache is static, so bitmaps from an earlier test would otherwise upset the counts.
    ArteRaster::esvaziarCache();
    janela.resize(600, 400);
    janela.show();
  }
  ArteRaster* nova(const QString& svg, qreal w, qreal h, std::optional<MascaraGradiente> g = std::nullopt) {
    auto* a = new ArteRaster(svg, w, h, Ajuste::cover, Qt::AlignCenter, g, &janela);
    // janela is already visible, and Qt keeps a child added to a visible parent hidden until it is
    // shown.
    a->show();
    return a;
  }
  QWidget janela;
};

TEST_F(Arte, VistasIguaisDividemUmBitmap) {
  // 100.2 and 100.4 both round to 100 px, so the two views ask for the same bitmap.
  ArteRaster* a = nova("assets/loja/banner-gelo.svg", 100.2, 40);
  ArteRaster* b = nova("assets/loja/banner-gelo.svg", 100.4, 40);
  ASSERT_TRUE(esperarAte([&] { return !a->imagem().isNull() && !b->imagem().isNull(); }));
  // Equal cache keys mean the same image data, not just images that look alike.
  EXPECT_EQ(a->imagem().cacheKey(), b->imagem().cacheKey());
  EXPECT_EQ(ArteRaster::emCache(), 1);
  EXPECT_EQ(a->imagem().size(), QSize(100, 40)) << "exactly the device pixels";
}

TEST_F(Arte, NoventaESeteChavesDespejamAPrimeira) {
  ArteRaster* primeira = nova("assets/loja/moldura-gelo.svg", 20, 20);
  ASSERT_TRUE(esperarAte([&] { return !primeira->imagem().isNull(); }));
  const qint64 chave = primeira->imagem().cacheKey();
  // Widths 21 to 116 add 96 keys to the first one of 20 px. That makes 97, one more than the cache
  // holds.
  for (int i = 1; i <= 96; ++i) {
    ArteRaster* v = nova("assets/loja/moldura-gelo.svg", 20 + i, 20);
    // Waiting each time makes the bitmaps enter the cache in order, so the 20 px one is the
    // oldest.
    ASSERT_TRUE(esperarAte([&] { return !v->imagem().isNull(); }));
    // Deleting the view does not take its bitmap out of the cache, as the count of 96 below shows.
    delete v;
  }
  EXPECT_EQ(ArteRaster::emCache(), 96);
  EXPECT_FALSE(primeira->imagem().isNull()) << "a view keeps what it shows";
  ArteRaster* denovo = nova("assets/loja/moldura-gelo.svg", 20, 20);
  ASSERT_TRUE(esperarAte([&] { return !denovo->imagem().isNull(); }));
  // A different cache key proves the image was made again and not found in the cache.
  EXPECT_NE(denovo->imagem().cacheKey(), chave);
}

TEST_F(Arte, SemTamanhoOuSemArquivoNadaAparece) {
  // With no size given, the view depends on its widget's size, and the width of 0 leaves nothing
  // to draw.
  auto* banner = new ArteRaster("assets/loja/banner-gelo.svg", std::nullopt, std::nullopt, Ajuste::cover, Qt::AlignCenter,
                                std::nullopt, &janela);
  banner->resize(0, 40);
  banner->show();
  ArteRaster* falta = nova("assets/loja/moldura-nenhuma.svg", 30, 30);
  QTest::qWait(20);
  EXPECT_TRUE(banner->imagem().isNull());
  EXPECT_TRUE(banner->chavePedida().isEmpty()) << "nothing asked";
  EXPECT_TRUE(falta->imagem().isNull());
  const QString pedida = falta->chavePedida();
  EXPECT_FALSE(pedida.isEmpty());
  // A failed load takes no place in the cache.
  EXPECT_EQ(ArteRaster::emCache(), 0);
  // Shown again: the same failed key is not asked for again.
  falta->hide();
  falta->show();
  QTest::qWait(20);
  EXPECT_EQ(falta->chavePedida(), pedida);
  EXPECT_TRUE(falta->imagem().isNull());
}

TEST_F(Arte, MascaraDaPlaquinhaEsmaeceDaEsquerda) {
  ArteRaster* a = nova("assets/loja/plaquinha-code.svg", 200, 40, loja::mascaraPlaquinha());
  ASSERT_TRUE(esperarAte([&] { return !a->imagem().isNull(); }));
  const QImage img = a->imagem();
  // f is a fraction of the width: 0.3 reads column 60 of 200. The min keeps f = 1 inside the
  // image, and row 20 is halfway down.
  auto alfa = [&img](qreal f) { return img.pixelColor(std::min(img.width() - 1, int(f * img.width())), 20).alphaF(); };
  EXPECT_LT(alfa(0), 0.02);
  EXPECT_NEAR(alfa(0.3), 0.35, 0.03);
  EXPECT_GT(alfa(0.7), 0.98);
  EXPECT_GT(alfa(0.99), 0.98);
}

TEST_F(Arte, SoUmMarcadorQueAnimaTocaAArteAnimada) {
  // Stops here when the webp plug-in is absent, since the art could not play and the later
  // failures would mislead.
  ASSERT_TRUE(QImageReader::supportedImageFormats().contains("webp")) << "Qt's image-format plug-ins are missing";
  auto* marcador = new ArteAnimada(false, nullptr, &janela);
  QWidget* moldura = comMolduraLoja(new QWidget, QStringLiteral("gelo"), 40, marcador);
  // Has no ArteAnimada above it, unlike moldura, whose parent is marcador.
  QWidget* solta = comMolduraLoja(new QWidget, QStringLiteral("gelo"), 40, &janela);
  marcador->show();
  solta->show();
  // A missing movie counts as not playing.
  auto tocando = [](QWidget* w) {
    auto* f = w->findChild<QMovie*>();
    return f && f->state() == QMovie::Running;
  };
  for (QWidget* w : {moldura, solta}) {
    ArteRaster* parada = w->findChild<ArteRaster*>();
    ASSERT_NE(parada, nullptr);
    // isHidden tells whether the widget itself was hidden, whether or not its parents are visible
    // on screen.
    EXPECT_FALSE(parada->isHidden());
    EXPECT_EQ(parada->geometry(), QRect(0, 0, 56, 56)) << "56 × 56 over the 40 px avatar, 8 px out on every side";
    EXPECT_FALSE(tocando(w));
  }
  marcador->definirAnimar(true);
  EXPECT_TRUE(tocando(moldura));
  EXPECT_TRUE(moldura->findChild<ArteRaster*>()->isHidden());
  EXPECT_FALSE(tocando(solta)) << "without an enclosing marker the art stays still";
  marcador->definirAnimar(false);
  EXPECT_FALSE(tocando(moldura));
  EXPECT_FALSE(moldura->findChild<ArteRaster*>()->isHidden());
  // Reduced motion keeps it still too.
  movimentoReduzido().definir(true);
  marcador->definirAnimar(true);
  EXPECT_FALSE(tocando(moldura));
  // The setting is global and must be put back for the tests that follow.
  movimentoReduzido().definir(false);

  EXPECT_FALSE(ArteAnimada::de(&janela));
  ArteAnimada m(true);
  QWidget filho(&m);
  EXPECT_TRUE(ArteAnimada::de(&filho));
  m.definirAnimar(false);
  EXPECT_FALSE(ArteAnimada::de(&filho));
}

TEST(Ajuste, Regras) {
  // Each result pairs the part of the source used with the size it is drawn at. For 100 × 50 into
  // 50 × 50, contain draws the whole source at half size, 50 × 25, while cover takes a 50 × 50
  // part at full scale.
  const QSizeF n(100, 50), d(50, 50);
  EXPECT_EQ(aplicarAjuste(Ajuste::contain, n, d), std::make_pair(n, QSizeF(50, 25)));
  EXPECT_EQ(aplicarAjuste(Ajuste::cover, n, d), std::make_pair(QSizeF(50, 50), d));
  EXPECT_EQ(aplicarAjuste(Ajuste::fill, n, d), std::make_pair(n, d));
  EXPECT_EQ(aplicarAjuste(Ajuste::none, n, d), std::make_pair(QSizeF(50, 50), QSizeF(50, 50)));
  // A source that already fits is not enlarged.
  EXPECT_EQ(aplicarAjuste(Ajuste::scaleDown, QSizeF(10, 10), d), std::make_pair(QSizeF(10, 10), QSizeF(10, 10)));
  // Width is the tighter side here, so fitWidth gives the same as contain and fitHeight the same
  // as cover.
  EXPECT_EQ(aplicarAjuste(Ajuste::fitWidth, n, d), std::make_pair(n, QSizeF(50, 25)));
  EXPECT_EQ(aplicarAjuste(Ajuste::fitHeight, n, d), std::make_pair(QSizeF(50, 50), d));
}

}  // namespace
