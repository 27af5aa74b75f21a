// Captcha on sign-in, sign-up and the waiting list when a secret is configured, checked by the
// configured verifier.
#include <gtest/gtest.h>

#include "tests/support/servidor_http.h"
#include "tests/support/site_de_teste.h"

namespace {

// One site and one verifier serve the whole test, and the verifier's request count runs on from
// step to step: 0, 2, 2, 4. A step added in between shifts the later numbers.
TEST(Captcha, VerificadorDecide) {
  teste::ServidorHttp verificador;
  // The verifier must be listening first, because its origin goes into the settings, and these are
  // given before i() hands out the site.
  teste::SiteDeTeste::configurar(
      {}, QJsonObject{{QStringLiteral("captcha"),
                       QJsonObject{{QStringLiteral("segredo"), QStringLiteral("segredo-de-teste")},
                                   {QStringLiteral("verificador"), verificador.origem() + QStringLiteral("/siteverify")}}}});
  auto& site = teste::SiteDeTeste::i();
  // The account is written straight to the table, so creating it needs no captcha and leaves the
  // verifier's count at zero. Cost 4 is the lowest bcrypt takes, which keeps the hashing quick.
  const auto u = site.sqlAdmin(QStringLiteral(
      "insert into auth.users (email, encrypted_password, email_confirmed_at) values"
      " ('c@teste.ondrel', extensions.crypt('senha-longa-1', extensions.gen_salt('bf', 4)), now()) returning id"));
  ASSERT_EQ(u.size(), 1);
  auto entrar = [&](const QJsonObject& extra) {
    QJsonObject corpo{{QStringLiteral("email"), QStringLiteral("c@teste.ondrel")},
                      {QStringLiteral("password"), QStringLiteral("senha-longa-1")}};
    // Fields in extra are added at the top level of the body and would replace the e-mail or
    // password if they had the same key.
    for (auto it = extra.begin(); it != extra.end(); ++it) corpo.insert(it.key(), it.value());
    return site.http("POST", QStringLiteral("/auth/v1/token?grant_type=password"), QJsonDocument(corpo).toJson(),
                     {}, {{"X-Supabase-Api-Version", "2024-01-01"}});
  };
  const QJsonObject comToken{{QStringLiteral("gotrue_meta_security"),
                              QJsonObject{{QStringLiteral("captcha_token"), QStringLiteral("tok")}}}};

  auto r = entrar({});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("captcha_failed"));
  // With no token the site refuses by itself, without asking the verifier.
  EXPECT_EQ(verificador.pedidosPara("/siteverify"), 0);

  verificador.rota("/siteverify",
                      {200, R"({"success":false,"error-codes":["invalid-input-response"]})", "application/json"});
  r = entrar(comToken);
  EXPECT_EQ(r.status, 400);
  // The verifier's own error code has to reach the client in the message.
  EXPECT_TRUE(r.json().object().value(QStringLiteral("message")).toString().contains(QStringLiteral("invalid-input-response")));

  verificador.rota("/siteverify", {200, R"({"success":true})", "application/json"});
  r = entrar(comToken);
  EXPECT_EQ(r.status, 200) << r.corpo.toStdString();
  // One call for the refused token and one for the accepted one; the attempt without a token added
  // none.
  EXPECT_EQ(verificador.pedidosPara("/siteverify"), 2);

  // The waiting list checks the token given to its procedure.
  auto inscrever = [&](const QJsonValue& token) {
    // Here the token travels as an argument of the procedure, not under gotrue_meta_security.
    // Taking a QJsonValue lets the caller pass null.
    return site.http("POST", QStringLiteral("/rest/v1/rpc/waitlist_inscrever"),
                     QJsonDocument(QJsonObject{{QStringLiteral("p_email"), QStringLiteral("fila@teste.ondrel")},
                                               {QStringLiteral("p_captcha_token"), token},
                                               {QStringLiteral("p_destino_query"), QString()}})
                         .toJson());
  };
  auto naFila = [&] { return site.sqlAdmin(QStringLiteral("select 1 from waitlist.waitlist where email = 'fila@teste.ondrel'")).size(); };
  auto w = inscrever(QJsonValue::Null);
  EXPECT_EQ(w.status, 400);
  EXPECT_EQ(w.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("captcha_failed"));
  // A null token is refused like a missing one, so the count stays at 2.
  EXPECT_EQ(verificador.pedidosPara("/siteverify"), 2);
  verificador.rota("/siteverify", {200, R"({"success":false,"error-codes":["timeout-or-duplicate"]})", "application/json"});
  w = inscrever(QStringLiteral("tok"));
  EXPECT_EQ(w.status, 400);
  EXPECT_TRUE(w.json().object().value(QStringLiteral("message")).toString().contains(QStringLiteral("timeout-or-duplicate")));
  // A refused captcha must leave no row behind, or the address would be queued anyway.
  EXPECT_EQ(naFila(), 0);
  verificador.rota("/siteverify", {200, R"({"success":true})", "application/json"});
  w = inscrever(QStringLiteral("tok"));
  EXPECT_EQ(w.status, 200) << w.corpo.toStdString();
  EXPECT_EQ(w.json().object().value(QStringLiteral("status")).toString(), QStringLiteral("pendente_revisao"));
  EXPECT_EQ(naFila(), 1);
  // Two sign-ins and two waiting-list calls carried a token, hence 4.
  EXPECT_EQ(verificador.pedidosPara("/siteverify"), 4);
  // Opens a session for its refresh token. The next request builds its body from r before the
  // answer overwrites r.
  r = entrar(comToken);

  // The refresh grant is exempt.
  r = site.http("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), r.json().object().value(QStringLiteral("refresh_token"))}}).toJson());
  // The body held only the refresh token, so a 200 means no captcha was asked for.
  EXPECT_EQ(r.status, 200) << r.corpo.toStdString();
}

}  // namespace
