// The switches the rules read come from the site's own settings at every start.
#include <gtest/gtest.h>

#include "tests/support/site_de_teste.h"

TEST(AjustesDasRegras, SfuEOrigemCopiadosAoIniciar) {
  teste::SiteDeTeste::configurar({}, QJsonObject{{QStringLiteral("config"), QJsonObject{{QStringLiteral("sfuAtivo"), true}}}});
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const QJsonArray linhas =
      site.sqlAdmin(QStringLiteral("select chave, valor from ondrel_site.configuracao where chave in ('sfu_ativo', 'url_publica') order by chave"));
  ASSERT_EQ(linhas.size(), 2);
  EXPECT_EQ(linhas[0].toObject().value(QStringLiteral("valor")).toString(), QStringLiteral("true"));
  EXPECT_EQ(linhas[1].toObject().value(QStringLiteral("valor")).toString(), site.origem());
}
