// The SQL made for a REST order: the official client's bare "desc" on a column without nulls is
// written as the "desc nulls last" that the message indexes serve; a nullable column keeps the
// database's own meaning of "desc".
#include <gtest/gtest.h>

#include "site/rest/gerador_sql.h"

namespace {

TEST(GeradorSql, DescSemNulosUsaAFormaDosIndices) {
  const rest::Tabela t{QStringLiteral("public"), QStringLiteral("mensagens"),
                       {{QStringLiteral("id"), QStringLiteral("uuid"), true},
                        {QStringLiteral("criado_em"), QStringLiteral("timestamp with time zone"), true},
                        {QStringLiteral("editado_em"), QStringLiteral("timestamp with time zone"), false}},
                       {QStringLiteral("id")}, {{QStringLiteral("id")}}};
  const auto cat = rest::Catalogo::de({t}, {});
  struct Caso {
    const char* ordem;
    const char* esperado;
  };
  for (const Caso& c : {Caso{"criado_em.desc,id.desc", R"("criado_em" desc nulls last, _t0."id" desc nulls last)"},
                        Caso{"criado_em.desc.nullsfirst", R"("criado_em" desc nulls first)"},
                        Caso{"editado_em.desc", R"("editado_em" desc limit)"},
                        Caso{"criado_em.asc", R"("criado_em" asc limit)"}}) {
    SCOPED_TRACE(c.ordem);
    rest::Consulta q;
    ASSERT_FALSE(rest::analisarConsulta(QByteArray("order=") + c.ordem + "&limit=50", q));
    QString sql;
    ASSERT_FALSE(rest::GeradorSql(*cat).selecionar(t, t.qualificado(), q, true, false, sql));
    EXPECT_TRUE(sql.contains(QLatin1String(c.esperado))) << sql.toStdString();
  }
}

}  // namespace
