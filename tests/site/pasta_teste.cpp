// The site's hold on its data folder: one site per folder, and a restart right after the
// previous site was killed outright, with every acknowledged insert still there.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "site/contexto.h"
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

TEST(PastaDados, ReinicioLogoAposKill9GuardaOQueFoiConfirmado) {
  QTemporaryDir dir;
  teste::ProcessoSite site;
  ASSERT_TRUE(site.iniciar(dir.path())) << site.saida().toStdString();
  {
    auto su = site.superusuario();
    ASSERT_TRUE(su->aberta());
    // Dirty pages enough that the server's shutdown checkpoint outlives the site by a while.
    ASSERT_TRUE(su->script("create table public.registros (id bigint primary key, texto text not null);"
                           "create table public.lastro as select g, repeat('x', 200) as r from generate_series(1, 400000) g;")
                    .ok());
  }
  Chaves chaves;
  QString erro;
  ASSERT_TRUE(carregarChaves(dir.path(), chaves, &erro)) << erro.toStdString();
  const QList<QPair<QByteArray, QByteArray>> cab{{"apikey", chaves.servico},
                                                 {"Authorization", "Bearer " + chaves.servico},
                                                 {"Content-Type", "application/json"},
                                                 {"Prefer", "return=minimal"}};
  int confirmados = 0;
  for (int i = 1; i <= 200; ++i) {
    const int s = site.http("POST", "/rest/v1/registros", "{\"id\":" + QByteArray::number(i) + ",\"texto\":\"r\"}", cab);
    ASSERT_EQ(s, 201);
    ++confirmados;
  }
  site.matar();

  teste::ProcessoSite outro;
  ASSERT_TRUE(outro.iniciar(dir.path())) << outro.saida().toStdString();
  auto su = outro.superusuario();
  ASSERT_TRUE(su->aberta());
  const auto r = su->executar("select count(*), coalesce(max(id), 0) from public.registros");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valor(0, 0).toInt(), confirmados);
  EXPECT_EQ(r.valor(0, 1).toInt(), confirmados);
}

}  // namespace
