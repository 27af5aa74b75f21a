// The REST query string: select lists, filters and logic trees, order, limits; then the SQL made
// from it over a small catalogue (every value must stay a parameter).
#include <cstddef>
#include <cstdint>

#include "site/rest/gerador_sql.h"

namespace {

// Parses each input once as a query string and, when that succeeds, generates SQL for it against a
// small fixed catalogue of two linked tables. The catalogue is a function-local static, built on
// the first call and then shared by later inputs, so those spend their time on parsing and
// generation.
const rest::Catalogo& catalogo() {
  static const auto cat = [] {
    rest::Tabela canais{QStringLiteral("public"), QStringLiteral("canais"),
                        {{QStringLiteral("id"), QStringLiteral("uuid")}, {QStringLiteral("nome"), QStringLiteral("text")},
                         {QStringLiteral("comunidade_id"), QStringLiteral("uuid")}, {QStringLiteral("posicao"), QStringLiteral("integer")}},
                        {QStringLiteral("id")}, {{QStringLiteral("id")}}};
    rest::Tabela mensagens{QStringLiteral("public"), QStringLiteral("mensagens"),
                           {{QStringLiteral("id"), QStringLiteral("uuid")}, {QStringLiteral("canal_id"), QStringLiteral("uuid")},
                            {QStringLiteral("texto"), QStringLiteral("text")}, {QStringLiteral("criado_em"), QStringLiteral("timestamp with time zone")}},
                           {QStringLiteral("id")}, {{QStringLiteral("id")}}};
    // The only link between the tables, mensagens.canal_id to canais.id. Both tables are tried
    // below, so it is met from either end.
    rest::ChaveEstrangeira fk{QStringLiteral("mensagens_canal_id_fkey"), QStringLiteral("public"), QStringLiteral("mensagens"),
                              {QStringLiteral("canal_id")}, QStringLiteral("public"), QStringLiteral("canais"), {QStringLiteral("id")}};
    return rest::Catalogo::de({canais, mensagens}, {fk});
  }();
  return *cat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  const QByteArray bytes(reinterpret_cast<const char*>(dados), qsizetype(n));
  rest::Consulta c;
  // A true result means the text was refused; only a query that parsed reaches the generator.
  if (rest::analisarConsulta(bytes, c)) return 0;
  // The same query runs on both tables: a column such as "texto" exists in one and is unknown in
  // the other.
  for (const char* nome : {"canais", "mensagens"}) {
    const rest::Tabela* t = catalogo().tabela(QStringLiteral("public"), QLatin1String(nome));
    QString sql;
    // Results are dropped and `sql` is reused: the run looks for crashes, not for wrong SQL.
    rest::GeradorSql(catalogo()).selecionar(*t, t->qualificado(), c, true, false, sql);
    rest::GeradorSql(catalogo()).contar(*t, c, sql);
    rest::GeradorSql(catalogo()).condicoesRaiz(*t, c, sql);
  }
  return 0;
}
