// Avatars, presence dots, community icons and the level pill, painted offscreen.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTest>

#include "app/ui/avatar.h"
#include "app/ui/cores.h"
#include "app/ui/icone.h"
#include "app/ui/imagem_rede.h"
#include "app/ui/paleta.h"
#include "tests/ui/suporte.h"

namespace {

QJsonObject perfil(std::initializer_list<std::pair<QString, QJsonValue>> campos) {
  // A key given twice keeps its last value, since insert() replaces.
  QJsonObject o;
  for (const auto& [k, v] : campos) o.insert(k, v);
  return o;
}

// hslHue() is -1 for a grey, so a hue of 0 also proves that the colour is a real red.
int matiz(const QColor& c) { return c.hslHue(); }

// The widget drawn over transparency (grab() would lay the window colour under it).
QImage pintura(QWidget& w) {
  // DrawChildren without DrawWindowBackground leaves alpha 0 wherever nothing is painted; the
  // clipping and glow checks below read that alpha.
  QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

TEST(CorDoPerfil, HashPorPontoDeCodigo) {
  // The hash multiplies by 31 and adds the next code point: 97, then 97 * 31 + 98 = 3105, then
  // 3105 * 31 + 99 = 96354. The hue on the next line is 96354 % 360 = 234.
  EXPECT_EQ(hashDoPerfil(QStringLiteral("abc")), 96354u);
  EXPECT_EQ(corDoPerfil(QStringLiteral("abc")), cores::hsl(234, 0.45, 0.42));
  // An empty id and a missing one both hash to 0 and so share hue 0.
  EXPECT_EQ(corDoPerfil(QString()), cores::hsl(0, 0.45, 0.42));
  EXPECT_EQ(corDoPerfil(std::nullopt), cores::hsl(0, 0.45, 0.42));
  EXPECT_EQ(hashDoPerfil(QString::fromUtf8("😀")), 0x1F600u) << "a pair is one code point";
  EXPECT_EQ(hashDoPerfil(QString(QChar(0xD83D))), 0xD83Du) << "a lone surrogate hashes as itself";
  EXPECT_EQ(hashDoPerfil(QString(QChar(0xD83D)) + QLatin1Char('a')), 0xD83Du * 31 + 'a');
  // Wraps modulo 2^32 instead of overflowing into a sign.
  const QString longo(40, QLatin1Char('z'));
  // Forty letters go far beyond 32 bits. The expected value is built in quint32, where wrapping is
  // defined, and 'z' is one UTF-16 unit, so looping over QChar equals looping over code points.
  quint32 h = 0;
  for (QChar c : longo) h = h * 31u + c.unicode();
  EXPECT_EQ(hashDoPerfil(longo), h);
}

TEST(DecoracaoAvatar, Tabela) {
  const std::optional<QString> gelo = QStringLiteral("gelo"), broto = QStringLiteral("broto"), nada;
  // An expected value holds the frame that remains, whether a ring is drawn, the two ring numbers
  // that the case names write as 1/2, 0/4 or 2/3, and the dot's offset, where -5 puts it 5 px
  // outside. At 20 px the shop frame is dropped and the ring may show; at 36 px the frame stays
  // and suppresses the ring.
  struct Caso {
    const char* nome;
    qreal tamanho;
    bool contorno;
    std::optional<QString> loja, moldura;
    DecoracaoAvatar esperado;
  } casos[] = {
      {"20 px com moldura da loja: sem moldura, anel 1/2", 20, false, gelo, broto, {std::nullopt, true, 1, 2, -3}},
      {"20 px com moldura da loja, sem anel", 20, false, gelo, nada, {std::nullopt, false, 0, 0, -3}},
      {"40 px contorno e broto: anel 0/4", 40, true, nada, broto, {std::nullopt, true, 0, 4, -5}},
      {"36 px com moldura: ponto 5 px fora", 36, false, gelo, nada, {gelo, false, 0, 0, -5}},
      {"moldura vence o anel", 36, false, gelo, broto, {gelo, false, 0, 0, -5}},
      {"anel 2/3 acima de 20", 32, false, nada, broto, {std::nullopt, true, 2, 3, -5}},
      {"anel desconhecido", 32, false, nada, QStringLiteral("ouro"), {std::nullopt, false, 0, 0, -2}},
  };
  for (const Caso& c : casos) EXPECT_EQ(decoracaoAvatar(c.tamanho, c.contorno, c.loja, c.moldura), c.esperado) << c.nome;
}

TEST(Avatar, InicialSemPerfilEMedidas) {
  Avatar a(std::nullopt, 40);
  EXPECT_EQ(a.inicial(), QStringLiteral("A"));
  // With no profile there is no id to hash, hence hue 0.
  EXPECT_EQ(matiz(a.corInicial()), 0);
  EXPECT_EQ(a.size(), QSize(40, 40));
  EXPECT_EQ(a.foto(), nullptr);
  // The diameters sit on both sides of the steps: 21 to 32 give 13.6, 33 to 36 give 14.4, 37 to 40
  // give 16, 41 to 56 scale by 0.36, and 57 jumps to 32.
  const std::pair<qreal, qreal> tamanhos[] = {{20, 10.4}, {21, 13.6}, {32, 13.6}, {33, 14.4}, {36, 14.4},
                                              {37, 16},   {40, 16},   {41, 0.36 * 41}, {56, 0.36 * 56}, {57, 32}};
  for (const auto& [d, t] : tamanhos) EXPECT_DOUBLE_EQ(tamanhoInicial(d), t) << d;
  // The initial is painted on the profile's colour.
  Avatar b(perfil({{"id", "abc"}, {"apelido", "zeca"}}), 40);
  const QImage img = pintura(b);
  // (4, 20) lies just inside the left edge of the circle, clear of the letter in the middle. The
  // corner (0, 0) is about 28 px from the centre, beyond the 20 px radius.
  EXPECT_EQ(img.pixelColor(4, 20).rgb(), cores::hsl(234, 0.45, 0.42).rgb());
  EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << "clipped to the circle";
}

TEST(Avatar, FotoQueNaoCarregaMostraAInicial) {
  // Not https from a trusted host: never fetched, and the initial stays.
  Avatar a(perfil({{"id", "abc"}, {"apelido", "zeca"}, {"avatar_url", "http://192.168.0.1/eu.png"}}), 40);
  a.show();
  // A profile with an address gets a photo object even if nothing can be loaded; without a profile
  // foto() is null.
  ASSERT_NE(a.foto(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.foto()->falhou(); }, 3000));
  EXPECT_EQ(pintura(a).pixelColor(4, 20).rgb(), cores::hsl(234, 0.45, 0.42).rgb());
}

TEST(AvatarFalando, BrilhoSoEnquantoFala) {
  SemMovimento semMovimento;
  AvatarFalando f(false, new Avatar(std::nullopt, 40));
  // The 40 px circle sits in a 64 px widget with 12 px around it, so it starts at y = 12 and the
  // pixel (32, 11) is the first one above its top.
  EXPECT_EQ(f.size(), QSize(64, 64));
  EXPECT_EQ(pintura(f).pixelColor(32, 11).alpha(), 0);
  // The picture is taken straight after the switch, so the glow has to come and go without a
  // transition.
  f.definirFalando(true);
  EXPECT_EQ(pintura(f).pixelColor(32, 11).rgb(), T::acento().rgb()) << "the 2 px ring just outside the circle";
  f.definirFalando(false);
  EXPECT_EQ(pintura(f).pixelColor(32, 11).alpha(), 0);
}

TEST(Avatar, MolduraDaLojaCobreComSobra) {
  Avatar a(perfil({{"loja_moldura", "gelo"}}), 40);
  // 40 px of avatar plus 8 px of frame on two sides make 56.
  EXPECT_EQ(a.size(), QSize(56, 56));
  EXPECT_EQ(a.circulo(), QRectF(8, 8, 40, 40)) << "the frame starts 8 px outside the circle on every side";
  AvatarComStatus s(perfil({{"loja_moldura", "gelo"}}), QStringLiteral("online"), 36);
  const QRectF c = s.avatar()->circulo();
  // QRect::right() is x + width - 1 while QRectF::right() is x + width; the + 1 brings both to the
  // same edge before they are subtracted.
  EXPECT_EQ(s.ponto()->geometry().right() + 1 - c.right(), 5);
  EXPECT_EQ(s.ponto()->geometry().bottom() + 1 - c.bottom(), 5);
  AvatarComStatus semMoldura(std::nullopt, QStringLiteral("online"), 36);
  EXPECT_EQ(semMoldura.ponto()->geometry().right() + 1 - semMoldura.avatar()->circulo().right(), 2);
  EXPECT_GE(semMoldura.width(), 38) << "the dot's overflow is inside the widget, not clipped";
}

TEST(PontoStatus, CoresOpacasSobreOFundo) {
  EXPECT_EQ(corStatus(QStringLiteral("online")), T::acento());
  EXPECT_EQ(corStatus(QStringLiteral("ausente")), T::statusAusente());
  EXPECT_EQ(corStatus(QStringLiteral("ocupado")), T::statusOcupado());
  // An invisible user and an empty status look the same as an offline one.
  EXPECT_EQ(corStatus(QStringLiteral("invisivel")), T::statusOffline());
  EXPECT_EQ(corStatus(QString()), T::statusOffline());

  const QColor off = T::statusOffline(), card = T::card();
  ASSERT_LT(off.alphaF(), 1) << "the offline colour is the translucent one";
  const qreal a = off.alphaF();
  // Plain source-over blending: colour times alpha plus card times the rest. The dot must come out
  // as this mix and fully opaque, or whatever lies under it would show through.
  const QColor manual = QColor::fromRgbF(off.redF() * a + card.redF() * (1 - a), off.greenF() * a + card.greenF() * (1 - a),
                                         off.blueF() * a + card.blueF() * (1 - a));
  PontoStatus p(QStringLiteral("offline"));
  EXPECT_EQ(p.size(), QSize(13, 13));
  EXPECT_EQ(p.toolTip(), QStringLiteral("Offline"));
  const QColor centro = pintura(p).pixelColor(6, 6);
  EXPECT_EQ(centro.alpha(), 255);
  // The sum over three channels may reach 3, which leaves one rounding step per channel.
  EXPECT_LE(std::abs(centro.red() - manual.red()) + std::abs(centro.green() - manual.green()) + std::abs(centro.blue() - manual.blue()), 3);
  EXPECT_EQ(PontoStatus(QStringLiteral("online"), true).size(), QSize(22, 22));
  EXPECT_EQ(PontoStatus(QStringLiteral("online"), false, std::nullopt, true).size(), QSize(10, 10));
}

TEST(IconeComunidade, SemFotoNemIconeMostraOControle) {
  IconeComunidade i(QJsonObject{{"nome", "Clã"}}, 48, 14, 22);
  ASSERT_NE(i.emoji(), nullptr);
  auto* e = qobject_cast<IconeDeEmoji*>(i.emoji());
  // emoji() is a plain widget pointer; the cast proves that the fallback is the drawn icon.
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->icone(), nullptr);
  EXPECT_EQ(e->icone()->pintor().nome(), QStringLiteral("controle"));
  // The fill falls back to T.mudo when the colour is not one.
  IconeComunidade j(QJsonObject{{"cor", "vermelho"}}, 48, 14, 22);
  // (24, 2) is at the top middle, away from the centred icon and the rounded corners, so it shows
  // the bare fill.
  EXPECT_EQ(pintura(j).pixelColor(24, 2).rgb(), T::mudo().rgb());
}

TEST(NivelPill, TextoEDica) {
  NivelPill n(perfil({{"xp", 0}}));
  EXPECT_EQ(n.texto(), QStringLiteral("NÍVEL 1"));
  EXPECT_EQ(n.height(), 17);
  EXPECT_TRUE(n.toolTip().contains(QStringLiteral("XP · faltam")));
}

}  // namespace
