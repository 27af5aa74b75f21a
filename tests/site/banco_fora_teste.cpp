// The site outlives its database server: killed outright, the server is started again and REST,
// auth and the realtime change feed come back without restarting the site. While it is away,
// answers that need it say so with 503, never a 404 for a table the site has not read yet.
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/site/soquete_realtime.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

namespace {

using teste::SiteDeTeste;
using teste::SoqueteRealtime;

pid_t servidorDoBanco(const SiteDeTeste& site) {
  QFile f(site.diretorio() + QStringLiteral("/pg/postmaster.pid"));
  return f.open(QIODevice::ReadOnly) ? pid_t(f.readLine().trimmed().toLong()) : 0;
}

TEST(BancoFora, OSiteVoltaDepoisQueOServidorDoBancoMorre) {
  auto& site = SiteDeTeste::i();
  const auto ana = site.criarUsuario();
  const auto bia = site.criarUsuario();
  site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'ana_fora'), ($2, 'bia_fora')"), {ana.id, bia.id});

  // Ana follows friend requests; nothing has read the REST schema yet.
  SoqueteRealtime s(site);
  const QString topico = QStringLiteral("amizades:") + ana.id;
  const QJsonObject config{{QStringLiteral("postgres_changes"),
                            QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("INSERT")},
                                                   {QStringLiteral("schema"), QStringLiteral("people")},
                                                   {QStringLiteral("table"), QStringLiteral("amizades")}}}}};
  const QJsonObject entrada = s.esperar(s.enviar(topico, QStringLiteral("phx_join"),
                                                 {{QStringLiteral("config"), config}, {QStringLiteral("access_token"), ana.accessToken}}));
  ASSERT_EQ(entrada.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));

  // The test site commits without waiting for its log: what was written must be on file first.
  site.sqlAdmin(QStringLiteral("checkpoint"));
  // Kept from starting again until the test lets it: the cluster looks half-made meanwhile.
  const QString versao = site.diretorio() + QStringLiteral("/pg/PG_VERSION");
  ASSERT_TRUE(QFile::rename(versao, versao + QStringLiteral(".fora")));
  const pid_t antes = servidorDoBanco(site);
  ASSERT_GT(antes, 0);
  ASSERT_EQ(kill(antes, SIGKILL), 0);

  const QString lista = QStringLiteral("/rest/v1/comunidades?select=id");
  ASSERT_TRUE(teste::ate([&] { return site.http("GET", lista, {}, ana.accessToken).status == 503; }, 10000));
  // A name the schema cache does not hold may be a table made since: unknown, not missing.
  const teste::RespostaSite r = site.http("GET", QStringLiteral("/rest/v1/ainda_nao_lida?select=id"), {}, ana.accessToken);
  EXPECT_EQ(r.status, 503) << r.corpo.constData();
  EXPECT_EQ(r.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST002"));
  EXPECT_EQ(r.cabecalhos.value("retry-after"), QByteArray("1"));
  EXPECT_EQ(site.http("GET", QStringLiteral("/auth/v1/health")).status, 503);
  // A stopped server is not mistaken for a missing cluster: nothing was created in its place.
  EXPECT_FALSE(QFile::exists(versao));

  ASSERT_TRUE(QFile::rename(versao + QStringLiteral(".fora"), versao));
  ASSERT_TRUE(teste::ate([&] { return site.http("GET", lista, {}, ana.accessToken).status == 200; }, 30000));
  EXPECT_NE(servidorDoBanco(site), antes);
  EXPECT_EQ(site.http("GET", QStringLiteral("/auth/v1/health")).status, 200);
  // Every request thread's connection was lost: none of them fails a request on it now.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(site.http("GET", lista, {}, ana.accessToken).status, 200) << i;

  // The change feed listens again: Bia's request reaches Ana's socket, joined before the loss.
  const auto pedido = site.http("POST", QStringLiteral("/rest/v1/amizades"),
                                QJsonDocument(QJsonObject{{QStringLiteral("solicitante"), bia.id}, {QStringLiteral("destinatario"), ana.id}})
                                    .toJson(QJsonDocument::Compact),
                                bia.accessToken, {{"Content-Profile", "people"}});
  ASSERT_EQ(pedido.status, 201) << pedido.corpo.constData();
  EXPECT_TRUE(teste::ate([&] { return s.contar(topico, QStringLiteral("postgres_changes")) >= 1; }, 10000));
}

}  // namespace
