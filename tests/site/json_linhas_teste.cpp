// The JSON the site builds from rows' text is the JSON PostgreSQL's json_agg makes of the same
// rows, for every type it takes; what it cannot take goes back to PostgreSQL, through REST too.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "site/banco/conexao.h"
#include "site/rest/json_linhas.h"
#include "tests/support/site_de_teste.h"

namespace {

using rest::json_linhas::montar;

// Values that differ between a type's text and its JSON, or need escaping.
constexpr const char* kLinhas = R"(
  select * from (values
    (1, true, 7::smallint, 9007199254740993::bigint, 1.5::real, 'NaN'::float8, 12.3400::numeric, 'Infinity'::numeric,
     E'aspas " barra \\ tab \t nl \n sino \x07 ç', 'ab '::char(4), '6de97e35-9ce7-4a36-8f46-919701bbfd9a'::uuid,
     '{"a": [1, {"b": null}]}'::jsonb, '{"x" : 1}'::json, date '2026-03-04', time '03:04:05.25',
     timestamp '2026-01-02 03:04:05.123456', timestamptz '2026-01-02 03:04:05+00', timestamptz '2026-06-01 00:00:00.5+02',
     'infinity'::timestamptz,
     array['a', null, 'b c', '"q"', 'NULL', E'x\\y', '{}']::text[], '{}'::uuid[], '[0:1]={1,2}'::int[],
     '{{1,2},{3,4}}'::int[], array[true, false], array[timestamptz '2026-01-02 03:04:05+00']),
    (2, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null,
     null, null, null, null, null)
  ) as v(id, b, s, i8, r, f, n, ninf, t, c, u, jb, j, d, tm, ts, tz, tz2, tzinf, ta, ua, ia, im, ba, tza))";

TEST(JsonLinhas, IgualAoDoPostgres) {
  auto& site = teste::SiteDeTeste::i();
  banco::Conexao c(site.conninfoAdmin());
  ASSERT_TRUE(c.aberta());
  // Offsets with minutes, and the other way.
  for (const char* zona : {"UTC", "Asia/Kolkata", "America/St_Johns"}) {
    c.script(QByteArray("set timezone = '") + zona + "'");
    const auto linhas = c.executar(kLinhas);
    const auto dele = c.executar(QByteArray("select json_agg(_r)::text from (") + kLinhas + ") _r");
    ASSERT_TRUE(linhas.ok() && dele.ok()) << (linhas.ok() ? dele : linhas).erro().mensagem.toStdString();
    const auto nosso = montar(linhas, false);
    ASSERT_TRUE(nosso.has_value()) << zona;
    EXPECT_EQ(QJsonDocument::fromJson(*nosso), QJsonDocument::fromJson(dele.valor(0, 0)))
        << zona << "\n" << nosso->toStdString() << "\n" << dele.valor(0, 0).toStdString();
    const auto um = montar(linhas, true);
    ASSERT_TRUE(um.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(*um).object(), QJsonDocument::fromJson(dele.valor(0, 0)).array().at(0).toObject());
  }
  EXPECT_EQ(montar(c.executar("select 1 as x where false"), false), QByteArray("[]"));
  EXPECT_EQ(montar(c.executar("select 1 as x where false"), true), QByteArray("null"));
  // Not taken: a type of its own, or a value whose JSON its text does not give.
  for (const char* sql : {"select point(1, 2)", "select date '0044-03-15 BC'", "select array[jsonb '{}']",
                          "select '\\x01'::bytea"})
    EXPECT_FALSE(montar(c.executar(sql), false).has_value()) << sql;

  using rest::json_linhas::tipoAceito;
  for (const char* t : {"uuid", "character varying(20)", "numeric(10,2)", "timestamp(3) with time zone", "uuid[]", "text[]"})
    EXPECT_TRUE(tipoAceito(QString::fromLatin1(t))) << t;
  for (const char* t : {"jsonb[]", "bytea", "point", "public.cargo", "interval"}) EXPECT_FALSE(tipoAceito(QString::fromLatin1(t))) << t;
}

// Through REST: a table read whose rows the site builds, and one whose value sends it back to
// PostgreSQL, answer what PostgreSQL would.
TEST(JsonLinhas, PelaRest) {
  auto& site = teste::SiteDeTeste::i();
  site.sqlAdmin(QStringLiteral("create table public.json_t (id int primary key, d date, nota text, marcas text[]);"
                               "insert into public.json_t values (1, '2026-01-02', E'linha\\num', '{a,\"b,c\"}'),"
                               " (2, '0044-03-15 BC', null, '{}');"
                               "alter table public.json_t enable row level security;"
                               "create policy ler on public.json_t for select using (true);"
                               "grant select on public.json_t to anon;"));
  const auto esperado = [&](const QString& onde) {
    return QJsonDocument::fromJson(
        site.sqlAdmin(QStringLiteral("select coalesce(json_agg(_r order by id), '[]')::text as j from (select * from public.json_t where ") +
                      onde + QStringLiteral(") _r"))
            .at(0)
            .toObject()
            .value(QStringLiteral("j"))
            .toString()
            .toUtf8());
  };
  const auto um = site.http("GET", QStringLiteral("/rest/v1/json_t?id=eq.1"));
  EXPECT_EQ(um.status, 200);
  EXPECT_EQ(um.json(), esperado(QStringLiteral("id = 1"))) << um.corpo.toStdString();
  const auto todos = site.http("GET", QStringLiteral("/rest/v1/json_t?select=*&order=id"));
  EXPECT_EQ(todos.status, 200);
  EXPECT_EQ(todos.json(), esperado(QStringLiteral("true"))) << todos.corpo.toStdString();
  const auto objeto = site.http("GET", QStringLiteral("/rest/v1/json_t?select=id,d&id=eq.2"), {}, {},
                                {{"Accept", "application/vnd.pgrst.object+json"}});
  EXPECT_EQ(objeto.status, 200);
  EXPECT_EQ(objeto.json().object().value(QStringLiteral("d")), esperado(QStringLiteral("id = 2")).array().at(0).toObject().value(QStringLiteral("d")))
      << objeto.corpo.toStdString();
}

}  // namespace
