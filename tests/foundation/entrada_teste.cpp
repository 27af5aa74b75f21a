/*
 * Follows a link from outside the program to the action it leads to, then the choice of the first
 * screen and signing out. The parsers are tested on bare URLs; above them tratarLinkAuth and
 * tratarLink combine a link, whether the client has started and the current phase into an
 * AcaoLink. The fixture's SbGravado records requests and gives the answers a test sets, so a test
 * can also show that nothing was sent. Order matters: a code counts only after a matching flow has
 * begun through sb().auth().
 */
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
  // The two sources are merged key by key: code is in both, error just in the query, and the
  // description just in the fragment, where "+" is a space and %21 an exclamation mark. The extra
  // slashes at the end of the path are dropped.
  auto p = lerLinkAuth(QUrl(QStringLiteral("ondrel://auth/login//?code=q&error=e1#code=f&error_description=Sem+convite%21")));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->caminho, QStringLiteral("/login"));
  EXPECT_EQ(p->codigo, QStringLiteral("f"));  // the fragment wins
  EXPECT_EQ(p->erro, QStringLiteral("e1"));
  EXPECT_EQ(p->descricaoErro, QStringLiteral("Sem convite!"));
  p = lerLinkAuth(QUrl(QStringLiteral("ondrel://auth/perfil#code=abc")));
  EXPECT_EQ(p->codigo, QStringLiteral("abc"));
  // The scheme and the host must both be ours; each of these two links gets one of them wrong.
  EXPECT_FALSE(lerLinkAuth(QUrl(QStringLiteral("https://auth/login?code=x"))));
  EXPECT_FALSE(lerLinkAuth(QUrl(QStringLiteral("ondrel://outra/login?code=x"))));
}

// Invitation links come from any page or program: only a code of ours is taken, and a link that
// holds something else is told apart from one that is not an invitation at all.
TEST(LinksDeConvite, SoCodigosDoSite) {
  // The field convite says whether the link is an invitation at all, and valido whether its code
  // can be used. The decoded code is returned even when it is not valid.
  const struct {
    const char* link;
    bool convite;
    const char* codigo;
    bool valido;
  } casos[] = {
      {"ondrel://convite/AbC23xyz9K", true, "AbC23xyz9K", true},
      {"ONDREL://Convite/AbC23xyz9K/", true, "AbC23xyz9K", true},  // scheme and host in any case; the code keeps its own
      {"ondrel://convite/", true, "", false},
      {"ondrel://convite", true, "", false},
      {"ondrel://convite/ab%27%3Cscript%3E", true, "ab'<script>", false},
      {"ondrel://convite/abc/def", true, "abc/def", false},
      {"ondrel://convite/%E2%80%AEabc", true, "\xe2\x80\xae" "abc", false},  // a right-to-left override
      {"ondrel://auth/login?code=x", false, "", false},
      {"https://convite/abc", false, "", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.link);
    const std::optional<LinkConvite> l = lerLinkConvite(QUrl(QString::fromUtf8(c.link)));
    ASSERT_EQ(l.has_value(), c.convite);
    // A link that is no invitation has no fields to compare.
    if (!l) continue;
    EXPECT_EQ(l->codigo, QString::fromUtf8(c.codigo));
    EXPECT_EQ(l->valido, c.valido);
  }
}

struct Links : ::testing::Test {
  teste::SbGravado fx;
  // Runs the coroutine to its end and returns the action. Most tests need a started client, so
  // that is the default.
  AcaoLink tratar(const QString& link, FaseRaiz fase, bool iniciado = true) {
    return teste::esperar(tratarLinkAuth(QUrl(link), iniciado, fase));
  }
};

// An invitation is held until the client starts, like the sign-in links; a bad one is said at once.
TEST_F(Links, ConviteSeguradoAteOClienteEInvalidoDitoNaHora) {
  const auto agir = [](const QString& link, bool iniciado, FaseRaiz fase) {
    return teste::esperar(tratarLink(QUrl(link), iniciado, fase));
  };
  EXPECT_EQ(agir(QStringLiteral("ondrel://convite/Abc123"), false, FaseRaiz::carregando).tipo, Tipo::segurar);
  // Once the client has started, the phase makes no difference to an invitation, and none of these
  // phases sends the user to the sign-in screen.
  for (FaseRaiz f : {FaseRaiz::offline, FaseRaiz::entrada, FaseRaiz::app}) {
    const AcaoLink a = agir(QStringLiteral("ondrel://convite/Abc123"), true, f);
    EXPECT_EQ(a.tipo, Tipo::convite);
    EXPECT_EQ(a.codigo, QStringLiteral("Abc123"));
    EXPECT_FALSE(a.irParaLogin);
  }
  // %20 decodes to a space, which no code may hold. The client has not started here, yet the
  // answer is the error and not segurar, since waiting could not mend the link.
  const AcaoLink ruim = agir(QStringLiteral("ondrel://convite/a%20b"), false, FaseRaiz::carregando);
  EXPECT_EQ(ruim.tipo, Tipo::conviteInvalido);
  EXPECT_EQ(ruim.detalhe, QStringLiteral("Esse link de convite está incompleto. Confira se ele veio inteiro."));
  // Sign-in links still reach their own handling.
  EXPECT_EQ(agir(QStringLiteral("ondrel://auth/login?code=c1"), false, FaseRaiz::carregando).tipo, Tipo::segurar);
  // None of the links above may cause a request, not even the valid invitation.
  EXPECT_TRUE(fx.rede->pedidos.isEmpty());
}

TEST_F(Links, LoginSoComFluxoDesteProcessoENuncaSaindoDoApp) {
  const QString comCodigo = QStringLiteral("ondrel://auth/login?code=c1");
  EXPECT_EQ(tratar(comCodigo, FaseRaiz::carregando, false).tipo, Tipo::segurar);
  // A code nobody here asked for is ignored in every phase.
  for (FaseRaiz f : {FaseRaiz::carregando, FaseRaiz::offline, FaseRaiz::entrada, FaseRaiz::app})
    EXPECT_EQ(tratar(comCodigo, f).tipo, Tipo::nada);

  // Called for its effect: it begins the sign-in flow, after which the very link refused above is
  // accepted.
  sb().auth().urlOAuth(QStringLiteral("google"), kLinkLogin, kFluxoLogin);
  AcaoLink a = tratar(comCodigo, FaseRaiz::entrada);
  EXPECT_EQ(a.tipo, Tipo::concluirGoogle);
  EXPECT_EQ(a.codigo, QStringLiteral("c1"));
  EXPECT_FALSE(a.irParaLogin);
  // The sign-in screen exchanges the code, so from the offline phase the app has to go there
  // first; in the entry phase it is already there.
  a = tratar(comCodigo, FaseRaiz::offline);
  EXPECT_EQ(a.tipo, Tipo::concluirGoogle);
  EXPECT_TRUE(a.irParaLogin);
  // Inside the app the link is dropped even though a flow is waiting, so it cannot pull a
  // signed-in user out.
  a = tratar(comCodigo, FaseRaiz::app);
  EXPECT_EQ(a.tipo, Tipo::nada);
  EXPECT_FALSE(a.irParaLogin);
  EXPECT_TRUE(fx.rede->pedidos.isEmpty());  // the sign-in screen exchanges the code

  // The description decides here: one that speaks of an invitation leads to the waiting list,
  // while a bare error code is an ordinary failure. Inside the app the same error is ignored.
  EXPECT_EQ(tratar(QStringLiteral("ondrel://auth/login#error_description=Precisa+de+CONVITE"), FaseRaiz::entrada).tipo, Tipo::waitlistGoogle);
  EXPECT_EQ(tratar(QStringLiteral("ondrel://auth/login?error=access_denied"), FaseRaiz::entrada).tipo, Tipo::erroGoogle);
  EXPECT_EQ(tratar(QStringLiteral("ondrel://auth/login?error=access_denied"), FaseRaiz::app).tipo, Tipo::nada);
  EXPECT_EQ(tratar(QStringLiteral("ondrel://auth/outra?code=c1"), FaseRaiz::entrada).tipo, Tipo::nada);
}

TEST_F(Links, PerfilTrocaOCodigoDoFragmentoSoComFluxoDeVinculo) {
  fx.entrar();
  // Being signed in is not enough. No linking flow has begun, so the code is dropped without a
  // request.
  EXPECT_EQ(tratar(QStringLiteral("ondrel://auth/perfil#code=v1"), FaseRaiz::app).tipo, Tipo::nada);
  EXPECT_TRUE(fx.rede->pedidos.isEmpty());

  // The authorize path gets an address to open; the other requests, the code exchange among them,
  // get a token.
  fx.rotas([](const PedidoHttp& p) -> std::optional<RespostaHttp> {
    if (p.url.path().endsWith(QLatin1String("/authorize"))) return TransporteGravador::json(200, R"({"url":"http://127.0.0.1:1/g"})");
    return TransporteGravador::json(200, teste::respostaDeToken(QStringLiteral("u1"), 2'000'000'000, QStringLiteral("AT5")));
  });
  ASSERT_FALSE(teste::esperar(sb().auth().urlVincularIdentidade(QStringLiteral("google"), kLinkPerfil, kFluxoPerfil)).erro);
  // A sign-in flow's link does not complete a linking flow.
  EXPECT_EQ(tratar(QStringLiteral("ondrel://auth/login?code=v1"), FaseRaiz::app).tipo, Tipo::nada);
  // The query holds a wrong code and the fragment the right one, so the request body shows which
  // was used.
  const AcaoLink a = tratar(QStringLiteral("ondrel://auth/perfil?code=errado#code=v1"), FaseRaiz::app);
  EXPECT_EQ(a.tipo, Tipo::vinculada);
  const PedidoHttp& troca = fx.rede->pedidos.last();
  EXPECT_EQ(troca.url.query(), QStringLiteral("grant_type=pkce"));
  EXPECT_TRUE(troca.corpo.contains("\"auth_code\":\"v1\""));

  const AcaoLink erro = tratar(QStringLiteral("ondrel://auth/perfil?error_description=") + QString(300, QLatin1Char('x')), FaseRaiz::app);
  EXPECT_EQ(erro.tipo, Tipo::erroVinculo);
  // The text comes from the link, so its 300 characters are cut to 200 before it can be shown.
  EXPECT_EQ(erro.detalhe.size(), 200);
  // With neither a code nor an error there is nothing to do.
  EXPECT_EQ(tratar(QStringLiteral("ondrel://auth/perfil"), FaseRaiz::app).tipo, Tipo::nada);
}

TEST_F(Links, PrimeiraTelaEEntradaNoApp) {
  // Nobody has signed in yet, so no session leads to the sign-in screen.
  EXPECT_EQ(teste::esperar(decidirPrimeiraTela()).tipo, Destino::Tipo::login);
  fx.entrar(QStringLiteral("u1"));
  // Emptied so that the profile found in the cache further down must have been put there by the
  // calls in between.
  dados::cachePerfis().clear();

  fx.rotas([](const PedidoHttp&) { return TransporteGravador::json(200, R"([{"id":"u1","apelido":"ana"}])"); });
  Destino d = teste::esperar(decidirPrimeiraTela());
  EXPECT_EQ(d.tipo, Destino::Tipo::app);
  EXPECT_EQ(d.perfil->value(QStringLiteral("apelido")).toString(), QStringLiteral("ana"));

  Entrada e = teste::esperar(entrarNoApp());
  ASSERT_EQ(e.destino.tipo, Destino::Tipo::app);
  EXPECT_EQ(e.meuId, QStringLiteral("u1"));
  EXPECT_TRUE(dados::perfilCache(QStringLiteral("u1")));

  // An empty list is a sure answer, that the user has no profile row yet, so a nickname is asked
  // for. The 503 below leaves that unknown and leads to the offline screen instead.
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
  // A coroutine lambda reads its captures through the lambda object, so desmontar has to live
  // until the task ends. Waiting for sairDaConta in this scope keeps it alive.
  auto desmontar = [&desmontagens]() -> QCoro::Task<void> {
    ++desmontagens;
    co_return;
  };
  fx.rotas([](const PedidoHttp&) {
    // A network error with no HTTP status, as when the server cannot be reached.
    RespostaHttp sem;
    sem.erroRede = QStringLiteral("down");
    return sem;
  });
  teste::esperar(sairDaConta(desmontar));
  // Without an answer from the server the local side must still finish: one teardown, one
  // signed-out event, and no token left in memory.
  EXPECT_EQ(desmontagens, 1);
  EXPECT_EQ(eventosSaiu, 1);
  EXPECT_FALSE(tokenAtual());
  // The stored session must go too, or the next start could find it again.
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
