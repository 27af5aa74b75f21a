// Auth flows of the site that the official client test does not reach: the invitation gate,
// the Google stand-in with PKCE, identity linking, sign-out scopes.
#include <QCryptographicHash>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "site/jwt.h"
#include "tests/support/site_de_teste.h"

namespace {

using teste::SiteDeTeste;

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// The verifier is 12 characters repeated five times, so 60, inside the 43 to 128 that PKCE allows.
// The challenge is worked out from it on each call, so the pair can't drift apart.
struct Pkce {
  QString verificador = QStringLiteral("v3rific4dor-").repeated(5);
  QString desafio() const {
    // The S256 form: the digest's 32 bytes become 43 base64url characters once the padding is
    // dropped, which also lets the value go into a query unescaped.
    return QString::fromLatin1(QCryptographicHash::hash(verificador.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  }
};

void googleComo(const QString& email) {
  QFile f(SiteDeTeste::i().diretorio() + QStringLiteral("/google-local"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(email.toUtf8());
}

// Follows the browser's path through the provider stand-in; answers the final redirect target.
QUrl entrarComGoogle(const QString& caminhoInicial, const QString& token = {}) {
  auto& site = SiteDeTeste::i();
  auto r = site.http("GET", caminhoInicial, {}, token);
  // The start of the flow answers in one of two ways: a 302 with the address in its header, or,
  // when the request has skip_http_redirect=true, a JSON body with the address under "url".
  QString proximo = QString::fromUtf8(r.status == 302 ? r.cabecalhos.value("location")
                                                      : r.json().object().value(QStringLiteral("url")).toString().toUtf8());
  EXPECT_TRUE(proximo.startsWith(site.origem() + QStringLiteral("/auth/v1/google-local"))) << r.corpo.toStdString();
  // http() is given a path, so the origin checked just above is cut off first.
  r = site.http("GET", proximo.mid(site.origem().size()));
  EXPECT_EQ(r.status, 302) << r.corpo.toStdString();
  // The last redirect is returned, not followed: it may point to the ondrel: scheme, which no HTTP
  // request can reach.
  return QUrl(QString::fromUtf8(r.cabecalhos.value("location")));
}

// Both values go into one arg() call on purpose. An encoded target such as
// ondrel%3A%2F%2Fauth%2Flogin contains "%2", which a second, chained arg() would take for its own
// placeholder and overwrite with the challenge.
QString autorizar(const Pkce& p, const QString& destino) {
  return QStringLiteral("/auth/v1/authorize?provider=google&redirect_to=%1&code_challenge=%2&code_challenge_method=s256")
      .arg(QString::fromLatin1(QUrl::toPercentEncoding(destino)), p.desafio());
}

// Exchanges the code for a session and hands back the whole response, so that refusals can be
// checked too. With the version header sent here the tests read the error name from "code"; the
// password test further down sends no such header and reads "error_code".
teste::RespostaSite trocar(const QString& codigo, const QString& verificador) {
  return SiteDeTeste::i().http("POST", QStringLiteral("/auth/v1/token?grant_type=pkce"),
                               json({{QStringLiteral("auth_code"), codigo}, {QStringLiteral("code_verifier"), verificador}}),
                               {}, {{"X-Supabase-Api-Version", "2024-01-01"}});
}

// The same body is posted twice, and only the waiting-list row added in between turns the 403 into
// a 200.
TEST(Auth, CadastroSoComConviteAprovado) {
  auto& site = SiteDeTeste::i();
  const QByteArray corpo = json({{QStringLiteral("email"), QStringLiteral("nova@teste.ondrel")},
                                 {QStringLiteral("password"), QStringLiteral("senha-longa-1")}});
  auto r = site.http("POST", QStringLiteral("/auth/v1/signup"), corpo, {}, {{"X-Supabase-Api-Version", "2024-01-01"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_TRUE(r.json().object().value(QStringLiteral("message")).toString().contains(QStringLiteral("Essa conta e por convite")))
      << r.corpo.toStdString();
  EXPECT_EQ(r.cabecalhos.value("x-supabase-api-version"), "2024-01-01");

  site.sqlAdmin(QStringLiteral("insert into waitlist.waitlist (email, status) values ($1, 'aprovado')"),
                {QStringLiteral("nova@teste.ondrel")});
  r = site.http("POST", QStringLiteral("/auth/v1/signup"), corpo);
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
  EXPECT_FALSE(r.json().object().value(QStringLiteral("access_token")).toString().isEmpty());
}

TEST(Auth, GoogleLocalComPkce) {
  auto& site = SiteDeTeste::i();
  const auto conhecido = site.criarUsuario(QStringLiteral("conhecida@teste.ondrel"));
  Pkce p;

  // An address without an account and without an invitation: refused with "convite".
  googleComo(QStringLiteral("desconhecida@teste.ondrel"));
  // Refusals also come back as a redirect to the app, so the outcome is read from the URL and not
  // from an HTTP status.
  QUrl fim = entrarComGoogle(autorizar(p, QStringLiteral("ondrel://auth/login")));
  EXPECT_EQ(fim.scheme(), QStringLiteral("ondrel"));
  EXPECT_TRUE(QUrlQuery(fim).queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded).contains(QStringLiteral("convite")))
      << fim.toString().toStdString();
  // The error is repeated in the fragment, for clients that read that part and not the query.
  EXPECT_TRUE(QUrlQuery(fim.fragment()).hasQueryItem(QStringLiteral("error_description")));

  // The account with that e-mail signs in, and gets the Google identity.
  googleComo(conhecido.email);
  fim = entrarComGoogle(autorizar(p, QStringLiteral("ondrel://auth/login")));
  // Only the query is removed before comparing, so a fragment left on a successful redirect would
  // fail here.
  EXPECT_EQ(fim.toString(QUrl::RemoveQuery), QStringLiteral("ondrel://auth/login"));
  const QString codigo = QUrlQuery(fim).queryItemValue(QStringLiteral("code"));
  ASSERT_FALSE(codigo.isEmpty()) << fim.toString().toStdString();

  // This verifier has 72 characters, a valid length, so the refusal is about the mismatch. The
  // exchange after it succeeds with the same code, which shows that a wrong verifier doesn't use
  // the code up.
  auto r = trocar(codigo, QStringLiteral("outro-verificador-").repeated(4));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("bad_code_verifier"));
  r = trocar(codigo, p.verificador);
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
  const QJsonObject sessao = r.json().object();
  EXPECT_EQ(sessao.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), conhecido.id);
  QStringList provedores;
  for (const auto& i : sessao.value(QStringLiteral("user")).toObject().value(QStringLiteral("identities")).toArray())
    provedores << i.toObject().value(QStringLiteral("provider")).toString();
  // The list comparison includes the order: the identity the account began with, then the one just
  // added.
  EXPECT_EQ(provedores, (QStringList{QStringLiteral("email"), QStringLiteral("google")}));
  // One use only.
  r = trocar(codigo, p.verificador);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("flow_state_not_found"));

  // A target outside the allowed list goes to the site instead.
  fim = entrarComGoogle(autorizar(p, QStringLiteral("https://outro.example/roubar")));
  EXPECT_TRUE(fim.toString().startsWith(site.origem())) << fim.toString().toStdString();
}

TEST(Auth, VincularGoogleAContaAtual) {
  auto& site = SiteDeTeste::i();
  const auto u = site.criarUsuario();
  const auto outro = site.criarUsuario();
  Pkce p;
  // Unlike autorizar(), this address needs the user's token, and it asks for the provider's URL as
  // JSON instead of a redirect; entrarComGoogle() accepts both.
  const QString pedido = QStringLiteral("/auth/v1/user/identities/authorize?provider=google&redirect_to=%1&code_challenge=%2"
                                        "&code_challenge_method=s256&skip_http_redirect=true")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("ondrel://auth/perfil"))), p.desafio());
  // The "g-" prefix makes the Google address differ from the user's own, so the identity can only
  // be attached through the session that asked, not through a matching e-mail.
  googleComo(QStringLiteral("g-%1").arg(u.email));
  QUrl fim = entrarComGoogle(pedido, u.accessToken);
  const QString codigo = QUrlQuery(fim).queryItemValue(QStringLiteral("code"));
  ASSERT_FALSE(codigo.isEmpty()) << fim.toString().toStdString();
  auto r = trocar(codigo, p.verificador);
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
  // Read with the token from before the linking: the earlier session sees the new identity as
  // well.
  r = site.http("GET", QStringLiteral("/auth/v1/user"), {}, u.accessToken);
  // Accepts the JSON both with and without spaces round the colon.
  EXPECT_TRUE(r.corpo.contains("\"provider\" : \"google\"") || r.corpo.contains("\"provider\":\"google\"")) << r.corpo.toStdString();

  // The same Google account cannot join another user.
  fim = entrarComGoogle(pedido, outro.accessToken);
  EXPECT_EQ(QUrlQuery(fim).queryItemValue(QStringLiteral("error_code")), QStringLiteral("identity_already_exists"));
  // Without a session there is nothing to link to.
  r = site.http("GET", pedido, {}, QString::fromLatin1(site.anonKey()));
  // The anonymous key is a valid bearer but names no user.
  EXPECT_EQ(r.status, 403);
}

TEST(Auth, EscoposDeSaida) {
  auto& site = SiteDeTeste::i();
  const auto u = site.criarUsuario();
  auto entrar = [&] {
    auto r = site.http("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                       json({{QStringLiteral("email"), u.email}, {QStringLiteral("password"), u.senha}}));
    return r.json().object().value(QStringLiteral("access_token")).toString();
  };
  // Four separate sessions of one user. The live set shrinks from a, b, c, d to b, c, d after
  // "local", to b after "others", and to none after "global".
  const QString a = u.accessToken, b = entrar(), c = entrar(), d = entrar();
  // An access token counts as alive while it can still read its user. The checks below therefore
  // need sign-out to take effect at once, not when the token expires.
  auto vivo = [&](const QString& t) { return site.http("GET", QStringLiteral("/auth/v1/user"), {}, t).status == 200; };
  ASSERT_TRUE(vivo(a) && vivo(b) && vivo(c) && vivo(d));

  // An unknown scope must end nothing: a is still good for the sign-out on the next line.
  EXPECT_EQ(site.http("POST", QStringLiteral("/auth/v1/logout?scope=todos"), {}, a).status, 400);
  EXPECT_EQ(site.http("POST", QStringLiteral("/auth/v1/logout?scope=local"), {}, a).status, 204);
  EXPECT_FALSE(vivo(a));
  EXPECT_TRUE(vivo(b));
  EXPECT_EQ(site.http("POST", QStringLiteral("/auth/v1/logout?scope=others"), {}, b).status, 204);
  EXPECT_TRUE(vivo(b));
  EXPECT_FALSE(vivo(c));
  EXPECT_FALSE(vivo(d));
  EXPECT_EQ(site.http("POST", QStringLiteral("/auth/v1/logout?scope=global"), {}, b).status, 204);
  EXPECT_FALSE(vivo(b));
  // The refresh tokens of ended sessions are gone too.
  auto r = site.http("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                     json({{QStringLiteral("refresh_token"), u.refreshToken}}));
  EXPECT_EQ(r.status, 400);
}

TEST(Auth, ContaBanidaNaoRenovaSessao) {
  auto& site = SiteDeTeste::i();
  const auto u = site.criarUsuario();
  // The ban is a point in time still ahead; it is set after the session exists, so the refresh
  // token was issued to an account in good standing.
  site.sqlAdmin(QStringLiteral("update auth.users set banned_until = now() + interval '1 day' where id = $1"), {u.id});
  auto r = site.http("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                     json({{QStringLiteral("refresh_token"), u.refreshToken}}));
  EXPECT_EQ(r.status, 400) << r.corpo.toStdString();
  EXPECT_FALSE(r.json().object().contains(QStringLiteral("access_token")));
  // The refused attempt spent nothing: once the ban is lifted the same token renews.
  site.sqlAdmin(QStringLiteral("update auth.users set banned_until = null where id = $1"), {u.id});
  r = site.http("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                json({{QStringLiteral("refresh_token"), u.refreshToken}}));
  EXPECT_EQ(r.status, 200) << r.corpo.toStdString();
}

TEST(Auth, ChavesEPortador) {
  auto& site = SiteDeTeste::i();
  // The gateway's key check, and a forged token.
  auto r = site.http("GET", QStringLiteral("/rest/v1/canais?select=id"), {}, {}, {{"apikey", ""}});
  EXPECT_EQ(r.status, 401);
  r = site.http("GET", QStringLiteral("/rest/v1/canais?select=id"), {}, {}, {{"apikey", "nao-e-a-chave"}});
  EXPECT_EQ(r.status, 401);
  QByteArray forjado = site.anonKey();
  // Only the last two characters of the signature change; header and claims stay intact, so the
  // refusal can come from nothing but the signature check.
  forjado.chop(2);
  r = site.http("GET", QStringLiteral("/rest/v1/canais?select=id"), {}, QString::fromLatin1(forjado + "xx"));
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST301"));
  r = site.http("GET", QStringLiteral("/auth/v1/user"), {}, QString::fromLatin1(forjado + "xx"));
  // The same forged token gets 401 from REST but 403 from auth.
  EXPECT_EQ(r.status, 403);

  // Rightly signed but without an expiry: refused by REST, storage and auth alike.
  QFile f(site.diretorio() + QStringLiteral("/jwt-secret"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const auto u = site.criarUsuario();
  // Signed with the site's own secret, trimmed so that a line ending in the file doesn't become
  // part of the key. The claims are just sub and role, which leaves the absent expiry as the
  // reason for refusal.
  const QString eterno = QString::fromLatin1(jwt::assinar(
      {{QStringLiteral("sub"), u.id}, {QStringLiteral("role"), QStringLiteral("authenticated")}}, f.readAll().trimmed()));
  r = site.http("GET", QStringLiteral("/rest/v1/canais?select=id"), {}, eterno);
  EXPECT_EQ(r.status, 401) << r.corpo.toStdString();
  r = site.http("GET", QStringLiteral("/auth/v1/user"), {}, eterno);
  EXPECT_EQ(r.status, 403) << r.corpo.toStdString();
  r = site.http("POST", QStringLiteral("/storage/v1/object/list/avatares"), R"({"prefix":""})", eterno);
  // Storage reports the refusal inside the body, as a string, so that field is checked and not the
  // HTTP status.
  EXPECT_EQ(r.json().object().value(QStringLiteral("statusCode")).toString(), QStringLiteral("403")) << r.corpo.toStdString();
}

}  // namespace

namespace {

TEST(Auth, TrocarASenhaPedeASenhaAtual) {
  auto& site = SiteDeTeste::i();
  const auto u = site.criarUsuario();
  // Inside this test the lambda hides the function of the same name that exchanges PKCE codes.
  auto trocar = [&](const QJsonObject& corpo) { return site.http("PUT", QStringLiteral("/auth/v1/user"), json(corpo), u.accessToken); };
  auto entra = [&](const QString& senha) {
    return site.http("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                     json({{QStringLiteral("email"), u.email}, {QStringLiteral("password"), senha}}))
               .status == 200;
  };
  struct Caso {
    QJsonObject corpo;
    int status;
    QString codigo;
  };
  const QString nova = QStringLiteral("outra-senha-boa");
  // The refused cases run first, while the old password is still valid. In the third the current
  // password is a number, not a string, and is treated as absent rather than wrong.
  for (const Caso& c : {Caso{{{"password", nova}}, 400, "current_password_required"},
                        Caso{{{"password", nova}, {"current_password", "errada-errada"}}, 400, "invalid_credentials"},
                        Caso{{{"password", nova}, {"current_password", 12345678}}, 400, "current_password_required"}}) {
    const auto r = trocar(c.corpo);
    EXPECT_EQ(r.status, c.status) << r.corpo.toStdString();
    EXPECT_EQ(r.json().object().value(QStringLiteral("error_code")).toString(), c.codigo) << r.corpo.toStdString();
    // A refusal must leave the account untouched, so both passwords are tried after every case.
    EXPECT_TRUE(entra(u.senha));
    EXPECT_FALSE(entra(nova));
  }
  // Other fields need no password; the right one changes it.
  EXPECT_EQ(trocar({{"data", QJsonObject{{"x", 1}}}}).status, 200);
  const auto r = trocar({{"password", nova}, {"current_password", u.senha}});
  EXPECT_EQ(r.status, 200) << r.corpo.toStdString();
  EXPECT_TRUE(entra(nova));
  // The change replaces the password: the old one must stop working, not merely be joined by the
  // new one.
  EXPECT_FALSE(entra(u.senha));
}

}  // namespace
