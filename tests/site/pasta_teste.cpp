// The site's hold on its data folder: one site per folder.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/site/processo_site.h"

namespace {

TEST(PastaDados, SegundoSiteNaMesmaPastaERecusado) {
  QTemporaryDir dir;
  teste::ProcessoSite primeiro, segundo;
  ASSERT_TRUE(primeiro.iniciar(dir.path(), {QStringLiteral("--rapido")})) << primeiro.saida().toStdString();
  EXPECT_FALSE(segundo.iniciar(dir.path(), {QStringLiteral("--rapido")})) << "a second site served the same folder";
  EXPECT_GT(segundo.esperarFim(30000), 0);
  EXPECT_TRUE(segundo.saida().contains("is in use by another ondrel-site (pid ")) << segundo.saida().toStdString();
  // The first one is untouched.
  EXPECT_EQ(primeiro.http("GET", "/auth/v1/health"), 200);
}

}  // namespace
