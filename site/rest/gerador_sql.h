#pragma once
// SQL for REST requests. Identifiers come only from the catalogue (quoted); every value from the
// request becomes a bound parameter.
#include <QString>
#include <optional>

#include "site/banco/conexao.h"
#include "site/rest/catalogo.h"
#include "site/rest/consulta.h"

namespace rest {

class GeradorSql {
 public:
  explicit GeradorSql(const Catalogo& cat) : _cat(&cat) {}

  // `select <json>, <count>` over the rows of `fonte` (a table or a CTE with the table's columns):
  // column 0 is the JSON array (or the first object when `umObjeto`), column 1 the row count.
  std::optional<ErroRest> selecionar(const Tabela& t, const QString& fonte, const Consulta& c, bool comFiltros,
                                     bool umObjeto, QString& sql);
  // The same rows as plain columns (selecionar without the JSON), for json_linhas.
  std::optional<ErroRest> linhas(const Tabela& t, const Consulta& c, QString& sql);
  // `select count(*)` of the filtered rows, ignoring limit/offset.
  std::optional<ErroRest> contar(const Tabela& t, const Consulta& c, QString& sql);
  // WHERE conditions of the root on alias _t0 (for UPDATE/DELETE); "true" when none.
  std::optional<ErroRest> condicoesRaiz(const Tabela& t, const Consulta& c, QString& sql);

  QString parametro(const QString& valor);
  QString parametroBytes(const QByteArray& valor);
  const banco::Parametros& parametros() const { return _params; }

  static ErroRest colunaInexistente(const Tabela& t, const QString& coluna);

 private:
  struct Nivel;
  std::optional<ErroRest> nivel(const Tabela& t, const QString& fonte, const QString& alias,
                                const QList<ItemSelecao>& sel, const QString& caminho, const Consulta& c,
                                const QString& juncao, bool raiz, bool comFiltros, bool comLimite, QString& sql);
  std::optional<ErroRest> condicao(const Tabela& t, const QString& alias, const Condicao& cond,
                                   const QHash<QString, QString>& ausentes, QString& sql);

  const Catalogo* _cat;
  banco::Parametros _params;
  int _aliases = 0;
};

}  // namespace rest
