// REST statements stay prepared on the workers: a table changed under them, and a statement
// that fails as it is prepared, still answer as an unprepared statement would.
#include <gtest/gtest.h>

#include "tests/support/site_de_teste.h"

namespace {

TEST(Preparados, TabelaMudadaEErroAoPreparar) {
  auto& site = teste::SiteDeTeste::i();
  site.sqlAdmin(QStringLiteral("create table public.prep_t (id bigint primary key, a text);"
                               "insert into public.prep_t values (1, 'um');"
                               "alter table public.prep_t enable row level security;"
                               "create policy ler on public.prep_t for select using (true);"
                               "create policy criar on public.prep_t for insert with check (true);"
                               "grant select, insert on public.prep_t to anon;"));
  const QString ler = QStringLiteral("/rest/v1/prep_t?select=*&id=eq.1");
  // The site runs three workers: enough rounds that each has the statements prepared.
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(site.http("GET", ler).status, 200);
    ASSERT_EQ(site.http("POST", QStringLiteral("/rest/v1/prep_t"), QByteArray("{\"id\":") + QByteArray::number(10 + i) + "}",
                        {}, {{"Prefer", "return=representation"}})
                  .status,
              201);
  }
  site.sqlAdmin(QStringLiteral("alter table public.prep_t add column b text default 'novo'; alter table public.prep_t drop column a"));
  for (int i = 0; i < 6; ++i) {
    const auto r = site.http("GET", ler);
    EXPECT_EQ(r.status, 200) << r.corpo.toStdString();
    EXPECT_EQ(r.json().array().at(0).toObject().value(QStringLiteral("b")).toString(), QStringLiteral("novo")) << r.corpo.toStdString();
    const auto w = site.http("POST", QStringLiteral("/rest/v1/prep_t"), QByteArray("{\"id\":") + QByteArray::number(20 + i) + "}",
                             {}, {{"Prefer", "return=representation"}});
    EXPECT_EQ(w.status, 201) << w.corpo.toStdString();
    EXPECT_EQ(w.json().array().at(0).toObject().value(QStringLiteral("b")).toString(), QStringLiteral("novo")) << w.corpo.toStdString();
  }
  // Errors keep their own code: one found while binding, one while preparing (the dropped
  // column the schema cache still lists).
  const auto e = site.http("GET", QStringLiteral("/rest/v1/prep_t?select=id&id=eq.naonumero"));
  EXPECT_EQ(e.status, 400) << e.corpo.toStdString();
  EXPECT_EQ(e.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("22P02")) << e.corpo.toStdString();
  const auto p = site.http("GET", QStringLiteral("/rest/v1/prep_t?select=id&a=eq.um"));
  EXPECT_EQ(p.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("42703")) << p.corpo.toStdString();
}

}  // namespace
