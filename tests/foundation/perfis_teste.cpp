#include <gtest/gtest.h>

#include <QJsonArray>

#include "app/foundation/dados.h"
#include "app/foundation/perfis.h"
#include "tests/foundation/sb_gravado.h"

using supabase::PedidoHttp;
using supabase::RespostaHttp;
using supabase::TransporteGravador;

namespace {

const QString kSelect = QStringLiteral("select=") + kColunasPerfil;

struct Perfis : ::testing::Test {
  teste::SbGravado fx;
  void SetUp() override {
    dados::cachePerfis().clear();
    dados::esquecerCatalogoBadges();
  }
  void responder(int status, const QByteArray& corpo) {
    fx.rotas([status, corpo](const PedidoHttp&) { return TransporteGravador::json(status, corpo); });
  }
  QString consulta(int i = 0) const { return fx.rede->consulta(i); }
};

TEST_F(Perfis, BuscarPerfilComLinhaSemLinhaEComFalha) {
  responder(200, R"([{"id":"u1","apelido":"ana"}])");
  ResultadoPerfil r = teste::esperar(dados::buscarPerfil(QStringLiteral("u1")));
  EXPECT_EQ(consulta(), kSelect + QStringLiteral("&id=eq.u1"));
  EXPECT_EQ(fx.rede->pedidos.at(0).cabecalho("Accept-Profile"), "people");
  ASSERT_TRUE(r.perfil);
  EXPECT_FALSE(r.erro);
  EXPECT_TRUE(dados::perfilCache(QStringLiteral("u1")));

  responder(200, "[]");
  r = teste::esperar(dados::buscarPerfil(QStringLiteral("u2")));
  EXPECT_FALSE(r.perfil);
  EXPECT_FALSE(r.erro);
  EXPECT_EQ(dados::cachePerfis().size(), 1);

  fx.rotas([](const PedidoHttp&) {
    RespostaHttp sem;
    sem.erroRede = QStringLiteral("Connection refused");
    return sem;
  });
  r = teste::esperar(dados::buscarPerfil(QStringLiteral("u3")));
  EXPECT_FALSE(r.perfil);
  ASSERT_TRUE(r.erro);
  EXPECT_EQ(r.erro->tipo, supabase::Erro::Tipo::rede);
}

TEST_F(Perfis, ListarEBuscarPorApelido) {
  teste::esperar(dados::listarPerfis());
  EXPECT_EQ(consulta(0), kSelect + QStringLiteral("&order=apelido.desc.nullslast"));

  responder(200, R"([{"id":"u1","apelido":"ana"}])");
  const auto ana = teste::esperar(dados::buscarPerfilPorApelido(QStringLiteral("  Ana ")));
  EXPECT_EQ(consulta(1), kSelect + QStringLiteral("&apelido=ilike.Ana"));
  ASSERT_TRUE(ana);
  EXPECT_FALSE(dados::perfilCache(QStringLiteral("u1")));  // not cached

  teste::esperar(dados::buscarPerfilPorApelido(QStringLiteral("a_b%*")));
  EXPECT_EQ(consulta(2), kSelect + QStringLiteral("&apelido=ilike.a%5C_b%5C%25%5C*"));

  responder(200, R"([{"id":"u1"},{"id":"u2"}])");
  EXPECT_FALSE(teste::esperar(dados::buscarPerfilPorApelido(QStringLiteral("ana"))));
}

TEST_F(Perfis, AtualizarPerfilDevolveOCodigoDaRecusa) {
  struct Caso {
    int status;
    QByteArray corpo;
    std::optional<QString> esperado;
  };
  const QList<Caso> casos{
      {204, "", std::nullopt},
      {409, R"({"code":"23505","message":"duplicate key value","details":null,"hint":null})", QStringLiteral("23505")},
      {400, R"({"code":"23514","message":"check","details":null,"hint":null})", QStringLiteral("23514")},
      {400, R"({"code":"PGRST204","message":"Could not find the 'x' column","details":null,"hint":null})", QStringLiteral("42703")},
      {0, "", QStringLiteral("erro")},
      {502, "<html>", QStringLiteral("erro")},
  };
  for (const Caso& c : casos) {
    fx.rede->pedidos.clear();
    fx.rotas([c](const PedidoHttp&) {
      RespostaHttp r = TransporteGravador::json(c.status, c.corpo);
      if (c.status == 0) r.erroRede = QStringLiteral("down");
      return r;
    });
    const auto r = teste::esperar(dados::atualizarPerfil(QStringLiteral("u1"), QJsonObject{{QStringLiteral("apelido"), QStringLiteral("bia")}}));
    EXPECT_EQ(r, c.esperado) << c.status;
    const PedidoHttp& p = fx.rede->pedidos.at(0);
    EXPECT_EQ(p.metodo, "PATCH");
    EXPECT_EQ(consulta(), QStringLiteral("id=eq.u1"));
    EXPECT_EQ(p.cabecalho("Content-Profile"), "people");
    EXPECT_EQ(p.corpo, "{\"apelido\":\"bia\"}");
  }
}

TEST_F(Perfis, BadgesDescartamCodigosForaDoCatalogoETentamDeNovo) {
  bool catalogoFalha = true;
  fx.rotas([&catalogoFalha](const PedidoHttp& p) -> std::optional<RespostaHttp> {
    if (p.url.path().endsWith(QLatin1String("/badges"))) {
      if (catalogoFalha) return TransporteGravador::json(500, R"({"code":"XX000","message":"x"})");
      return TransporteGravador::json(200, R"([{"codigo":"pioneiro","nome":"Pioneiro","icone":"⭐","descricao":"d"}])");
    }
    return TransporteGravador::json(200, R"([{"codigo":"sumiu","ganho_em":"t0"},{"codigo":"pioneiro","ganho_em":"t1"}])");
  });
  EXPECT_TRUE(teste::esperar(dados::badgesDoPerfil(QStringLiteral("u1"))).isEmpty());
  EXPECT_EQ(fx.rede->pedidos.size(), 1);

  catalogoFalha = false;
  const QJsonArray b = teste::esperar(dados::badgesDoPerfil(QStringLiteral("u1")));
  EXPECT_EQ(consulta(1), QStringLiteral("select=codigo,nome,icone,descricao"));
  EXPECT_EQ(consulta(2), QStringLiteral("select=codigo,ganho_em&perfil_id=eq.u1"));
  EXPECT_EQ(fx.rede->pedidos.at(2).url.path(), QStringLiteral("/rest/v1/perfil_badges"));
  ASSERT_EQ(b.size(), 1);
  EXPECT_EQ(b.at(0).toObject().value(QStringLiteral("nome")).toString(), QStringLiteral("Pioneiro"));
  EXPECT_EQ(b.at(0).toObject().value(QStringLiteral("ganho_em")).toString(), QStringLiteral("t1"));

  // The catalogue is read once.
  teste::esperar(dados::badgesDoPerfil(QStringLiteral("u1")));
  EXPECT_EQ(fx.rede->pedidos.size(), 4);
}

TEST_F(Perfis, ComunidadesDoPerfilComCargo) {
  EXPECT_TRUE(teste::esperar(dados::comunidadesDoPerfil(QStringLiteral("u1"))).isEmpty());
  EXPECT_EQ(consulta(0), QStringLiteral("select=comunidade_id,cargo&perfil_id=eq.u1"));
  EXPECT_EQ(fx.rede->pedidos.size(), 1);

  fx.rotas([](const PedidoHttp& p) -> std::optional<RespostaHttp> {
    if (p.url.path().endsWith(QLatin1String("/membros")))
      return TransporteGravador::json(200, R"([{"comunidade_id":"c1","cargo":"dono"},{"comunidade_id":"c2","cargo":"membro"}])");
    return TransporteGravador::json(200, R"([{"id":"c2","nome":"Dois"}])");
  });
  const QJsonArray c = teste::esperar(dados::comunidadesDoPerfil(QStringLiteral("u1")));
  EXPECT_EQ(consulta(2), QStringLiteral("select=") + kColunasComunidade + QStringLiteral("&id=in.(%22c1%22,%22c2%22)"));
  EXPECT_TRUE(fx.rede->pedidos.at(2).cabecalho("Accept-Profile").isEmpty());
  ASSERT_EQ(c.size(), 1);
  EXPECT_EQ(c.at(0).toObject().value(QStringLiteral("cargo")).toString(), QStringLiteral("membro"));
}

}  // namespace
