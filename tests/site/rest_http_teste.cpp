// REST as plain HTTP clients speak it, beside what the official client sends: rows asked for
// with the Range header, and functions called over GET and HEAD with arguments in the query.
#include <QJsonArray>

#include <gtest/gtest.h>

#include "tests/support/site_de_teste.h"

namespace {

using teste::SiteDeTeste;

// Both tests call this first against the same site, so each statement can run twice: the table is
// created only if absent, the functions are replaced, and the primary key lets the insert skip
// rows already there. The seed is n = 0 to 9, so ordered by n a row's position equals its value
// and the exact count is 10. Only escreve_teste is volatile.
void prepararTabelaEFuncoes(SiteDeTeste& site) {
  site.sqlAdmin(QStringLiteral(
      "create table if not exists public.faixa_teste (n int primary key);"
      "grant select on public.faixa_teste to anon;"
      "insert into public.faixa_teste select g from generate_series(0, 9) g on conflict do nothing;"
      "create or replace function public.soma_teste(a int, b int) returns int language sql stable as 'select a + b';"
      "create or replace function public.ate_teste(ate int) returns setof public.faixa_teste language sql stable"
      "  as 'select * from public.faixa_teste where n <= ate';"
      "create or replace function public.escreve_teste() returns int language sql volatile"
      "  as 'insert into public.faixa_teste values (100) returning n';"
      "grant execute on function public.soma_teste(int, int), public.ate_teste(int), public.escreve_teste() to anon"));
}

TEST(RestHttp, RangeEstreitaLimiteEDeslocamento) {
  auto& site = SiteDeTeste::i();
  prepararTabelaEFuncoes(site);
  struct Caso {
    const char* range;
    const char* consulta;
    bool contar;
    int status;
    const char* contentRange;
    int linhas;
  };
  const Caso casos[] = {
      {"0-2", "", false, 200, "0-2/*", 3},
      {"0-2", "", true, 206, "0-2/10", 3},
      {"5-", "", false, 200, "5-9/*", 5},
      {"2-8", "&limit=3", false, 200, "2-2/*", 1},  // both ask for rows 0-2 and 2-8
      {"4-9", "&offset=6", false, 200, "6-9/*", 4},
      {"20-25", "", true, 416, nullptr, 0},
      {"3-1", "", false, 416, nullptr, 0},
      {"items=0-2", "", false, 200, "0-9/*", 10},  // not the form the reference reads: ignored
  };
  for (const Caso& c : casos) {
    QList<QPair<QByteArray, QByteArray>> cab{{"Range", c.range}};
    if (c.contar) cab.append(qMakePair(QByteArray("Prefer"), QByteArray("count=exact")));
    const auto r = site.http("GET", QStringLiteral("/rest/v1/faixa_teste?select=n&order=n") + QLatin1String(c.consulta), {}, {}, cab);
    // Names the failing row of the table, since all cases share the same assertions.
    SCOPED_TRACE(std::string(c.range) + c.consulta);
    EXPECT_EQ(r.status, c.status) << r.corpo.constData();
    // A refused range answers with an error object instead of rows, and its contentRange is null,
    // so the checks below must be skipped.
    if (c.status == 416) {
      EXPECT_EQ(r.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST103"));
      continue;
    }
    EXPECT_EQ(r.cabecalhos.value("content-range"), QByteArray(c.contentRange));
    EXPECT_EQ(r.json().array().size(), c.linhas);
  }
  // Writes ignore it.
  const auto d = site.http("DELETE", QStringLiteral("/rest/v1/faixa_teste?n=eq.99"), {}, {}, {{"Range", "0-0"}});
  // No seeded row has n = 99, so the delete leaves the ten rows as they were.
  EXPECT_NE(d.status, 416);
}

TEST(RestHttp, FuncoesPorGetEHead) {
  auto& site = SiteDeTeste::i();
  prepararTabelaEFuncoes(site);
  auto soma = site.http("GET", QStringLiteral("/rest/v1/rpc/soma_teste?a=2&b=3"));
  EXPECT_EQ(soma.status, 200) << soma.corpo.constData();
  EXPECT_EQ(soma.corpo, QByteArray("5"));
  EXPECT_EQ(site.http("POST", QStringLiteral("/rest/v1/rpc/soma_teste"), R"({"a":2,"b":3})").corpo, QByteArray("5"));

  const auto cabeca = site.http("HEAD", QStringLiteral("/rest/v1/rpc/soma_teste?a=2&b=3"));
  EXPECT_EQ(cabeca.status, 200);
  EXPECT_TRUE(cabeca.corpo.isEmpty());

  // Keys that are not arguments filter and order the rows the function returns.
  const auto linhas = site.http("GET", QStringLiteral("/rest/v1/rpc/ate_teste?ate=5&n=gt.2&order=n.desc&select=n"));
  // ate=5 is the argument and yields 0 to 5; n=gt.2 then keeps 3, 4 and 5, and the order turns
  // them into 5, 4, 3.
  EXPECT_EQ(linhas.status, 200) << linhas.corpo.constData();
  EXPECT_EQ(linhas.json().array(), QJsonDocument::fromJson(R"([{"n":5},{"n":4},{"n":3}])").array());

  // GET is read-only: a function that writes is refused and writes nothing.
  const auto escreve = site.http("GET", QStringLiteral("/rest/v1/rpc/escreve_teste"));
  EXPECT_EQ(escreve.status, 405);
  // 25006 is PostgreSQL's code for a write attempted in a read-only transaction.
  EXPECT_EQ(escreve.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("25006"));
  // The status alone would not prove that nothing was stored. The seed stops at 9, so a row 100
  // could only come from the function.
  EXPECT_EQ(site.sqlServico(QStringLiteral("select count(*) as n from public.faixa_teste where n = 100")).at(0).toObject().value(QStringLiteral("n")).toString(),
            QStringLiteral("0"));

  const auto semArg = site.http("GET", QStringLiteral("/rest/v1/rpc/soma_teste?a=2"));
  // Without b no function matches the given names, hence 404; a matching function with a value
  // that is not an int gives 400 below.
  EXPECT_EQ(semArg.status, 404);
  EXPECT_EQ(semArg.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST202"));
  EXPECT_EQ(site.http("GET", QStringLiteral("/rest/v1/rpc/soma_teste?a=2&b=x")).status, 400);
  EXPECT_EQ(site.http("GET", QStringLiteral("/rest/v1/rpc/soma_teste?a=2&b=%00")).status, 400);
  EXPECT_EQ(site.http("PUT", QStringLiteral("/rest/v1/rpc/soma_teste"), R"({"a":2,"b":3})").status, 405);
}

}  // namespace
