// The root against a real ondrel-site: the first screen from the session and the profile row,
// and a Google sign-in completed by its deep link.
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <qcoro/qcoronetworkreply.h>

#include "app/foundation/armazem_local.h"
#include "app/foundation/entrada_app.h"
#include "app/foundation/sessao_backend.h"
#include "app/state/lobby.h"
#include "app/raiz/raiz_ondrel.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

namespace {

// The site is started with this address as its Google account, and the Google test creates its
// user with the same one, so both must stay equal for the sign-in to reach the user whose profile
// was inserted.
const QString kEmailGoogle = QStringLiteral("gabi@exemplo.com");

// The tests share one root and one client session, so each starts at Fase::entrada and calls
// sairSePreciso at its end to hand that state on.
class RaizNoSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    teste::SiteDeTeste::configurar({QStringLiteral("--google-email"), kEmailGoogle});
    teste::SiteDeTeste& site = teste::SiteDeTeste::i();
    qputenv("ONDREL_URL", site.origem().toUtf8());
    // Static because QTemporaryDir deletes its directory when destroyed: as a plain local it would
    // be gone before the first test ran.
    static QTemporaryDir casa;
    qputenv("XDG_DATA_HOME", casa.filePath(QStringLiteral("d")).toLocal8Bit());
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    // One root for the whole program: the backend client starts once per process.
    raiz = new RaizOndrel(ServicosRaiz::padrao());
    ASSERT_TRUE(teste::ate([] { return raiz->fase() == Fase::entrada; }, 20000));
  }
  static void TearDownTestSuite() { delete raiz; }

  // Inserts the row straight into the database, so the user skips the nickname step. It has to run
  // before raiz->entrar(), which leads to the app or to that step depending on this row.
  static void criarPerfil(const teste::UsuarioTeste& u, const QString& apelido) {
    teste::SiteDeTeste::i().sqlServico(QStringLiteral("insert into people.profiles (id, apelido) values ($1, $2)"),
                                       {u.id, apelido});
  }
  // Without a session it only waits for the entry phase. A failed ASSERT here returns from this
  // helper alone; the calling test goes on.
  static void sairSePreciso() {
    if (sb().auth().sessao()) teste::esperar(sb().auth().sair(supabase::EscopoSaida::global));
    ASSERT_TRUE(teste::ate([] { return raiz->fase() == Fase::entrada; }));
  }

  static RaizOndrel* raiz;
};
RaizOndrel* RaizNoSite::raiz = nullptr;

}  // namespace

TEST_F(RaizNoSite, ContaComPerfilEntraNoAppESemPerfilVaiAoApelido) {
  EXPECT_EQ(raiz->passo(), PassoEntrada::login) << "no stored session";

  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const teste::UsuarioTeste ana = site.criarUsuario();
  criarPerfil(ana, QStringLiteral("ana_site"));
  ASSERT_TRUE(teste::esperar(sb().auth().entrarComSenha(ana.email, ana.senha)).sessao.has_value());
  raiz->entrar();
  ASSERT_TRUE(teste::ate([] { return raiz->fase() == Fase::app; }));
  ASSERT_NE(raiz->lobby(), nullptr);
  EXPECT_EQ(raiz->lobby()->meuId(), ana.id);
  sairSePreciso();
  EXPECT_EQ(raiz->lobby(), nullptr) << "signing out disposes the signed-in state";

  const teste::UsuarioTeste novo = site.criarUsuario();
  ASSERT_TRUE(teste::esperar(sb().auth().entrarComSenha(novo.email, novo.senha)).sessao.has_value());
  raiz->entrar();
  // Waits on the step, not the phase: the phase is already entrada before entrar() has done
  // anything, so waiting for it would prove nothing.
  ASSERT_TRUE(teste::ate([] { return raiz->passo() == PassoEntrada::cadastroApelido; }));
  EXPECT_EQ(raiz->fase(), Fase::entrada);
  sairSePreciso();
}

TEST_F(RaizNoSite, LinkDoGoogleConcluiAEntrada) {
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const teste::UsuarioTeste gabi = site.criarUsuario(kEmailGoogle);
  criarPerfil(gabi, QStringLiteral("gabi_site"));

  // The browser's part: follow the provider's redirects until the ondrel:// link.
  QUrl url = sb().auth().urlOAuth(QStringLiteral("google"), kLinkLogin, kFluxoLogin);
  QNetworkAccessManager rede;
  // Stops as soon as the scheme is ondrel, a link meant for the app that the network manager
  // cannot fetch. The limit of five requests keeps a redirect loop from hanging the test.
  for (int passo = 0; passo < 5 && url.scheme() != QLatin1String("ondrel"); ++passo) {
    QNetworkRequest pedido(url);
    // With redirects followed automatically, the intermediate targets would not come back here to
    // be checked for the ondrel scheme.
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> r(rede.get(pedido));
    // The result is not checked here: a reply that timed out has no redirect target, so the
    // assertion on proxima fails instead.
    teste::ate([&] { return r->isFinished(); }, 10000);
    const QUrl proxima = r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    ASSERT_TRUE(proxima.isValid()) << r->readAll().constData();
    url = url.resolved(proxima);
  }
  ASSERT_EQ(url.scheme(), QStringLiteral("ondrel"));
  ASSERT_TRUE(QUrlQuery(url).hasQueryItem(QStringLiteral("code")));

  raiz->receberLink(url);
  ASSERT_TRUE(teste::ate([] { return raiz->fase() == Fase::app; }, 10000));
  EXPECT_EQ(sb().auth().sessao()->usuario().value(QStringLiteral("email")).toString(), kEmailGoogle);

  // The same link again has no pending flow behind it: nothing is exchanged, the app stays.
  raiz->receberLink(url);
  QCoreApplication::processEvents();
  EXPECT_EQ(raiz->fase(), Fase::app);
  sairSePreciso();
}

// An invitation link opened while signed out waits for the sign-in, then the app lands in the
// community at its first channel.
TEST_F(RaizNoSite, ConviteDeForaEsperaAEntrada) {
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const teste::UsuarioTeste dono = site.criarUsuario();
  criarPerfil(dono, QStringLiteral("dono_convite"));
  const teste::UsuarioTeste leo = site.criarUsuario();
  criarPerfil(leo, QStringLiteral("leo_convite"));
  // Returns the single column of the first row, as in [{"id":"7"}] giving "7", and an empty string
  // when there is no row. toString() also gives an empty string for a value that is not a JSON
  // string, hence the ::text casts on the ids.
  const auto valor = [&site](const QString& sql, const QStringList& p) {
    const QJsonArray r = site.sqlServico(sql, p);
    return r.isEmpty() ? QString() : r.first().toObject().begin().value().toString();
  };
  const QString comunidade = valor(QStringLiteral("insert into public.comunidades (slug, nome, dono) values "
                                                  "('convite-raiz', 'Convite Raiz', $1) returning id::text"), {dono.id});
  const QString canal = valor(QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, criado_por) values "
                                             "($1, 'texto', 'geral', $2) returning id::text"), {comunidade, dono.id});
  site.sqlServico(QStringLiteral("insert into public.convites_link (comunidade_id, codigo, criado_por) values ($1, 'RaizVale2345', $2)"),
                  {comunidade, dono.id});
  // Asks the database anew on each call, so the same check serves before and after the sign-in.
  const auto membro = [&] {
    return !valor(QStringLiteral("select cargo from public.membros where comunidade_id = $1 and perfil_id = $2"), {comunidade, leo.id})
                .isEmpty();
  };

  ASSERT_EQ(raiz->fase(), Fase::entrada);
  raiz->receberLink(QUrl(QStringLiteral("ondrel://convite/RaizVale2345")));
  QCoreApplication::processEvents();
  EXPECT_EQ(raiz->fase(), Fase::entrada);
  EXPECT_FALSE(membro());

  ASSERT_TRUE(teste::esperar(sb().auth().entrarComSenha(leo.email, leo.senha)).sessao.has_value());
  raiz->entrar();
  // Fetches the lobby on every poll, since it is null until the app phase. The && order keeps each
  // pointer from being read before it is known to be set.
  ASSERT_TRUE(teste::ate([&] {
    const Lobby* l = raiz->lobby();
    return l && l->comunidadeAtiva() && l->comunidadeAtiva()->value(QLatin1String("id")).toString() == comunidade &&
           l->canalAberto() && l->canalAberto()->value(QLatin1String("id")).toString() == canal;
  }, 20000));
  // The lobby shows only the client's view; this confirms that the site recorded the membership.
  EXPECT_TRUE(membro());

  sairSePreciso();
}
