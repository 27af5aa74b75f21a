// Palette, tokens, text styles, themes, colour functions, emoji helpers and icon poses.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QMenu>
#include <QSignalSpy>
#include <QtMath>

#include "app/foundation/armazem_local.h"
#include "app/foundation/prefs.h"
#include "app/ui/cores.h"
#include "app/ui/curvas.h"
#include "app/ui/emoji.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/temas.h"
#include "app/ui/texto.h"
#include "app/ui/tokens.h"

namespace {

// Checks the theme layer against literal values. A palette is derived by temas::paletaDoTema, or
// picked for an account through temas::escolherTema and temas::aplicarTema, held in the shared
// T::paleta() and read back through T:: and Tx::. That palette outlives a test, so a test that
// changes it puts the default or the saved one back. Colour, emoji, curve and pose functions are
// checked by input and result, and the last test paints a real QMenu per palette and measures
// contrast in its pixels. Mixed colours are compared with a tolerance of one 8-bit step.
bool perto(const QColor& a, const QColor& b, qreal tol = 1.0 / 255) {
  return std::abs(a.redF() - b.redF()) <= tol && std::abs(a.greenF() - b.greenF()) <= tol &&
         std::abs(a.blueF() - b.blueF()) <= tol && std::abs(a.alphaF() - b.alphaF()) <= tol;
}

// Channels run from 0 to 255 but alpha from 0 to 1, so an alpha byte has to be divided first: 0x33
// / 255.0 is 0.2.
QColor rgb(int r, int g, int b, qreal a = 1) { return QColor::fromRgbF(r / 255.0, g / 255.0, b / 255.0, a); }

// Gives each theme test a new preference store and the default palette. The store is replaced
// before Prefs reloads, so that a choice saved by an earlier test isn't read back.
class Temas : public ::testing::Test {
 protected:
  void SetUp() override {
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    Prefs::i().recarregar();
    temas::esquecerUltimo();
    T::paleta().definir(paletaPadrao());
  }
  // Tests outside this fixture share the same palette, so a chosen theme must not leak into them.
  void TearDown() override { T::paleta().definir(paletaPadrao()); }
  // The profile's "id" is what a saved choice records as "conta"; two ids let the tests switch
  // accounts.
  const QJsonObject a{{"id", "conta-a"}};
  const QJsonObject b{{"id", "conta-b"}};
};

TEST(Paleta, ColunasCaemParaSuperficiesSemTemaESaoDoTemaComEle) {
  T::paleta().definir(paletaPadrao());
  // The default palette has no column colours of its own, so each column accessor answers an
  // ordinary surface instead.
  EXPECT_EQ(T::colunaRail(), T::noite());
  EXPECT_EQ(T::colunaLateral(), T::sidebar());
  EXPECT_EQ(T::colunaConteudo(), T::fundo());
  T::paleta().definir(temas::paletaDoTema(*temas::porCodigo("ceu")));
  EXPECT_TRUE(perto(T::colunaRail(), rgb(255, 255, 255, 0x33 / 255.0)));
  EXPECT_TRUE(perto(T::colunaConteudo(), rgb(255, 255, 255, 0.42)));
  T::paleta().definir(paletaPadrao());
}

TEST(Paleta, AlfasPadraoNaoArredondados) {
  const Paleta& p = paletaPadrao();
  // The value is 0.46 despite the 45 in the name. The tolerance rules out 8-bit rounding: 117 /
  // 255 is 0.4588, already 0.0012 away.
  EXPECT_NEAR(p.tinta45.alphaF(), 0.46, 1e-4);
  EXPECT_NEAR(p.tinta15.alphaF(), 0.16, 1e-4);
  EXPECT_EQ(p.secundarioHover, p.tinta15);
  // QColor::fromRgba reads alpha first, so 0x66 is the opacity and E7EBE2 the colour.
  EXPECT_EQ(p.statusOffline, QColor::fromRgba(0x66E7EBE2));
}

TEST(Paleta, NotificaSoQuandoMuda) {
  T::paleta().definir(paletaPadrao());
  // The spy starts once the default is in place, so setting an equal palette must count zero and a
  // whole new theme one, not one per colour.
  QSignalSpy spy(&T::paleta(), &ObservavelBase::mudou);
  T::paleta().definir(paletaPadrao());
  EXPECT_EQ(spy.count(), 0);
  T::paleta().definir(temas::paletaDoTema(temas::todos().front()));
  EXPECT_EQ(spy.count(), 1);
  T::paleta().definir(paletaPadrao());
}

TEST(Texto, RotuloECorpoLeemAPaletaNaChamada) {
  T::paleta().definir(paletaPadrao());
  const EstiloTexto r = Tx::rotulo();
  // The letter spacing expected below, 1.792, is 0.16 times this size.
  EXPECT_NEAR(r.tamanho(), 11.2, 1e-6);
  EXPECT_EQ(r.cor, T::tinta70());
  EXPECT_EQ(r.fonte.weight(), QFont::DemiBold);
  // QFont keeps letter spacing in 1/64 px.
  EXPECT_NEAR(r.fonte.letterSpacing(), 1.792, 1.0 / 64);
  EXPECT_EQ(r.fonte.letterSpacingType(), QFont::AbsoluteSpacing);
  EXPECT_EQ(r.fonte.family(), QStringLiteral("FamiljenGrotesk"));
  EXPECT_EQ(Tx::corpo(13).cor, paletaPadrao().tinta);
  const Paleta claro = temas::paletaDoTema(*temas::porCodigo("areia"));
  T::paleta().definir(claro);
  // The same call gives another ink after the palette changes, so a style has to be asked for
  // again when the theme does.
  EXPECT_EQ(Tx::corpo(13).cor, claro.tinta);
  EXPECT_NEAR(Tx::cartaz(20).fonte.letterSpacing(), -0.3, 1.0 / 64);
  EXPECT_EQ(Tx::cartaz(20).alturaLinha, 1.0);
  T::paleta().definir(paletaPadrao());
}

TEST_F(Temas, EscolherLavaGuardaPorContaEAplica) {
  EXPECT_TRUE(temas::escolherTema(QStringLiteral("lava"), a));
  EXPECT_EQ(Prefs::i().valor("temaZumel").toObject(), (QJsonObject{{"codigo", "lava"}, {"conta", "conta-a"}}));
  const Paleta& p = T::p();
  EXPECT_EQ(p.fundo, QColor(0x22, 0x10, 0x0F));
  // The darkest surface is the base scaled to 58 percent: red 0x22, or 34, becomes 19.72.
  EXPECT_TRUE(perto(p.noite, QColor::fromRgbF(0.58 * 0x22 / 255.0, 0.58 * 0x10 / 255.0, 0.58 * 0x0F / 255.0)));

  // An unknown code is refused before anything changes: both the saved choice and the applied
  // palette stay on "lava".
  EXPECT_FALSE(temas::escolherTema(QStringLiteral("vulcao"), a));
  EXPECT_EQ(Prefs::i().valor("temaZumel").toObject().value("codigo"), "lava");
  EXPECT_EQ(T::fundo(), QColor(0x22, 0x10, 0x0F));

  // Without a profile there is no account to remember the choice for.
  EXPECT_FALSE(temas::escolherTema(QStringLiteral("ceu"), std::nullopt));

  // No code with a profile is a valid choice, unlike a code without a profile: it clears the
  // preference and brings the default palette back.
  EXPECT_TRUE(temas::escolherTema(std::nullopt, a));
  EXPECT_TRUE(Prefs::i().valor("temaZumel").isNull());
  EXPECT_EQ(T::p(), paletaPadrao());
}

TEST_F(Temas, OTemaSegueAContaQueEscolheu) {
  temas::escolherTema(QStringLiteral("ceu"), a);
  temas::aplicarTema(std::nullopt);  // sign-out
  // The saved choice names conta-a, so conta-b gets the default. Neither this call nor the
  // sign-out erases it, which is why the first account finds its theme again.
  temas::aplicarTema(b);
  EXPECT_EQ(T::p(), paletaPadrao());
  temas::aplicarTema(a);
  EXPECT_EQ(T::fundo(), QColor(0xEE, 0xF4, 0xFA));
}

TEST_F(Temas, AplicarOMesmoTemaNotificaUmaVez) {
  // Written straight to the preferences, so the palette is still the default and the first
  // aplicarTema below is a real change.
  Prefs::i().definir("temaZumel", QJsonObject{{"codigo", "oceano"}, {"conta", "conta-a"}});
  QSignalSpy spy(&T::paleta(), &ObservavelBase::mudou);
  temas::aplicarTema(a);
  temas::aplicarTema(a);
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(Temas, PreferenciaQueNaoEMapaOuCodigoQueNaoETextoDaoNenhum) {
  Prefs::i().definir("temaZumel", QStringLiteral("lava"));
  EXPECT_EQ(temas::vigente(a), nullptr);
  // The account matches here, so the number in "codigo" is the reason no theme is found.
  Prefs::i().definir("temaZumel", QJsonObject{{"codigo", 7}, {"conta", "conta-a"}});
  EXPECT_EQ(temas::vigente(a), nullptr);
}

TEST(Derivacao, TemaEscuroETemaClaro) {
  // Dark: the default inks and accents, surfaces mixed from the base.
  const Paleta e = temas::paletaDoTema(*temas::porCodigo("lava"));  // base #22100F = (34, 16, 15)
  // Here t is the share of the base and the rest is x, white or black. For the card's red, 255 +
  // (34 - 255) * 0.9 is 56.1; for the hover control's, 34 * 0.66 is 22.44.
  auto mix = [](int x, int base, qreal t) { return (x + (base - x) * t) / 255.0; };
  EXPECT_TRUE(perto(e.card, QColor::fromRgbF(mix(255, 34, .9), mix(255, 16, .9), mix(255, 15, .9))));
  EXPECT_TRUE(perto(e.elevado, QColor::fromRgbF(mix(255, 34, .82), mix(255, 16, .82), mix(255, 15, .82))));
  EXPECT_TRUE(perto(e.controleBgHover, QColor::fromRgbF(mix(0, 34, .66), mix(0, 16, .66), mix(0, 15, .66))));
  EXPECT_TRUE(perto(e.sidebar, QColor::fromRgbF(mix(0, 34, .82), mix(0, 16, .82), mix(0, 15, .82))));
  EXPECT_EQ(e.mudo, e.card);
  EXPECT_EQ(e.tinta, paletaPadrao().tinta);
  EXPECT_EQ(e.acento, paletaPadrao().acento);
  EXPECT_EQ(e.destrutivoHover, QColor(0xF0, 0x48, 0x48));
  EXPECT_TRUE(perto(e.controleAnel, rgb(0x9B, 0x80, 0xEC, 0.30)));
  // The column colours are optional in a palette and must be set before they are dereferenced. A
  // dark theme fills them with translucent black, where "ceu" uses translucent white.
  EXPECT_TRUE(perto(*e.colunaRail, rgb(0, 0, 0, 0.34)));
  EXPECT_TRUE(perto(*e.colunaLateral, rgb(0, 0, 0, 0.20)));
  EXPECT_EQ(e.gradiente->angulo, 145);

  // Light: dark ink on whitened surfaces; the table's alpha-first values read as such.
  const Paleta c = temas::paletaDoTema(*temas::porCodigo("ceu"));  // base #EEF4FA
  EXPECT_EQ(c.tinta, QColor(0x1E, 0x1A, 0x24));
  EXPECT_NEAR(c.tinta70.alphaF(), 0.72, 1e-4);
  EXPECT_NEAR(c.tinta15.alphaF(), 0.14, 1e-4);
  EXPECT_EQ(c.acentoHover, QColor(0x11, 0x76, 0x35));
  EXPECT_EQ(c.statusOffline, rgb(0x1E, 0x1A, 0x24, 0x66 / 255.0));
  EXPECT_EQ(c.elevado, QColor(255, 255, 255));
  EXPECT_EQ(c.sobreAcento, QColor(255, 255, 255));
  // In a light theme this surface goes towards white instead of black: with 35 percent of the
  // base, red is 255 + (238 - 255) * 0.35, or 249.05.
  EXPECT_TRUE(perto(c.noite, QColor::fromRgbF(mix(255, 0xEE, .35), mix(255, 0xF4, .35), mix(255, 0xFA, .35))));
  EXPECT_TRUE(perto(c.sidebar, QColor::fromRgbF(mix(0, 0xEE, .92), mix(0, 0xF4, .92), mix(0, 0xFA, .92))));
  EXPECT_EQ(c.aviso, QColor(0xB7, 0x79, 0x1F));

  // "floresta"'s middle gradient colour is written alpha-first: green, not red.
  EXPECT_EQ(temas::paletaDoTema(*temas::porCodigo("floresta")).gradiente->cores[1], QColor(0x16, 0x30, 0x20));
  // Both totals are fixed, so adding or removing a theme means updating them: 21 in all, 6 of them
  // light.
  EXPECT_EQ(temas::todos().size(), 21);
  EXPECT_EQ(std::count_if(temas::todos().begin(), temas::todos().end(), [](const TemaZumel& t) { return t.claro; }), 6);
}

TEST(Derivacao, PontasDoGradiente) {
  const QRectF caixa(0, 0, 200, 100);
  // Angles turn clockwise from upward, so 180 runs top to bottom and 90 left to right. The offset
  // from the centre scales with each half side of the box: at 160 degrees it is 34.2 across and
  // 46.98 down, from about (65.8, 3.0) to (134.2, 97.0).
  struct Caso {
    qreal angulo;
    QPointF inicio, fim;
  } casos[] = {
      {180, {100, 0}, {100, 100}},
      {90, {0, 50}, {200, 50}},
      {160, {100 - 100 * std::cos(qDegreesToRadians(70.0)), 50 - 50 * std::sin(qDegreesToRadians(70.0))},
       {100 + 100 * std::cos(qDegreesToRadians(70.0)), 50 + 50 * std::sin(qDegreesToRadians(70.0))}},
  };
  for (const Caso& c : casos) {
    const QLinearGradient g = GradienteTema{{Qt::red, Qt::green, Qt::blue}, c.angulo}.em(caixa);
    EXPECT_NEAR(g.start().x(), c.inicio.x(), 1e-6) << c.angulo;
    EXPECT_NEAR(g.start().y(), c.inicio.y(), 1e-6) << c.angulo;
    EXPECT_NEAR(g.finalStop().x(), c.fim.x(), 1e-6) << c.angulo;
    EXPECT_NEAR(g.finalStop().y(), c.fim.y(), 1e-6) << c.angulo;
    // The middle of the three colours sits at 0.55, slightly past halfway.
    EXPECT_EQ(g.stops()[1].first, 0.55);
  }
  // 160 degrees: from the upper left, mostly downward.
  const QLinearGradient g = GradienteTema{{}, 160}.em(caixa);
  EXPECT_LT(g.start().x(), g.finalStop().x());
  EXPECT_LT(g.start().y(), g.finalStop().y());
}

TEST(Cores, CorDeHexHexDeCorEHsl) {
  // The result for unreadable digits is T::roxo(), which comes from the current palette, so the
  // palette is fixed first.
  T::paleta().definir(paletaPadrao());
  const QColor reserva(1, 2, 3);
  // Eight digits are read with alpha last, so #7C5CFF80 gives 0x807C5CFF. Three digits are doubled
  // and made opaque, and spaces around are trimmed. Other lengths are taken as a plain alpha-first
  // number: #abcd is 0x0000ABCD, fully transparent.
  struct Caso {
    const char* texto;
    QRgb esperado;
  } casos[] = {
      {"#7C5CFF", 0xFF7C5CFF},  {"#7C5CFF80", 0x807C5CFF}, {" #abc ", 0xFFAABBCC},
      {"#abcd", 0x0000ABCD},    {"#7C5CF", 0x0007C5CF},    {"#17C5CFF", 0x017C5CFF},
  };
  for (const Caso& c : casos) EXPECT_EQ(cores::corDeHex(c.texto).rgba(), c.esperado) << c.texto;
  // Text without "#" and empty text both give the caller's fallback.
  EXPECT_EQ(cores::corDeHex("7C5CFF", reserva), reserva);
  EXPECT_EQ(cores::corDeHex("", reserva), reserva);
  EXPECT_EQ(cores::corDeHex("#GGGGGG"), T::roxo());
  // Seven digits again, padded on the left: the leading 0 and 7 become the alpha.
  EXPECT_EQ(cores::corDeHex("#7C5CFF1"), QColor::fromRgba(0x07C5CFF1));
  // Alpha is dropped on the way back, so the round trip keeps the colour but not the opacity.
  EXPECT_EQ(cores::hexDeCor(cores::corDeHex("#7c5cff80")), "#7C5CFF");
  // The hue wraps around the circle in both directions: 390 is 30 and -30 is 330.
  EXPECT_EQ(cores::hsl(390, 0.45, 0.42), cores::hsl(30, 0.45, 0.42));
  EXPECT_EQ(cores::hsl(-30, 0.45, 0.42), cores::hsl(330, 0.45, 0.42));
  EXPECT_EQ(cores::hexDeCor(cores::hsl(0, 1, 0.5)), "#FF0000");
  // At full saturation and lightness 0.25 the green channel is 0.5, or 127.5 out of 255, which
  // rounds to 0x80.
  EXPECT_EQ(cores::hexDeCor(cores::hsl(120, 1, 0.25)), "#008000");
}

TEST(Emoji, EhEmojiNomesETabelaDeCanais) {
  // The emoji checks rest on these patterns, so the test stops here if one doesn't compile.
  ASSERT_TRUE(emoji::padraoInteiro().isValid()) << emoji::padraoInteiro().errorString().toStdString();
  ASSERT_TRUE(emoji::padraoPictograma().isValid());
  // Digits and "#" carry Unicode's Emoji property, so "123" and a bare "#" must be refused while
  // the keycap sequence passes. Eight party poppers pass and nine don't; spaces around are
  // ignored.
  struct Caso {
    const char* texto;
    bool esperado;
  } casos[] = {
      {"👍🏽", true}, {"123", false}, {"🎉🎉🎉🎉🎉🎉🎉🎉🎉", false}, {"🎉🎉🎉🎉🎉🎉🎉🎉", true},
      {"  🔥 ", true}, {"#️⃣", true}, {"", false},                {"ab", false},
      {"🇧🇷", true},   {"👨‍👩‍👧", true}, {"#", false},
  };
  for (const Caso& c : casos) EXPECT_EQ(emoji::ehEmoji(QString::fromUtf8(c.texto)), c.esperado) << c.texto;
  // The variation selector after the star doesn't prevent the match.
  EXPECT_EQ(emoji::nomeDoEmoji(QString::fromUtf8("⭐\uFE0F")), "estrela");
  EXPECT_EQ(emoji::nomeDoEmoji(QString::fromUtf8("❤️")), std::nullopt);
  EXPECT_EQ(emoji::nomeIconeCanal({{"tipo", "texto"}, {"icone", QString::fromUtf8("📢")}}), "megafone");
  // An emoji with no channel icon falls back to the icon of the channel's type; one that has an
  // icon wins over the type, as the voice channel with a balloon shows.
  EXPECT_EQ(emoji::nomeIconeCanal({{"tipo", "texto"}, {"icone", QString::fromUtf8("🎮")}}), "hash");
  EXPECT_EQ(emoji::nomeIconeCanal({{"tipo", "voz"}, {"icone", QString::fromUtf8("💬")}}), "balao");
  EXPECT_EQ(emoji::nomeIconeCanal({{"tipo", "voz"}}), "volume");
  EXPECT_EQ(emoji::nomeIconeCanal({{"tipo", "dm"}}), "arroba");
}

TEST(Poses, FuncoesPuras) {
  using poses::keys;
  // The listed points are hit exactly. The value returns to 0 at time 1 without a point for it and
  // stays there beyond.
  EXPECT_DOUBLE_EQ(keys(0.2, {{0.2, 14}, {0.4, -10}}), 14);
  EXPECT_NEAR(keys(0.3, {{0.2, 14}, {0.4, -10}}), 2, 1e-9);  // halfway on the eased segment
  EXPECT_DOUBLE_EQ(keys(1.0, {{0.2, 14}}), 0);
  EXPECT_DOUBLE_EQ(keys(1.5, {{0.2, 14}}), 0);

  const qreal s = 24;
  // Recovers the rotation from the matrix, where m11 holds the cosine and m12 the sine.
  auto angulo = [](const QTransform& t) { return qRadiansToDegrees(std::atan2(t.m12(), t.m11())); };
  EXPECT_NEAR(angulo(poses::de(Movimento::balancar, 0.2, s).transformacao), 14, 1e-9);
  EXPECT_NEAR(angulo(poses::de(Movimento::balancar, 0.4, s).transformacao), -10, 1e-9);
  // The bell swings about its hanging point, which stays put.
  EXPECT_EQ(poses::de(Movimento::balancar, 0.2, s).transformacao.map(QPointF(12, 0.15 * s)), QPointF(12, 0.15 * s));

  // The icon leaves to the upper right while fading, jumps to the lower left at 0.45 while
  // invisible, waits there, and returns from 0.46. At 0.8 it has done 0.34 / 0.54 of the way back,
  // so its opacity is about 0.63.
  struct Voo {
    double t;
    QPointF desloc;
    qreal opacidade;
  } voos[] = {{0.2, {0.35 * 0.2 / 0.45 * s, -0.35 * 0.2 / 0.45 * s}, 1 - 0.2 / 0.45},
              {0.45, {-0.35 * s, 0.35 * s}, 0},
              {0.455, {-0.35 * s, 0.35 * s}, 0},
              {0.8, {-0.35 * (1 - 0.34 / 0.54) * s, 0.35 * (1 - 0.34 / 0.54) * s}, 0.34 / 0.54}};
  for (const Voo& v : voos) {
    const poses::Pose p = poses::de(Movimento::voar, v.t, s);
    EXPECT_NEAR(p.transformacao.dx(), v.desloc.x(), 1e-9) << v.t;
    EXPECT_NEAR(p.transformacao.dy(), v.desloc.y(), 1e-9) << v.t;
    EXPECT_NEAR(p.opacidade, v.opacidade, 1e-9) << v.t;
  }
  // One full turn with an overshoot on the way.
  double maior = 0;
  // Samples the curve in steps of 0.01, since the overshoot lies between the end points and a
  // check of the end alone would miss it.
  for (double t = 0; t <= 1; t += 0.01) maior = std::max(maior, curvas::rolar(t));
  EXPECT_GT(maior, 1.01);
  EXPECT_NEAR(poses::de(Movimento::ondas, 0.4, s).opacidade, 0.15, 1e-9);
  EXPECT_NEAR(poses::de(Movimento::ondas, 0.0, s).opacidade, 1, 1e-9);
  // These two end in a turned pose rather than back at zero.
  EXPECT_NEAR(angulo(poses::de(Movimento::girar, 1, s).transformacao), 90, 1e-6);
  EXPECT_NEAR(angulo(poses::de(Movimento::inclinar, 1, s).transformacao), -14, 1e-6);
  EXPECT_NEAR(curvas::easeInOut(0.5), 0.5, 1e-6);
  EXPECT_NEAR(curvas::easeOutBack(1), 1, 1e-9);
}

TEST(Icones, TabelaDeMovimentos) {
  int comMovimento = 0;
  // Each comparison adds 0 or 1, so this counts the icons that move: 68 of 101.
  for (const CorpoIcone& c : icones::tabela()) comMovimento += icones::movimentoDe(c.nome) != Movimento::nenhum;
  EXPECT_EQ(icones::tabela().size(), 101u);
  EXPECT_EQ(comMovimento, 68);
  EXPECT_EQ(icones::duracaoMs(icones::movimentoDe("sino")), 650);
  EXPECT_EQ(icones::movimentoDe("chevron"), Movimento::virar);
}

}  // namespace

namespace {

// Relative luminance as WCAG defines it: each channel is made linear before weighting, so equal
// steps in the stored value don't count as equal light.
double luminancia(QColor c) {
  auto canal = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * canal(c.redF()) + 0.7152 * canal(c.greenF()) + 0.0722 * canal(c.blueF());
}
// Runs from 1 for equal colours to 21 for black on white; the order of the arguments doesn't
// matter.
double contraste(QColor a, QColor b) {
  const double x = luminancia(a), y = luminancia(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The strongest contrast against the menu's background inside `r` of the picture.
double tintaEm(const QImage& img, QRect r, QColor fundo) {
  // 1 is the lowest possible contrast, so a rectangle that falls wholly outside the picture
  // answers 1.
  double m = 1;
  r &= img.rect();
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) m = std::max(m, contraste(img.pixelColor(x, y), fundo));
  return m;
}

}  // namespace

// The tray's menu with the application's style, in every theme: a disabled item reads dimmer
// than an enabled one, and check boxes stand out from the menu whether ticked or not.
TEST(MenuDaBandeja, DesabilitadoMaisApagadoECaixasVisiveis) {
  // A copy, since the loop replaces the shared palette.
  const Paleta antes = T::p();
  QList<Paleta> paletas{paletaPadrao()};
  for (const TemaZumel& t : temas::todos()) paletas << temas::paletaDoTema(t);
  for (const Paleta& paleta : paletas) {
    T::paleta().definir(paleta);
    // The application's style has to follow each palette before the menu is built and polished.
    tokens::aplicarNaAplicacao();
    QMenu menu;
    QAction* ligado = menu.addAction(QStringLiteral("Abrir o Ondrel"));
    // The same text as the enabled item, so that a difference in contrast comes from the state and
    // not from the letters.
    QAction* desligado = menu.addAction(QStringLiteral("Abrir o Ondrel"));
    desligado->setEnabled(false);
    QAction* marcado = menu.addAction(QStringLiteral("Microfone ligado"));
    marcado->setCheckable(true);
    marcado->setChecked(true);
    QAction* vazio = menu.addAction(QStringLiteral("Microfone ligado"));
    vazio->setCheckable(true);
    // The menu is never shown, so it is polished and sized by hand before its item rectangles and
    // picture are read.
    menu.ensurePolished();
    menu.adjustSize();
    const QImage img = menu.grab().toImage();
    // Takes the background near the right edge of the enabled row, away from the label.
    const QColor fundo = img.pixelColor(img.width() - 3, menu.actionGeometry(ligado).center().y());
    SCOPED_TRACE(fundo.name().toStdString());
    const double tLigado = tintaEm(img, menu.actionGeometry(ligado), fundo);
    const double tDesligado = tintaEm(img, menu.actionGeometry(desligado), fundo);
    // 4.5 is WCAG's minimum for normal text. With an enabled contrast of 10, the disabled item has
    // to stay below 8.
    EXPECT_GE(tLigado, 4.5);
    EXPECT_LT(tDesligado, tLigado * 0.8);
    EXPECT_GE(tDesligado, 1.5);  // still legible
    for (QAction* a : {marcado, vazio}) {
      // The indicator sits left of the label, at the item's start.
      const QRect r = menu.actionGeometry(a);
      // 3 is WCAG's minimum for controls. The strip is 28 pixels wide to measure the box rather
      // than the label.
      EXPECT_GE(tintaEm(img, QRect(r.left(), r.top(), 28, r.height()), fundo), 3) << a->isChecked();
    }
  }
  T::paleta().definir(antes);
  // Restoring the palette alone would leave the application styled with the last theme.
  tokens::aplicarNaAplicacao();
}
