#include <gtest/gtest.h>

#include <QUrlQuery>

#include "app/foundation/dados.h"
#include "app/foundation/entrada_app.h"
#include "tests/foundation/sb_gravado.h"

using supabase::PedidoHttp;
using supabase::RespostaHttp;
using supabase::TransporteGravador;
using Tipo = AcaoLink::Tipo;

namespace {

TEST(LinksDeAuth, ParametrosDaConsultaEDoFragmento) {
  auto p = lerLinkAuth(QUrl(QStringLiteral("ondrel://auth/login//?code=q&error=e1#code=f&error_description=Sem+convite%21")));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->caminho, QStringLiteral("/login"));
  EXPECT_EQ(p->codigo, QStringLiteral("f"));  // the fragment wins
  EXPECT_EQ(p->erro, QStringLiteral("e1"));
  EXPECT_EQ(p->descricaoErro, QStringLiteral("Sem convite!"));
  p = lerLinkAuth(QUrl(QStringLiteral("ondrel://auth/perfil#code=abc")));
  EXPECT_EQ(p->codigo, QStringLiteral("abc"));
  EXPECT_FALSE(lerLinkAuth(QUrl(QStringLiteral("https://auth/login?code=x"))));
  EXPECT_FALSE(lerLinkAuth(QUrl(QStringLiteral("ondrel://outra/login?code=x"))));
}

struct Links : ::testing::Test {
  teste::SbGravado fx;
  AcaoLink tratar(const QString& link, FaseRaiz fase, bool iniciado = true) {
    return teste::esperar(tratarLinkAuth(QUrl(link), iniciado, fase));
  }
};

TEST_F(Links, LoginSoComFluxoDesteProcessoENuncaSaindoDoApp) {
  const QString comCodigo = QStringLiteral("ondrel://auth/login?code=c1");
  EXPECT_EQ(tratar(comCodigo, FaseRaiz::carregando, false).tipo, Tipo::segurar);
  // A code nobody here asked for is ignored in every phase.
  for (FaseRaiz f : {FaseRaiz::carregando, FaseRaiz::offline, FaseRaiz::entrada, FaseRaiz::app})
    EXPECT_EQ(tratar(comCodigo, f).tipo, Tipo::nada);

  sb().auth().urlOAuth(QStringLiteral("google"), kLinkLogin, kFluxoLogin);
  AcaoLink a = tratar(comCodigo, FaseRaiz::entrada);
  EXPECT_EQ(a.tipo, Tipo::concluirGoogle);
  EXPECT_EQ(a.codigo, QStringLiteral("c1"));
  EXPECT_FALSE(a.irParaLogin);
  a = tratar(comCodigo, FaseRaiz::offline);
  EXPECT_EQ(a.tipo, Tipo::concluirGoogle);
  EXPECT_TRUE(a.irParaLogin);
  a = tratar(comCodigo, FaseRaiz::app);
  EXPECT_EQ(a.tipo, Tipo::nada);
  EXPECT_FALSE(a.irParaLogin);
  EXPECT_TRUE(fx.rede->pedidos.isEmpty());  // the sign-in screen exchanges the code

  EXPECT_EQ(tratar(QStringLiteral("ondrel://auth/login#error_description=Precisa+de+CONVITE"), FaseRaiz::entrada).tipo, Tipo::waitlistGoogle);
  EXPECT_EQ(tratar(QStringLiteral("ondrel://auth/login?error=access_denied"), FaseRaiz::entrada).tipo, Tipo::erroGoogle);
  EXPECT_EQ(tratar(QStringLiteral("ondrel://auth/login?error=access_denied"), FaseRaiz::app).tipo, Tipo::nada);
  EXPECT_EQ(tratar(QStringLiteral("ondrel://auth/outra?code=c1"), FaseRaiz::entrada).tipo, Tipo::nada);
}

TEST_F(Links, PerfilTrocaOCodigoDoFragmentoSoComFluxoDeVinculo) {
  fx.entrar();
  EXPECT_EQ(tratar(QStringLiteral("ondrel://auth/perfil#code=v1"), FaseRaiz::app).tipo, Tipo::nada);
  EXPECT_TRUE(fx.rede->pedidos.isEmpty());

  fx.rotas([](const PedidoHttp& p) -> std::optional<RespostaHttp> {
    if (p.url.path().endsWith(QLatin1String("/authorize"))) return TransporteGravador::json(200, R"({"url":"http://127.0.0.1:1/g"})");
    return TransporteGravador::json(200, teste::respostaDeToken(QStringLiteral("u1"), 2'000'000'000, QStringLiteral("AT5")));
  });
  ASSERT_FALSE(teste::esperar(sb().auth().urlVincularIdentidade(QStringLiteral("google"), kLinkPerfil, kFluxoPerfil)).erro);
  // A sign-in flow's link does not complete a linking flow.
  EXPECT_EQ(tratar(QStringLiteral("ondrel://auth/login?code=v1"), FaseRaiz::app).tipo, Tipo::nada);
  const AcaoLink a = tratar(QStringLiteral("ondrel://auth/perfil?code=errado#code=v1"), FaseRaiz::app);
  EXPECT_EQ(a.tipo, Tipo::vinculada);
  const PedidoHttp& troca = fx.rede->pedidos.last();
  EXPECT_EQ(troca.url.query(), QStringLiteral("grant_type=pkce"));
  EXPECT_TRUE(troca.corpo.contains("\"auth_code\":\"v1\""));

  const AcaoLink erro = tratar(QStringLiteral("ondrel://auth/perfil?error_description=") + QString(300, QLatin1Char('x')), FaseRaiz::app);
  EXPECT_EQ(erro.tipo, Tipo::erroVinculo);
  EXPECT_EQ(erro.detalhe.size(), 200);
  EXPECT_EQ(tratar(QStringLiteral("ondrel://auth/perfil"), FaseRaiz::app).tipo, Tipo::nada);
}

TEST_F(Links, PrimeiraTelaEEntradaNoApp) {
  EXPECT_EQ(teste::esperar(decidirPrimeiraTela()).tipo, Destino::Tipo::login);
  fx.entrar(QStringLiteral("u1"));
  dados::cachePerfis().clear();

  fx.rotas([](const PedidoHttp&) { return TransporteGravador::json(200, R"([{"id":"u1","apelido":"ana"}])"); });
  Destino d = teste::esperar(decidirPrimeiraTela());
  EXPECT_EQ(d.tipo, Destino::Tipo::app);
  EXPECT_EQ(d.perfil->value(QStringLiteral("apelido")).toString(), QStringLiteral("ana"));

  Entrada e = teste::esperar(entrarNoApp());
  ASSERT_EQ(e.destino.tipo, Destino::Tipo::app);
  EXPECT_EQ(e.meuId, QStringLiteral("u1"));
  EXPECT_TRUE(dados::perfilCache(QStringLiteral("u1")));

  fx.rotas([](const PedidoHttp&) { return TransporteGravador::json(200, "[]"); });
  EXPECT_EQ(teste::esperar(decidirPrimeiraTela()).tipo, Destino::Tipo::cadastroApelido);
  fx.rotas([](const PedidoHttp&) { return TransporteGravador::json(503, R"({"code":"PGRST000","message":"down"})"); });
  EXPECT_EQ(teste::esperar(decidirPrimeiraTela()).tipo, Destino::Tipo::offline);
  // Entering the app takes a failed read as no row.
  e = teste::esperar(entrarNoApp());
  EXPECT_EQ(e.destino.tipo, Destino::Tipo::cadastroApelido);
}

TEST_F(Links, SaidaGlobalQueFalhaRodaADesmontagemEApagaASessao) {
  fx.entrar();
  int desmontagens = 0;
  int eventosSaiu = 0;
  QObject::connect(&sb().auth(), &supabase::Auth::mudouEstado, [&](supabase::EventoAuth e) {
    if (e == supabase::EventoAuth::saiu) ++eventosSaiu;
  });
  auto desmontar = [&desmontagens]() -> QCoro::Task<void> {
    ++desmontagens;
    co_return;
  };
  fx.rotas([](const PedidoHttp&) {
    RespostaHttp sem;
    sem.erroRede = QStringLiteral("down");
    return sem;
  });
  teste::esperar(sairDaConta(desmontar));
  EXPECT_EQ(desmontagens, 1);
  EXPECT_EQ(eventosSaiu, 1);
  EXPECT_FALSE(tokenAtual());
  EXPECT_TRUE(fx.cofre->valor(sb().auth().chaveArmazem()) == std::nullopt);
  EXPECT_EQ(fx.rede->pedidos.last().url.query(), QStringLiteral("scope=global"));

  fx.entrar();
  fx.rotas([](const PedidoHttp&) {
    RespostaHttp ok;
    ok.status = 204;
    return ok;
  });
  teste::esperar(sairDaConta(desmontar));
  EXPECT_EQ(desmontagens, 1);  // the signed-out event drives it
  EXPECT_EQ(eventosSaiu, 2);
}

}  // namespace
