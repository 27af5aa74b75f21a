/*
 * Turns a parsed Consulta into SQL text plus its bound values. nivel writes one select and calls
 * itself for each embedded resource, which becomes a lateral join yielding JSON; condicao turns a
 * filter tree into a boolean expression. selecionar, linhas and contar wrap the root level for
 * their callers, and condicoesRaiz gives just the root filters. Values pile up in one list over
 * successive calls on a generator, so the fragments of a statement must come from the same
 * generator and run with its parametros().
 */
#include "site/rest/gerador_sql.h"

namespace rest {

ErroRest GeradorSql::colunaInexistente(const Tabela& t, const QString& coluna) {
  return {400, QStringLiteral("42703"), QStringLiteral("column %1.%2 does not exist").arg(t.nome, coluna), {}, {}};
}

QString GeradorSql::parametro(const QString& v) { return parametroBytes(v.toUtf8()); }

QString GeradorSql::parametroBytes(const QByteArray& v) {
  _params << v;
  return QLatin1Char('$') + QString::number(_params.size());
}

// An and/or node calls this for its children and joins their texts; a leaf becomes one test. `sql`
// is written only on success, but values bound before an error stay in the list, so a statement
// built on from there would carry unused parameters.
std::optional<ErroRest> GeradorSql::condicao(const Tabela& t, const QString& alias, const Condicao& cond,
                                             const QHash<QString, QString>& ausentes, QString& sql) {
  QString e;
  if (cond.tipo != Condicao::Folha) {
    QStringList partes;
    for (const auto& f : cond.filhas) {
      QString s;
      if (auto erro = condicao(t, alias, f, ausentes, s)) return erro;
      partes << s;
    }
    // The parentheses keep an "or" apart from the "and" that joins it to its neighbours:
    // or=(a.eq.1,b.gt.2) gives (a = $1 or b > $2), alias and quotes left out.
    e = QLatin1Char('(') + partes.join(cond.tipo == Condicao::Ou ? QStringLiteral(" or ") : QStringLiteral(" and ")) +
        QLatin1Char(')');
  } else if (ausentes.contains(cond.coluna) && cond.operador == QStringLiteral("is") &&
             (cond.valor == QStringLiteral("null") || cond.valor == QStringLiteral("not_null"))) {
    // `rel=is.null` on an embedded resource: parents without (or with) a related row.
    e = ausentes.value(cond.coluna);
    // In SQL "not" binds more loosely than "is", so this negates the entire "is null" test.
    if (cond.valor == QStringLiteral("not_null")) e = QStringLiteral("not ") + e;
  } else {
    if (!t.coluna(cond.coluna)) return colunaInexistente(t, cond.coluna);
    const QString col = alias + QLatin1Char('.') + aspas(cond.coluna);
    const QString& op = cond.operador;
    if (op == QStringLiteral("in")) {
      QStringList ps;
      for (const QString& v : cond.lista) ps << parametro(v);
      // PostgreSQL rejects an empty "in ()", so an empty list becomes false and matches no row.
      e = ps.isEmpty() ? QStringLiteral("false") : col + QStringLiteral(" in (") + ps.join(QStringLiteral(", ")) + QLatin1Char(')');
    } else if (op == QStringLiteral("is")) {
      static const QHash<QString, QString> formas{{QStringLiteral("null"), QStringLiteral(" is null")},
                                                  {QStringLiteral("not_null"), QStringLiteral(" is not null")},
                                                  {QStringLiteral("true"), QStringLiteral(" is true")},
                                                  {QStringLiteral("false"), QStringLiteral(" is false")},
                                                  {QStringLiteral("unknown"), QStringLiteral(" is unknown")}};
      e = col + formas.value(cond.valor);
    } else if (op == QStringLiteral("like") || op == QStringLiteral("ilike")) {
      QString padrao = cond.valor;
      padrao.replace(QLatin1Char('*'), QLatin1Char('%'));
      // The cast lets a pattern run on columns that are not text; the pattern jo* is bound as jo%.
      e = col + QStringLiteral("::text ") + op + QLatin1Char(' ') + parametro(padrao);
    } else {
      static const QHash<QString, QString> sinais{{QStringLiteral("eq"), QStringLiteral("=")},
                                                  {QStringLiteral("neq"), QStringLiteral("<>")},
                                                  {QStringLiteral("gt"), QStringLiteral(">")},
                                                  {QStringLiteral("gte"), QStringLiteral(">=")},
                                                  {QStringLiteral("lt"), QStringLiteral("<")},
                                                  {QStringLiteral("lte"), QStringLiteral("<=")}};
      e = col + QLatin1Char(' ') + sinais.value(op) + QLatin1Char(' ') + parametro(cond.valor);
    }
  }
  // "not a = $1" negates the whole comparison. For a null column both the comparison and its
  // negation are null, so the row is left out either way.
  sql = cond.negada ? QStringLiteral("not ") + e : e;
  if (cond.negada) sql = QLatin1Char('(') + sql + QLatin1Char(')');
  return std::nullopt;
}

namespace {

struct Relacao {
  const Tabela* alvo = nullptr;
  const ChaveEstrangeira* fk = nullptr;
  bool paraUm = false;       // the parent holds the key (many-to-one), or a one-to-one back reference
  bool doPai = false;        // fk columns are on the parent
};

}  // namespace

// `fonte` is what the rows are read from and `juncao` ties them to the parent row (empty at the
// root). Just the root gets order, limit and offset. Embedded levels are built with comFiltros
// true whatever the root has, so the filters on them hold even when the root's are skipped.
std::optional<ErroRest> GeradorSql::nivel(const Tabela& t, const QString& fonte, const QString& alias,
                                          const QList<ItemSelecao>& sel, const QString& caminho,
                                          const Consulta& c, const QString& juncao, bool raiz, bool comFiltros,
                                          bool comLimite, QString& sql) {
  QStringList colunas, juncoes, onde;
  QHash<QString, QString> ausentes;  // embedded output name -> "no related row" condition
  if (!juncao.isEmpty()) onde << juncao;
  QList<ItemSelecao> itens = sel;
  if (itens.isEmpty()) {
    ItemSelecao todas;
    todas.estrela = true;
    itens << todas;
  }
  for (const ItemSelecao& it : itens) {
    if (it.estrela) {
      colunas << alias + QStringLiteral(".*");
      continue;
    }
    if (!it.embutido) {
      if (!t.coluna(it.nome)) return colunaInexistente(t, it.nome);
      colunas << alias + QLatin1Char('.') + aspas(it.nome) + QStringLiteral(" as ") + aspas(it.saida());
      continue;
    }
    // Resolve the relationship over a foreign key, in either direction.
    QList<Relacao> achadas;
    for (const auto& fk : _cat->estrangeiras()) {
      // A column hint matches just single-column keys; a key over several columns has to be named
      // by its constraint.
      const bool combinaDica = it.dica.isEmpty() || fk.nome == it.dica ||
                               (fk.colunasOrigem.size() == 1 && fk.colunasOrigem.first() == it.dica);
      if (!combinaDica) continue;
      if (fk.schemaOrigem == t.schema && fk.tabelaOrigem == t.nome && fk.tabelaDestino == it.nome) {
        if (const Tabela* a = _cat->tabela(fk.schemaDestino, fk.tabelaDestino)) achadas << Relacao{a, &fk, true, true};
      }
      if (fk.schemaDestino == t.schema && fk.tabelaDestino == t.nome && fk.tabelaOrigem == it.nome) {
        // Seen from the referenced table there may be many children; unless the key's columns are
        // unique on the child, the embed is an array.
        if (const Tabela* a = _cat->tabela(fk.schemaOrigem, fk.tabelaOrigem))
          achadas << Relacao{a, &fk, a->unica(fk.colunasOrigem), false};
      }
    }
    // Prefer the parent's own schema when the name exists in several.
    if (achadas.size() > 1) {
      QList<Relacao> mesmo;
      for (const auto& r : achadas)
        if (r.alvo->schema == t.schema) mesmo << r;
      if (!mesmo.isEmpty()) achadas = mesmo;
    }
    if (achadas.isEmpty())
      return ErroRest{400, QStringLiteral("PGRST200"),
                      QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                          .arg(t.nome, it.nome),
                      {}, QStringLiteral("Perhaps you meant a different table or a foreign key hint.")};
    if (achadas.size() > 1)
      return ErroRest{300, QStringLiteral("PGRST201"),
                      QStringLiteral("Could not embed because more than one relationship was found for '%1' and '%2'")
                          .arg(t.nome, it.nome),
                      {}, QStringLiteral("Add a foreign key hint: %1!<constraint>").arg(it.nome)};
    const Relacao r = achadas.first();
    // The number is taken before descending, so aliases do not repeat in a statement: the first
    // embed is _t1 and _j1, one nested in it _t2 and _j2. The root is _t0.
    const int n = ++_aliases;
    const QString filho = QStringLiteral("_t%1").arg(n);
    const QString lateral = QStringLiteral("_j%1").arg(n);
    QStringList igual;
    // Composite keys pair up by position. For a key pedidos.cliente_id -> clientes.id, embedding
    // clientes in pedidos gives _t1.id = _t0.cliente_id, and the reverse gives _t1.cliente_id =
    // _t0.id.
    for (int k = 0; k < r.fk->colunasOrigem.size(); ++k) {
      const QString& o = r.fk->colunasOrigem[k];
      const QString& d = r.fk->colunasDestino[k];
      igual << (r.doPai ? filho + QLatin1Char('.') + aspas(d) + QStringLiteral(" = ") + alias + QLatin1Char('.') + aspas(o)
                        : filho + QLatin1Char('.') + aspas(o) + QStringLiteral(" = ") + alias + QLatin1Char('.') + aspas(d));
    }
    // The path is made of output names, as the keys of `filtros` are: a resource with alias b
    // inside a is looked up as "a.b".
    const QString subcaminho = caminho.isEmpty() ? it.saida() : caminho + QLatin1Char('.') + it.saida();
    QString interno;
    if (auto e = nivel(*r.alvo, r.alvo->qualificado(), filho, it.filhos, subcaminho, c, igual.join(QStringLiteral(" and ")),
                       false, true, false, interno))
      return e;
    if (r.paraUm) {
      // One related row as an object. The child's filters are inside the lateral query, so with
      // !inner a parent whose related row fails them is dropped; with a left join it stays and j
      // is null.
      juncoes << QStringLiteral("%1 lateral (select row_to_json(_e) as j from (%2) _e limit 1) as %3 on true")
                     .arg(it.interno ? QStringLiteral("join") : QStringLiteral("left join"), interno, lateral);
      ausentes.insert(it.saida(), lateral + QStringLiteral(".j is null"));
    } else {
      // An aggregate returns one row even over nothing, so the join itself cannot drop a parent.
      // The count n does that work for !inner and for the is.null filter.
      juncoes << QStringLiteral("left join lateral (select coalesce(json_agg(_e), '[]'::json) as j, count(*) as n"
                                " from (%1) _e) as %2 on true")
                     .arg(interno, lateral);
      if (it.interno) onde << lateral + QStringLiteral(".n > 0");
      ausentes.insert(it.saida(), QStringLiteral("(") + lateral + QStringLiteral(".n = 0)"));
    }
    colunas << lateral + QStringLiteral(".j as ") + aspas(it.saida());
  }
  if (comFiltros) {
    // Has to follow the loop above, which fills `ausentes`; before it, rel=is.null would be taken
    // for a column.
    for (const Condicao& cond : c.filtros.value(caminho)) {
      QString s;
      if (auto e = condicao(t, alias, cond, ausentes, s)) return e;
      onde << s;
    }
  }
  sql = QStringLiteral("select ") + colunas.join(QStringLiteral(", ")) + QStringLiteral(" from ") + fonte +
        QStringLiteral(" as ") + alias;
  if (!juncoes.isEmpty()) sql += QLatin1Char(' ') + juncoes.join(QLatin1Char(' '));
  if (!onde.isEmpty()) sql += QStringLiteral(" where ") + onde.join(QStringLiteral(" and "));
  if (raiz) {
    QStringList ordem;
    for (const Ordem& o : c.ordem) {
      const Coluna* col = t.coluna(o.coluna);
      if (!col) return colunaInexistente(t, o.coluna);
      QString s = alias + QLatin1Char('.') + aspas(o.coluna) + (o.desc ? QStringLiteral(" desc") : QStringLiteral(" asc"));
      if (o.nulosPrimeiro) s += *o.nulosPrimeiro ? QStringLiteral(" nulls first") : QStringLiteral(" nulls last");
      // The same order for a column without nulls, in the form the "desc nulls last" indexes
      // serve: a bare "desc" (the official client's default) would read and sort the whole set.
      else if (o.desc && col->naoNula) s += QStringLiteral(" nulls last");
      ordem << s;
    }
    if (!ordem.isEmpty()) sql += QStringLiteral(" order by ") + ordem.join(QStringLiteral(", "));
    if (comLimite && c.limite) sql += QStringLiteral(" limit ") + QString::number(*c.limite);
    if (comLimite && c.deslocamento) sql += QStringLiteral(" offset ") + QString::number(*c.deslocamento);
  }
  return std::nullopt;
}

std::optional<ErroRest> GeradorSql::selecionar(const Tabela& t, const QString& fonte, const Consulta& c,
                                               bool comFiltros, bool umObjeto, QString& sql) {
  QString raiz;
  if (auto e = nivel(t, fonte, QStringLiteral("_t0"), c.selecao, QString(), c, QString(), true, comFiltros, true, raiz))
    return e;
  // The object form takes the first element, yet the count still covers all rows read, so the
  // caller can tell one match from several. No rows give a null object and 0.
  sql = (umObjeto ? QStringLiteral("select (json_agg(_r) -> 0)::text, count(*) from (")
                  : QStringLiteral("select coalesce(json_agg(_r), '[]'::json)::text, count(*) from (")) +
        raiz + QStringLiteral(") _r");
  return std::nullopt;
}

std::optional<ErroRest> GeradorSql::linhas(const Tabela& t, const Consulta& c, QString& sql) {
  return nivel(t, t.qualificado(), QStringLiteral("_t0"), c.selecao, QString(), c, QString(), true, true, true, sql);
}

std::optional<ErroRest> GeradorSql::contar(const Tabela& t, const Consulta& c, QString& sql) {
  QString raiz;
  // The selection is kept because an !inner embed or a filter on one can change which rows count.
  if (auto e = nivel(t, t.qualificado(), QStringLiteral("_t0"), c.selecao, QString(), c, QString(), true, true, false, raiz))
    return e;
  sql = QStringLiteral("select count(*) from (") + raiz + QStringLiteral(") _c");
  return std::nullopt;
}

std::optional<ErroRest> GeradorSql::condicoesRaiz(const Tabela& t, const Consulta& c, QString& sql) {
  QStringList onde;
  for (const Condicao& cond : c.filtros.value(QString())) {
    QString s;
    if (auto e = condicao(t, QStringLiteral("_t0"), cond, {}, s)) return e;
    onde << s;
  }
  // "true" keeps the caller's where clause valid when there is no filter; the statement then
  // covers the whole table.
  sql = onde.isEmpty() ? QStringLiteral("true") : onde.join(QStringLiteral(" and "));
  return std::nullopt;
}

}  // namespace rest
