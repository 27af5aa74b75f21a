// Profile fonts and the bundled faces.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QJsonObject>

#include "app/ui/fontes_perfil.h"
#include "app/ui/texto.h"

namespace {

// Applies a profile's font choice, read from JSON, to a base text style and checks the family,
// size, weight and colour that come out. Each use reads its own key, fonte_nome for names and
// fonte_chat for chat, and the base font comes back when the value is absent, unknown or not a
// string. Sizes scale from the base: 14 becomes 16.8 (× 1.2) for caveat in a name and 12.6 (× 0.9)
// for bungee in chat. The last test walks the list of faces to prove that each one loads.
TEST(FontesPerfil, EscalaPesoEFamilia) {
  const EstiloTexto base = Tx::corpo(14);
  const QJsonObject p{{"fonte_nome", "caveat"}, {"fonte_chat", "bungee"}};
  const EstiloTexto nome = comFonteZumel(base, p, UsoFonteZumel::nome);
  EXPECT_EQ(nome.fonte.families().value(0), fontes::familiaReal("ZumelCaveat"));
  EXPECT_EQ(nome.fonte.families().value(1), QStringLiteral("FamiljenGrotesk"));
  EXPECT_NEAR(nome.tamanho(), 16.8, 1e-9);
  EXPECT_EQ(nome.fonte.weight(), QFont::DemiBold);
  const EstiloTexto chat = comFonteZumel(base, p, UsoFonteZumel::chat);
  EXPECT_NEAR(chat.tamanho(), 12.6, 1e-9);
  EXPECT_EQ(chat.fonte.weight(), QFont::Normal);
  EXPECT_EQ(chat.cor, base.cor);
}

TEST(FontesPerfil, SemFonteValidaOEstiloFica) {
  const EstiloTexto base = Tx::corpo(14, QColor(Qt::red), 600);
  for (const QJsonValue v : {QJsonValue("comic-sans"), QJsonValue(3), QJsonValue(QJsonValue::Null), QJsonValue("")}) {
    const EstiloTexto e = comFonteZumel(base, QJsonObject{{"fonte_chat", v}}, UsoFonteZumel::chat);
    EXPECT_EQ(e.fonte, base.fonte);
  }
  EXPECT_EQ(comFonteZumel(base, std::nullopt, UsoFonteZumel::nome).fonte, base.fonte);
  // One use's font leaves the other alone.
  EXPECT_EQ(comFonteZumel(base, QJsonObject{{"fonte_nome", "pixel"}}, UsoFonteZumel::chat).fonte, base.fonte);
  // A style without a size keeps none.
  const EstiloTexto semTamanho{QFont(), QColor(Qt::white), std::nullopt};
  // The dereference needs gotica to be a known code. With no base size to scale, the size bit of
  // the resolve mask must stay clear; setting it would stop the font from inheriting a size.
  const EstiloTexto r = aplicarFonteZumel(semTamanho, *fonteZumelDe(QJsonObject{{"fonte_nome", "gotica"}}, UsoFonteZumel::nome));
  EXPECT_FALSE(r.fonte.resolveMask() & QFont::SizeResolved);
}

TEST(FontesPerfil, TodasAsFacesCarregamEResolvem) {
  ASSERT_EQ(fontes::lista().size(), 12);
  for (const FonteZumel& f : fontes::lista()) {
    SCOPED_TRACE(f.codigo.toStdString());
    const QString real = fontes::familiaReal(f.familia);
    ASSERT_FALSE(real.isEmpty()) << "its file did not load";
    const EstiloTexto e = aplicarFonteZumel(Tx::corpo(14), f);
    // QFontInfo reports the font Qt really matched, so a silent substitute fails here even when
    // the style asks for the right family.
    EXPECT_EQ(QFontInfo(e.fonte).family(), real);
  }
  // The kit's own text face is the bundled one, not a system stand-in.
  const QString texto = fontes::familiaReal("FamiljenGrotesk");
  ASSERT_FALSE(texto.isEmpty());
  EXPECT_EQ(QFontInfo(fontePx(14)).family(), texto);
  EXPECT_EQ(QFontInfo(fontePx(14, 600)).family(), texto);
}

}  // namespace
