// The demo world reads as it was written: its conversation and two messages a client sends in one
// request come back in the order they were sent.
#include <QFile>

#include <gtest/gtest.h>

#include "tests/support/site_de_teste.h"

namespace {

using teste::SiteDeTeste;

// Checks the order twice: first on the messages the demo data brought, then on two rows sent
// through REST as one of its users.
TEST(Demo, MensagensNaOrdemEmQueForamEscritas) {
  SiteDeTeste::configurar({QStringLiteral("--com-demo")});
  auto& site = SiteDeTeste::i();
  // The subquery does not depend on the row, so every row carries the same answer: whether no two
  // messages share a time. With a tie the id would decide the order, and the right order could
  // come about by chance.
  const QJsonArray demo = site.sqlAdmin(QStringLiteral(
      "select conteudo, (select count(distinct criado_em) = count(*) from public.mensagens) as distintos"
      " from public.mensagens order by criado_em, id"));
  QStringList ordem;
  // Twelve characters identify a message. The texts searched for below are exactly that long,
  // trailing space included, because indexOf() on a list compares whole entries.
  for (const auto& m : demo) ordem << m.toObject().value(QStringLiteral("conteudo")).toString().left(12);
  const qsizetype oi = ordem.indexOf(QStringLiteral("Oi, pessoal!")), valeu = ordem.indexOf(QStringLiteral("Valeu, Ana! ")),
                  bora = ordem.indexOf(QStringLiteral("Bora! Entro "));
  // A missing text has index -1, so the chain fails for any of the three that is absent.
  EXPECT_TRUE(oi >= 0 && oi < valeu && valeu < bora) << ordem.join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(demo.at(0).toObject().value(QStringLiteral("distintos")).toString(), QStringLiteral("t"));

  // Two rows of one insert are one transaction; the second still comes after the first.
  QFile contas(site.diretorio() + QStringLiteral("/contas-demo.txt"));
  ASSERT_TRUE(contas.open(QIODevice::ReadOnly));
  QString senha;
  // The prefix with its space is 16 characters long, so mid(16) is the rest of the line. If no
  // line matches, the password stays empty and the sign-in below fails.
  for (const QByteArray& l : contas.readAll().split('\n'))
    if (l.startsWith("ana@demo.ondrel ")) senha = QString::fromUtf8(l.mid(16).trimmed());
  auto r = site.http("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                     QJsonDocument(QJsonObject{{QStringLiteral("email"), QStringLiteral("ana@demo.ondrel")}, {QStringLiteral("password"), senha}})
                         .toJson(QJsonDocument::Compact));
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
  const QString token = r.json().object().value(QStringLiteral("access_token")).toString();
  const QString ana = r.json().object().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
  // Any channel that already holds a message will do; the 201 below shows that the user may write
  // there.
  const QString canal = site.sqlAdmin(QStringLiteral("select canal_id::text as c from public.mensagens limit 1")).at(0).toObject().value(QStringLiteral("c")).toString();
  const QByteArray corpo = QJsonDocument(QJsonArray{QJsonObject{{"canal_id", canal}, {"autor", ana}, {"conteudo", "primeira"}},
                                                    QJsonObject{{"canal_id", canal}, {"autor", ana}, {"conteudo", "segunda"}}})
                               .toJson(QJsonDocument::Compact);
  r = site.http("POST", QStringLiteral("/rest/v1/mensagens"), corpo, token);
  ASSERT_EQ(r.status, 201) << r.corpo.toStdString();
  // In PostgreSQL now() stands still within a transaction, so times taken from it would tie and
  // leave the order to the id. Read newest first, the second row must lead.
  const QJsonArray novas = site.sqlAdmin(QStringLiteral(
      "select conteudo from public.mensagens where conteudo in ('primeira', 'segunda') order by criado_em desc, id desc"));
  ASSERT_EQ(novas.size(), 2);
  EXPECT_EQ(novas.at(0).toObject().value(QStringLiteral("conteudo")).toString(), QStringLiteral("segunda"));
}

}  // namespace
