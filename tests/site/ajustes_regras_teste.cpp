// The switches the rules read come from the site's own settings at every start; the /config.js
// switches follow the settings file while the site runs.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

#include "tests/support/site_de_teste.h"

// Follows the site's settings to the two places where they come out: rows of
// ondrel_site.configuracao, read with sqlAdmin, and the object served in /config.js. Both tests
// use the one site that SiteDeTeste::i() returns, and configurar is called before it. The second
// test expects sfuAtivo to be true when it begins, the value the first one configures, so their
// order matters. The two helpers between them ask again on every call and keep nothing.
TEST(AjustesDasRegras, SfuEOrigemCopiadosAoIniciar) {
  teste::SiteDeTeste::configurar({}, QJsonObject{{QStringLiteral("config"), QJsonObject{{QStringLiteral("sfuAtivo"), true}}}});
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const QJsonArray linhas =
      site.sqlAdmin(QStringLiteral("select chave, valor from ondrel_site.configuracao where chave in ('sfu_ativo', 'url_publica') order by chave"));
  ASSERT_EQ(linhas.size(), 2);
  // Ordering by chave puts sfu_ativo before url_publica, which fixes the two indexes. The value
  // column is read as text, so the JSON true is compared with the string "true".
  EXPECT_EQ(linhas[0].toObject().value(QStringLiteral("valor")).toString(), QStringLiteral("true"));
  EXPECT_EQ(linhas[1].toObject().value(QStringLiteral("valor")).toString(), site.origem());
}

namespace {

// Cuts the script down to its JSON: window.CONFIG = Object.freeze({"a":1}); becomes {"a":1}.
// Trimming comes first, since a final newline would make the chop remove the wrong two characters.
// The checks are EXPECT because ASSERT cannot be used in a function that returns a value; a body
// that does not parse gives an empty object.
QJsonObject configJsAgora() {
  const teste::RespostaSite r = teste::SiteDeTeste::i().http("GET", QStringLiteral("/config.js"));
  EXPECT_EQ(r.status, 200);
  QString corpo = QString::fromUtf8(r.corpo).trimmed();
  const QString inicio = QStringLiteral("window.CONFIG = Object.freeze(");
  EXPECT_TRUE(corpo.startsWith(inicio)) << r.corpo.toStdString();
  corpo = corpo.mid(inicio.size());
  corpo.chop(2);  // ");"
  return QJsonDocument::fromJson(corpo.toUtf8()).object();
}

QString sfuDasRegras() {
  return teste::SiteDeTeste::i()
      .sqlAdmin(QStringLiteral("select valor from ondrel_site.configuracao where chave = 'sfu_ativo'"))
      .first()
      .toObject()
      .value(QStringLiteral("valor"))
      .toString();
}

}  // namespace

TEST(AjustesDasRegras, ChavesDoConfigJsMudamComOSiteRodando) {
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  EXPECT_EQ(configJsAgora().value(QStringLiteral("sfuAtivo")), QJsonValue(true));
  const QJsonArray ice{QJsonObject{{QStringLiteral("urls"), QStringLiteral("stun:127.0.0.1:1")}}};
  // The next request must already show the new values: nothing here waits or restarts the site.
  site.ajustarConfigJs({{QStringLiteral("sfuAtivo"), false},
                        {QStringLiteral("sfuMultiAtivo"), true},
                        {QStringLiteral("telaSoQuemAssiste"), true},
                        {QStringLiteral("latencyPingMs"), 1500},
                        {QStringLiteral("maxBitrate"), 800000},
                        {QStringLiteral("iceServers"), ice},
                        {QStringLiteral("supabaseUrl"), QStringLiteral("https://outro.exemplo")}});
  const QJsonObject c = configJsAgora();
  EXPECT_EQ(c.value(QStringLiteral("sfuAtivo")), QJsonValue(false));
  EXPECT_EQ(c.value(QStringLiteral("sfuMultiAtivo")), QJsonValue(true));
  EXPECT_EQ(c.value(QStringLiteral("telaSoQuemAssiste")), QJsonValue(true));
  EXPECT_EQ(c.value(QStringLiteral("latencyPingMs")), QJsonValue(1500));
  EXPECT_EQ(c.value(QStringLiteral("maxBitrate")), QJsonValue(800000));
  // Only the switches change while it runs; the backend address is never a setting.
  EXPECT_EQ(c.value(QStringLiteral("iceServers")), QJsonValue(QJsonArray()));
  EXPECT_EQ(c.value(QStringLiteral("supabaseUrl")).toString(), site.origem());
  // The row read by the rules follows the change too, although the site was not started again.
  EXPECT_EQ(sfuDasRegras(), QStringLiteral("false"));

  // A file being rewritten by hand that does not parse leaves the last settings.
  {
    // Opening for writing empties the file, so 1500 can then only come from what the site already
    // held. The block closes the file, putting the cut text on disk before the next request.
    QFile f(site.diretorio() + QStringLiteral("/ondrel-site.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"config\": {\"sfuAtivo\": tr");
  }
  EXPECT_EQ(configJsAgora().value(QStringLiteral("latencyPingMs")), QJsonValue(1500));

  // A readable file after the broken one is taken up again, in both places.
  site.ajustarConfigJs({{QStringLiteral("sfuAtivo"), true}});
  EXPECT_EQ(configJsAgora().value(QStringLiteral("sfuAtivo")), QJsonValue(true));
  EXPECT_EQ(sfuDasRegras(), QStringLiteral("true"));
}
