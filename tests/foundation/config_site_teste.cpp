/*
 * Checks how the site's config.js is found, parsed, validated and loaded. The first three tests
 * call the pure steps in the order a load needs them: the origin from ONDREL_URL, the object
 * inside the script text, then the typed fields. The last two point ONDREL_URL at a local HTTP
 * server and run whole loads, re-reads and early requests against it. A successful load also fills
 * the configuration that config() returns, which is shared by the whole process, so the order of
 * steps within those tests matters.
 */
#include "app/foundation/config_site.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "tests/support/qcoro_teste.h"
#include "tests/support/servidor_http.h"

namespace {

// Sets an environment variable for one scope and puts the old state back at its end. The old value
// is read in the initializer list, before the constructor body overwrites it.
struct VariavelTemporaria {
  QByteArray nome, antes;
  // Tells a variable that was unset from one that was set but empty, since qgetenv gives an empty
  // array for both.
  bool tinha;
  VariavelTemporaria(const char* n, const QByteArray& v) : nome(n), antes(qgetenv(n)), tinha(qEnvironmentVariableIsSet(n)) {
    qputenv(n, v);
  }
  ~VariavelTemporaria() { tinha ? qputenv(nome.constData(), antes) : qunsetenv(nome.constData()); }
};

QByteArray corpoConfig(const QByteArray& objeto) { return "// site\nwindow.CONFIG = Object.freeze(" + objeto + ");\n"; }

// The two required fields and nothing else; all others take their defaults.
const QByteArray kMinimo = R"({"supabaseUrl":"http://127.0.0.1:9/","supabaseKey":"k"})";

}  // namespace

TEST(ConfigSite, OrigemDoSite) {
  const QString padrao = QString::fromLatin1(kOrigemPadrao);
  struct Caso {
    const char* valor;
    QString esperado;
  } casos[] = {
      {"", padrao},
      {"http://localhost:8080/caminho?x=1#y", QStringLiteral("http://localhost:8080")},
      {"http://127.0.0.1:5", QStringLiteral("http://127.0.0.1:5")},
      {"http://exemplo.com:8080", padrao},
      {"http://192.168.0.2", padrao},
      {"https://127.0.0.1/", QStringLiteral("https://127.0.0.1")},
      {"https://site.exemplo:8443/a", QStringLiteral("https://site.exemplo:8443")},
      {"ftp://localhost", padrao},
      {"::lixo::", padrao},
  };
  for (const Caso& c : casos) {
    VariavelTemporaria v("ONDREL_URL", c.valor);
    EXPECT_EQ(origemDoSite(), c.esperado) << c.valor;
  }
}

TEST(ConfigSite, LeituraDoCorpo) {
  // Multi-line object, no closing ";", greedy group up to the last "})".
  const QByteArray corpo = "var x = 1;\nwindow.CONFIG = Object.freeze({\n \"supabaseUrl\": \"http://127.0.0.1:9\",\n"
                           " \"supabaseKey\": \"k\", \"extra\": {\"a\": 1}\n})";
  // The object spans several lines and holds a nested one, so both must come through whole.
  const QJsonObject o = objetoDoConfigJs(corpo);
  EXPECT_EQ(o.value(QStringLiteral("supabaseKey")).toString(), QStringLiteral("k"));
  EXPECT_EQ(o.value(QStringLiteral("extra")).toObject().value(QStringLiteral("a")).toInt(), 1);

  // In turn: no Object.freeze call, an unquoted key that is not JSON, an array where an object is
  // needed, and an empty body. All four give the same message.
  for (const QByteArray& ruim : {QByteArray("window.CONFIG = {}"), QByteArray("window.CONFIG = Object.freeze({a: 1});"),
                                 QByteArray("window.CONFIG = Object.freeze([1]);"), QByteArray()}) {
    try {
      objetoDoConfigJs(ruim);
      ADD_FAILURE() << ruim.constData();
    } catch (const ErroConfig& e) {
      EXPECT_EQ(e.texto(), QStringLiteral("config.js em formato inesperado"));
    }
  }
}

TEST(ConfigSite, CamposETipos) {
  const QString origem = QStringLiteral("http://127.0.0.1:5");
  // Malformed JSON would give an empty object here, so a typo in a test literal shows up as
  // missing required fields.
  auto de = [&](const char* json) { return ConfigSite::deJson(origem, QJsonDocument::fromJson(json).object()); };

  ConfigSite c = de(R"({"supabaseUrl":"http://127.0.0.1:9","supabaseKey":"k","maxBitrate":2500000.7,
      "latencyPingMs":null,"sfuAtivo":"true","chatBroadcast":true,"ehPreview":1,
      "presetsTesteIds":["a",3,null],"iceServers":[{"urls":"turn:127.0.0.1"}],"turnstileSiteKey":""})");
  // The fraction is cut off, not an error: 2500000.7 gives 2500000. The null latencyPingMs below
  // counts as absent and takes the default of 3000.
  EXPECT_EQ(c.maxBitrate, 2500000);
  EXPECT_EQ(c.latencyPingMs, 3000);
  EXPECT_FALSE(c.sfuAtivo) << "only the literal true counts";
  EXPECT_FALSE(c.ehPreview);
  EXPECT_TRUE(c.chatBroadcast);
  // Items that are not strings are dropped one by one, while a bad item in iceServers rejects the
  // whole configuration (see erros).
  EXPECT_EQ(c.presetsTesteIds, QStringList{QStringLiteral("a")});
  ASSERT_EQ(c.iceServers.size(), 1);
  EXPECT_EQ(c.iceServers[0].value(QStringLiteral("urls")).toString(), QStringLiteral("turn:127.0.0.1"));
  EXPECT_FALSE(c.turnstileSiteKey.has_value()) << "an empty key turns the captcha off";
  EXPECT_EQ(c.rota(QStringLiteral("/turn.json")), QUrl(QStringLiteral("http://127.0.0.1:5/turn.json")));

  // Huge and out-of-range numbers are clamped, never undefined behaviour.
  EXPECT_EQ(de(R"({"supabaseUrl":"http://127.0.0.1:9","supabaseKey":"k","maxBitrate":1e300})").maxBitrate, INT_MAX);
  EXPECT_EQ(de(R"({"supabaseUrl":"http://127.0.0.1:9","supabaseKey":"k","maxBitrate":-1e300})").maxBitrate, INT_MIN);

  // Each entry breaks one rule: a required field missing, a list given as something else, a list
  // item of the wrong type, a number written as a string, or a URL that is not a string. Unlike
  // null, a wrong type in these fields throws instead of taking the default.
  const char* erros[] = {
      R"({"supabaseKey":"k"})",
      R"({"supabaseUrl":"http://127.0.0.1:9"})",
      R"({"supabaseUrl":"http://127.0.0.1:9","supabaseKey":"k","iceServers":{"urls":"x"}})",
      R"({"supabaseUrl":"http://127.0.0.1:9","supabaseKey":"k","iceServers":["x"]})",
      R"({"supabaseUrl":"http://127.0.0.1:9","supabaseKey":"k","maxBitrate":"4000"})",
      R"({"supabaseUrl":"http://127.0.0.1:9","supabaseKey":"k","presetsTesteIds":"a"})",
      R"({"supabaseUrl":5,"supabaseKey":"k"})",
  };
  for (const char* e : erros) EXPECT_THROW(de(e), ErroConfig) << e;

  // A plain-http backend is refused unless the site itself is this machine.
  EXPECT_THROW(ConfigSite::deJson(QStringLiteral("https://site.exemplo"),
                                  QJsonDocument::fromJson(R"({"supabaseUrl":"http://outro.exemplo","supabaseKey":"k"})").object()),
               ErroConfig);
  EXPECT_NO_THROW(ConfigSite::deJson(QStringLiteral("https://site.exemplo"),
                                     QJsonDocument::fromJson(R"({"supabaseUrl":"https://b.exemplo","supabaseKey":"k"})").object()));
}

TEST(ConfigSite, CarregarERelerContraServidor) {
  teste::ServidorHttp http;
  // Declared after the server because it needs the server's origin; it is also destroyed first, so
  // the variable is restored while the server still exists.
  VariavelTemporaria v("ONDREL_URL", http.origem().toUtf8());

  http.rota("/config.js", {503, "fora", "text/plain"});
  try {
    teste::esperar(carregarConfig());
    ADD_FAILURE() << "503 must fail";
  } catch (const ErroConfig& e) {
    EXPECT_EQ(e.texto(), QStringLiteral("config.js respondeu 503"));
  }

  http.rota("/config.js", {200, corpoConfig(kMinimo), "application/javascript"});
  ConfigSite c = teste::esperar(carregarConfig());
  EXPECT_EQ(c.origem, http.origem());
  ASSERT_TRUE(temConfig());
  EXPECT_EQ(config().supabaseKey, QStringLiteral("k"));

  // A re-read never throws and never replaces the stored configuration.
  http.rota("/config.js", {200, corpoConfig(R"({"supabaseUrl":"http://127.0.0.1:9","supabaseKey":"novo","sfuAtivo":true})"), "application/javascript"});
  // The new values reach the caller only through the returned object; config() below still has the
  // key from the first load.
  std::optional<ConfigSite> r = teste::esperar(releerConfig());
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->sfuAtivo);
  EXPECT_EQ(config().supabaseKey, QStringLiteral("k"));
  http.rota("/config.js", {500, "x", "text/plain"});
  // The body "x" holds no configuration, so the result is empty rather than an exception.
  EXPECT_FALSE(teste::esperar(releerConfig()).has_value());
  // The status is not examined, only the body.
  http.rota("/config.js", {503, corpoConfig(kMinimo), "application/javascript"});
  EXPECT_TRUE(teste::esperar(releerConfig()).has_value());
  // A site that takes the request and never answers gives nothing after 8 s.
  http.rota("/config.js", {200, {}, "application/javascript", true});
  QElapsedTimer t;
  t.start();
  EXPECT_FALSE(teste::esperar(releerConfig()).has_value());
  // 5 % of 8000 ms is 400, so the timer may fire at 7600; 7500 leaves a little room.
  EXPECT_GE(t.elapsed(), 7500);  // Qt's transfer timer is a coarse one: up to 5 % early
  EXPECT_LT(t.elapsed(), 11000);

  // With the server stopped, the same failure shows the two contracts: a re-read returns nothing,
  // a load throws ErroConfig.
  http.parar();
  EXPECT_FALSE(teste::esperar(releerConfig()).has_value()) << "nothing listening";
  EXPECT_THROW(teste::esperar(carregarConfig()), ErroConfig);
}

// The request sent early is the one a load takes: the site is asked once. One that failed makes
// that load fail, and the next load asks again.
TEST(ConfigSite, PedidoAdiantado) {
  teste::ServidorHttp http;
  VariavelTemporaria v("ONDREL_URL", http.origem().toUtf8());
  http.rota("/config.js", {200, corpoConfig(kMinimo), "application/javascript"});
  adiantarConfig();
  adiantarConfig();  // one request in flight at a time
  EXPECT_EQ(teste::esperar(carregarConfig()).supabaseKey, QStringLiteral("k"));
  // Two early calls and one load add up to a single request.
  EXPECT_EQ(http.pedidosPara("/config.js"), 1);

  http.rota("/config.js", {503, "fora", "text/plain"});
  adiantarConfig();
  EXPECT_THROW(teste::esperar(carregarConfig()), ErroConfig);
  // The early request that failed was used up by the load above, so this load must send its own
  // and sees the new answer.
  http.rota("/config.js", {200, corpoConfig(kMinimo), "application/javascript"});
  EXPECT_NO_THROW(teste::esperar(carregarConfig()));
  // One request for the first load, one for the early request that failed, one for the load after
  // it.
  EXPECT_EQ(http.pedidosPara("/config.js"), 3);
}
