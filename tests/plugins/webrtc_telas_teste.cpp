// Screen information under a real X server (Xvfb 1920x1080).
#include <gtest/gtest.h>

#include "plugins/screen/informacao_telas.h"

namespace {

// Reads the screen list once and stops unless it holds exactly one entry, since the later checks
// index the first; the last check confirms that its width survives the conversion to a nested map.
TEST(Telas, ListaATelaDoServidorComGeometriaEscalaEPrincipal) {
  tela::InformacaoTelas info;
  const auto telas = info.telas();
  ASSERT_EQ(telas.size(), 1);
  EXPECT_EQ(telas[0].geometria, QRect(0, 0, 1920, 1080));
  EXPECT_TRUE(telas[0].areaDisponivel.isValid());
  EXPECT_DOUBLE_EQ(telas[0].escala, 1.0);
  EXPECT_TRUE(telas[0].principal);
  EXPECT_FALSE(telas[0].id.isEmpty());
  const QVariantMap m = telas[0].paraMapa();
  EXPECT_EQ(m.value(QStringLiteral("geometria")).toMap().value(QStringLiteral("width")).toInt(), 1920);
}

}  // namespace
