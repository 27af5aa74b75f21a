// POST /sfu over the site's own Janus, inside the test's network namespace: publishing, a late
// publication, refused pulls, 410 for a forgotten session, and the refusals that must never
// reach Janus. Pulling needs a publisher with media (Janus offers only live feeds): the client's
// tests cover it with real engines.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "tests/site/realtime_mundo.h"
#include "tests/site/sfu_janus.h"
#include "tests/support/site_de_teste.h"
#include "tests/support/ferramenta.h"

using namespace teste;

namespace {

#ifdef ONDREL_SFU_DESLIGADO
TEST(SiteSfu, SemSfuResponde503) {
  auto& site = SiteDeTeste::i();
  const auto u = site.criarUsuario();
  const auto r = site.http("POST", QStringLiteral("/sfu"), R"({"sessionId":null,"assinatura":null,"acao":"nova","sala":"x"})",
                           u.accessToken);
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.json().object().value(QStringLiteral("erro")).toString(), QStringLiteral("sfu indisponivel"));
  EXPECT_FALSE(QFile::exists(site.diretorio() + QStringLiteral("/janus")));
}
#else

QByteArray corpo(const QList<QPair<QString, QJsonValue>>& campos) {
  QJsonObject o;
  for (const auto& [k, v] : campos) o.insert(k, v);
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

struct Sessao {
  QString id, assinatura;
};

class SiteSfu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (qEnvironmentVariableIsSet("ONDREL_SEM_REDE_SFU")) return;
    SiteDeTeste::configurar({QStringLiteral("--listen"), qEnvironmentVariable("ONDREL_ENDERECO_SFU") + QStringLiteral(":0")},
                            {{QStringLiteral("config"), QJsonObject{{QStringLiteral("sfuAtivo"), true}}},
                             {QStringLiteral("sfuTeste"), true}});
    SiteDeTeste& site = SiteDeTeste::i();
    mundo = new MundoRealtime(MundoRealtime::criar(site));
    outraSala = mundo->sala + QStringLiteral("-b");
    site.sqlAdmin(QStringLiteral("with s as (insert into public.rooms (slug) values ($2))"
                                 " insert into public.canais (comunidade_id, tipo, nome, sala_slug) values ($1::uuid, 'voz', 'Voz 2', $2)"),
                  {mundo->k1, outraSala});
  }
  void SetUp() override {
    if (qEnvironmentVariableIsSet("ONDREL_SEM_REDE_SFU"))
      ONDREL_SEM_FERRAMENTA("SFU tests need a network namespace: " + qgetenv("ONDREL_SEM_REDE_SFU").toStdString());
  }

  static RespostaSite sfu(const UsuarioTeste& u, const QByteArray& c) {
    return SiteDeTeste::i().http("POST", QStringLiteral("/sfu"), c, u.accessToken);
  }
  static QJsonObject teste(const QByteArray& metodo = "GET", const QByteArray& c = {}) {
    return SiteDeTeste::i()
        .http(metodo, QStringLiteral("/sfu/teste"), c, {}, {{"apikey", SiteDeTeste::i().serviceKey()}})
        .json()
        .object();
  }
  static int pedidosAoJanus() { return teste().value(QStringLiteral("janus")).toInt(); }

  // A new receive session in `sala` that pulls `trilha` of the send session `remota`.
  static QByteArray novaEPuxar(const QString& sala, const QString& remota, const char* trilha) {
    return corpo({{"sessionId", QJsonValue()},
                  {"assinatura", QJsonValue()},
                  {"acao", "nova-e-puxar"},
                  {"sala", sala},
                  {"trilhas", QJsonArray{QJsonObject{{"location", "remote"}, {"sessionId", remota}, {"trackName", trilha}}}}});
  }

  static Sessao publicar(const UsuarioTeste& u, const QString& sala) {
    const auto r = sfu(u, corpo({{"sessionId", QJsonValue()},
                                 {"assinatura", QJsonValue()},
                                 {"acao", "nova-e-publicar"},
                                 {"sala", sala},
                                 {"descricao", QJsonObject{{"type", "offer"}, {"sdp", sfu::ofertaPublicando(false)}}},
                                 {"trilhas", QJsonArray{QJsonObject{{"location", "local"}, {"mid", "audio0"}, {"trackName", "mic"}}}}}));
    EXPECT_EQ(r.status, 200) << r.corpo.toStdString();
    const QJsonObject o = r.json().object();
    EXPECT_TRUE(o.value(QStringLiteral("sessionDescription")).toObject().value(QStringLiteral("sdp")).toString().contains(
        QLatin1String("m=audio")));
    return {o.value(QStringLiteral("sessionId")).toString(), o.value(QStringLiteral("assinatura")).toString()};
  }

  static MundoRealtime* mundo;
  static QString outraSala;
};
MundoRealtime* SiteSfu::mundo = nullptr;
QString SiteSfu::outraSala;

QStringList midsDe(const QString& sdp) {
  QStringList r;
  for (const auto& m : QRegularExpression(QStringLiteral("a=mid:(\\S+)")).globalMatch(sdp)) r << m.captured(1);
  return r;
}

TEST_F(SiteSfu, PublicaRecusaEPerde) {
  const Sessao envio = publicar(mundo->ana, mundo->sala);
  ASSERT_FALSE(envio.id.isEmpty());

  // The camera later: "trilhas" on the send session with the new offer.
  auto r = sfu(mundo->ana, corpo({{"sessionId", envio.id},
                                  {"assinatura", envio.assinatura},
                                  {"acao", "trilhas"},
                                  {"descricao", QJsonObject{{"type", "offer"}, {"sdp", sfu::ofertaPublicando(true)}}},
                                  {"trilhas", QJsonArray{QJsonObject{{"location", "local"}, {"mid", "video1"}, {"trackName", "cameraVideo"}}}}}));
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
  EXPECT_EQ(midsDe(r.json().object().value("sessionDescription").toObject().value("sdp").toString()),
            (QStringList{"audio0", "video1"}));

  // Bia pulls a screen Ana never published: refused per track without a word to Janus, and the
  // receive session exists for later pulls.
  const auto item = [&](const char* papel) { return QJsonObject{{"location", "remote"}, {"sessionId", envio.id}, {"trackName", papel}}; };
  int antes = pedidosAoJanus();
  r = sfu(mundo->bia, novaEPuxar(mundo->sala, envio.id, "screenVideo"));
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
  QJsonObject o = r.json().object();
  const Sessao rec{o.value("sessionId").toString(), o.value("assinatura").toString()};
  EXPECT_FALSE(rec.id.isEmpty());
  EXPECT_EQ(o.value("tracks").toArray()[0].toObject().value("errorCode").toString(), QStringLiteral("trilha-nao-publicada"));
  EXPECT_FALSE(o.value("requiresImmediateRenegotiation").toBool());
  EXPECT_EQ(pedidosAoJanus(), antes);
  // A receive session cannot publish, nor close what it never pulled.
  r = sfu(mundo->bia, corpo({{"sessionId", rec.id},
                             {"assinatura", rec.assinatura},
                             {"acao", "fechar"},
                             {"mids", QJsonArray{"0"}},
                             {"descricao", QJsonObject{{"type", "offer"}, {"sdp", sfu::ofertaPublicando(false)}}}}));
  EXPECT_EQ(r.status, 400);

  // An injected refusal of one role: that item carries the code, the others are pulled.
  teste("POST", R"({"recusar":{"cameraVideo":"recusada-no-teste"}})");
  r = sfu(mundo->bia, corpo({{"sessionId", rec.id},
                             {"assinatura", rec.assinatura},
                             {"acao", "trilhas"},
                             {"trilhas", QJsonArray{item("cameraVideo")}}}));
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
  EXPECT_EQ(r.json().object().value("tracks").toArray()[0].toObject().value("errorCode").toString(), QStringLiteral("recusada-no-teste"));
  EXPECT_FALSE(r.json().object().value("requiresImmediateRenegotiation").toBool());
  teste("POST", R"({"recusar":{}})");

  // A session the site forgets (as after a Janus restart): 410 on its next request.
  teste("POST", QJsonDocument(QJsonObject{{"perder", envio.id}}).toJson());
  r = sfu(mundo->ana, corpo({{"sessionId", envio.id},
                             {"assinatura", envio.assinatura},
                             {"acao", "trilhas"},
                             {"descricao", QJsonObject{{"type", "offer"}, {"sdp", sfu::ofertaPublicando(true)}}},
                             {"trilhas", QJsonArray{QJsonObject{{"location", "local"}, {"mid", "video1"}, {"trackName", "cameraVideo"}}}}}));
  EXPECT_EQ(r.status, 410);
  // Pulling from it now: refused per track, the receive session lives on.
  r = sfu(mundo->bia, corpo({{"sessionId", rec.id}, {"assinatura", rec.assinatura}, {"acao", "trilhas"}, {"trilhas", QJsonArray{item("mic")}}}));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json().object().value("tracks").toArray()[0].toObject().value("errorCode").toString(), QStringLiteral("sessao-desconhecida"));

  // The request log never holds a signature.
  EXPECT_FALSE(QJsonDocument(teste()).toJson().contains("assinatura"));
  QFile segredo(SiteDeTeste::i().diretorio() + QStringLiteral("/sfu-secret"));
  EXPECT_EQ(segredo.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
}

TEST_F(SiteSfu, RecusasNaoChegamAoJanus) {
  const Sessao envio = publicar(mundo->ana, mundo->sala);
  const Sessao alheia = publicar(mundo->bia, outraSala);
  ASSERT_FALSE(envio.id.isEmpty() || alheia.id.isEmpty() || envio.assinatura.isEmpty());
  const auto publicacao = [](const Sessao& s, const QString& assinatura) {
    return corpo({{"sessionId", s.id},
                  {"assinatura", assinatura},
                  {"acao", "trilhas"},
                  {"descricao", QJsonObject{{"type", "offer"}, {"sdp", sfu::ofertaPublicando(true)}}},
                  {"trilhas", QJsonArray{QJsonObject{{"location", "local"}, {"mid", "video1"}, {"trackName", "cameraVideo"}}}}});
  };
  QString forjada = envio.assinatura;
  forjada[0] = forjada[0] == QLatin1Char('a') ? QLatin1Char('b') : QLatin1Char('a');
  const struct {
    const char* caso;
    UsuarioTeste quem;
    QByteArray corpo;
    int status;
    const char* erro;
  } casos[] = {
      {"another user's session with a valid token", mundo->caio, publicacao(envio, envio.assinatura), 403, "sessao de outro usuario"},
      {"the owner with a forged signature", mundo->ana, publicacao(envio, forjada), 403, "assinatura invalida"},
      {"a room the user may not enter", mundo->caio,
       corpo({{"sessionId", QJsonValue()}, {"assinatura", QJsonValue()}, {"acao", "nova"}, {"sala", mundo->sala}}), 403,
       "sem acesso a sala"},
      {"a remote item of another room", mundo->ana,
       novaEPuxar(mundo->sala, alheia.id, "mic"),
       403, "sessao de outra sala"},
      {"an unknown action", mundo->ana, corpo({{"sessionId", QJsonValue()}, {"assinatura", QJsonValue()}, {"acao", "apagar"}}), 400,
       "acao desconhecida"},
      {"an unknown session", mundo->ana, publicacao({QStringLiteral("nada"), QStringLiteral("x")}, QStringLiteral("x")), 410,
       "sessao desconhecida"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const int antes = pedidosAoJanus();
    const auto r = sfu(c.quem, c.corpo);
    EXPECT_EQ(r.status, c.status) << r.corpo.toStdString();
    EXPECT_EQ(r.json().object().value("erro").toString(), QString::fromLatin1(c.erro));
    EXPECT_EQ(pedidosAoJanus(), antes);
  }
  // Without a signed-in user.
  EXPECT_EQ(SiteDeTeste::i().http("POST", QStringLiteral("/sfu"), publicacao(envio, envio.assinatura)).status, 401);
  // The owner's own request still goes through after all that.
  EXPECT_EQ(sfu(mundo->ana, publicacao(envio, envio.assinatura)).status, 200);
}

// Receive sessions a client dropped pile up (a pull that keeps failing opens one each time):
// past the per-account limit they go, never the account's live send session.
TEST_F(SiteSfu, SessoesAbandonadasNaoDerrubamOEnvio) {
  const Sessao envio = publicar(mundo->ana, mundo->sala);
  const Sessao outra = publicar(mundo->bia, mundo->sala);
  for (int i = 0; i < 20; ++i) {
    const auto r = sfu(mundo->ana, novaEPuxar(mundo->sala, outra.id, "cameraVideo"));
    ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
    ASSERT_EQ(r.json().object().value("tracks").toArray().at(0).toObject().value("errorCode"), QStringLiteral("trilha-nao-publicada"));
  }
  const auto r = sfu(mundo->bia, novaEPuxar(mundo->sala, envio.id, "mic"));
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
  // Ana's offer never connects, so Janus may hold no media for it; the site still knows it.
  const QJsonObject faixa = r.json().object().value("tracks").toArray().at(0).toObject();
  EXPECT_NE(faixa.value(QStringLiteral("errorCode")).toString(), QStringLiteral("sessao-desconhecida"));
}

// Peers that reach the site on its own address reach its relay there too (Janus ignores
// loopback, and so would every candidate relayed through a relay on 127.0.0.1).
TEST_F(SiteSfu, ReleNoEnderecoDoSite) {
  const auto r = SiteDeTeste::i().http("GET", QStringLiteral("/turn.json"), {}, mundo->ana.accessToken);
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
  const QJsonArray urls = r.json().object().value(QStringLiteral("iceServers")).toArray()[0].toObject().value(QStringLiteral("urls")).toArray();
  ASSERT_FALSE(urls.isEmpty());
  for (const QJsonValue& u : urls)
    EXPECT_TRUE(u.toString().startsWith(QStringLiteral("turn:") + qEnvironmentVariable("ONDREL_ENDERECO_SFU") + QLatin1Char(':')))
        << u.toString().toStdString();
}

#endif

}  // namespace

