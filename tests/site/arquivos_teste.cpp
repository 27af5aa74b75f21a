// The site's own files as the application reads them: /config.js through the client's parser,
// /app/versao.json, the linked pages, and /ligacao/sair acting for the caller.
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "app/foundation/config_site.h"
#include "tests/support/site_de_teste.h"

namespace {

using teste::SiteDeTeste;

// Asks one running site for its files and endpoints over HTTP and compares the answers with its
// options and its database. The options are set once for the suite, before a test first calls
// SiteDeTeste::i(), and the tests then share that site. The last test prepares people with
// sqlAdmin, acts through HTTP with a person's token, and uses sqlAdmin again to see what the
// request changed.
class Arquivos : public ::testing::Test {
 protected:
  // Each --config-js is followed by name=value with the value written as JSON, which is why the
  // address carries its own quotes while true and the array do not.
  static void SetUpTestSuite() {
    SiteDeTeste::configurar({QStringLiteral("--config-js"), QStringLiteral("chatBroadcast=true"),
                             QStringLiteral("--config-js"), QStringLiteral("iceServers=[{\"urls\":\"stun:127.0.0.1:3478\"}]"),
                             QStringLiteral("--config-js"), QStringLiteral("supabaseUrl=\"https://outro.example\"")});
  }
};

TEST_F(Arquivos, ConfigJsNaFormaDoCliente) {
  auto& site = SiteDeTeste::i();
  const auto r = site.http("GET", QStringLiteral("/config.js"));
  ASSERT_EQ(r.status, 200);
  const ConfigSite c = ConfigSite::deJson(site.origem(), objetoDoConfigJs(r.corpo));
  // The backend is always the site itself, whatever the settings say.
  EXPECT_EQ(c.supabaseUrl, site.origem());
  EXPECT_EQ(c.supabaseKey.toLatin1(), site.anonKey());
  EXPECT_TRUE(c.chatBroadcast);
  // No option above sets this switch, so false is what the client gets when nothing is said about
  // it.
  EXPECT_FALSE(c.sfuAtivo);
  ASSERT_EQ(c.iceServers.size(), 1);
  EXPECT_EQ(c.iceServers.first().value(QStringLiteral("urls")).toString(), QStringLiteral("stun:127.0.0.1:3478"));
  // Likewise not configured: the client must see no value at all, not an empty string.
  EXPECT_FALSE(c.turnstileSiteKey.has_value());
}

TEST_F(Arquivos, VersaoEPaginas) {
  auto& site = SiteDeTeste::i();
  const QJsonObject v = site.http("GET", QStringLiteral("/app/versao.json")).json().object();
  // The anchors demand exactly three numbers: 1.2.3 matches, 1.2 and v1.2.3 do not. Only the form
  // is checked, not which of the two versions is higher.
  const QRegularExpression versao(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
  EXPECT_TRUE(versao.match(v.value(QStringLiteral("versao")).toString()).hasMatch());
  EXPECT_TRUE(versao.match(v.value(QStringLiteral("minima")).toString()).hasMatch());
  // The last path carries a query, which must not keep the page from being found.
  for (const char* p : {"/terms", "/privacy", "/entrar.html?c=abc"}) {
    SCOPED_TRACE(p);
    const auto r = site.http("GET", QString::fromLatin1(p));
    EXPECT_EQ(r.status, 200);
    // A prefix is enough, as a charset may follow the type.
    EXPECT_TRUE(r.cabecalhos.value("content-type").startsWith("text/html"));
  }
  EXPECT_EQ(site.http("GET", QStringLiteral("/nao-existe")).status, 404);
}

TEST_F(Arquivos, SairDaLigacaoPeloUsuario) {
  auto& site = SiteDeTeste::i();
  const auto ana = site.criarUsuario();
  const auto bruno = site.criarUsuario();
  site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'ana_sair'), ($2, 'bruno_sair')"),
                {ana.id, bruno.id});
  site.sqlAdmin(QStringLiteral("insert into people.amizades (solicitante, destinatario, status) values ($1, $2, 'aceito')"),
                {ana.id, bruno.id});
  // Started with ana's token, so she is the one calling and bruno is named only as the other side.
  const auto lig = site.http("POST", QStringLiteral("/rest/v1/rpc/iniciar_ligacao"),
                             QJsonDocument(QJsonObject{{QStringLiteral("p_outro"), bruno.id}, {QStringLiteral("p_tipo"), QStringLiteral("voz")}})
                                 .toJson(QJsonDocument::Compact),
                             ana.accessToken);
  ASSERT_EQ(lig.status, 200) << lig.corpo.toStdString();
  const QString id = lig.json().object().value(QStringLiteral("id")).toString();
  const QByteArray corpo = QJsonDocument(QJsonObject{{QStringLiteral("ligacao"), id}}).toJson(QJsonDocument::Compact);

  // The same body is sent twice and only the token differs, so the 401 comes from the missing
  // session and not from the content.
  EXPECT_EQ(site.http("POST", QStringLiteral("/ligacao/sair"), corpo).status, 401);  // no session
  EXPECT_EQ(site.http("POST", QStringLiteral("/ligacao/sair"), corpo, ana.accessToken).status, 204);
  // The request named the call but no person. Finding ana's own row changed shows that the site
  // took the person from the token; a 204 has no body to read this from.
  const auto estado = site.sqlAdmin(
      QStringLiteral("select estado from public.ligacao_participantes where ligacao_id = $1 and perfil_id = $2"), {id, ana.id});
  ASSERT_EQ(estado.size(), 1);
  EXPECT_EQ(estado.first().toObject().value(QStringLiteral("estado")).toString(), QStringLiteral("fora"));
}

}  // namespace
