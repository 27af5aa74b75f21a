/*
 * Reads the tables, keys and functions of the exposed schemas from PostgreSQL's system catalogue
 * and answers lookups by schema and name. Catalogo::carregar runs three queries in a fixed order,
 * since the constraints of the second are attached to the tables built from the first; if one
 * fails, the half-built catalogue is dropped and null comes back with the message. CacheCatalogo
 * swaps in a finished catalogue under its mutex, so a thread still holding the previous shared_ptr
 * keeps reading an unchanged snapshot. Lookups return pointers into that snapshot, valid only
 * while the catalogue is held.
 */
#include "site/rest/catalogo.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "site/banco/conexao.h"

namespace rest {

// Doubling inner quotes before wrapping keeps the whole name one SQL identifier: a"b becomes
// "a""b".
QString aspas(const QString& id) {
  QString r = id;
  r.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + r + QLatin1Char('"');
}

const Coluna* Tabela::coluna(const QString& n) const {
  for (const auto& c : colunas)
    if (c.nome == n) return &c;
  return nullptr;
}

// Compares as sets, so order and repeats do not matter: (b, a) matches a constraint on (a, b),
// while (a) or (a, b, c) does not.
bool Tabela::unica(const QStringList& cols) const {
  const QSet<QString> alvo(cols.begin(), cols.end());
  for (const auto& u : unicas)
    if (QSet<QString>(u.begin(), u.end()) == alvo) return true;
  return false;
}

QString Tabela::qualificado() const { return aspas(schema) + QLatin1Char('.') + aspas(nome); }
QString Funcao::qualificado() const { return aspas(schema) + QLatin1Char('.') + aspas(nome); }

// Leaves the functions empty, and a later table with the same schema and name replaces the earlier
// one.
std::shared_ptr<const Catalogo> Catalogo::de(const QList<Tabela>& tabelas, const QList<ChaveEstrangeira>& fks) {
  auto cat = std::make_shared<Catalogo>();
  for (const Tabela& t : tabelas) cat->_tabelas.insert(t.schema + QLatin1Char('.') + t.nome, t);
  cat->_fks = fks;
  return cat;
}

const Tabela* Catalogo::tabela(const QString& schema, const QString& nome) const {
  auto it = _tabelas.constFind(schema + QLatin1Char('.') + nome);
  return it == _tabelas.constEnd() ? nullptr : &*it;
}

// Collects every overload: QMultiHash keeps equal keys next to each other, so the walk ends at the
// first different key. An unknown name gives an empty list.
QList<const Funcao*> Catalogo::funcoes(const QString& schema, const QString& nome) const {
  QList<const Funcao*> r;
  for (auto it = _funcoes.constFind(schema + QLatin1Char('.') + nome);
       it != _funcoes.constEnd() && it.key() == schema + QLatin1Char('.') + nome; ++it)
    r << &*it;
  return r;
}

namespace {
// Text that is not a JSON array, including an SQL null, gives an empty list; a null element
// becomes an empty string, so positions still line up.
QStringList lista(const QByteArray& json) {
  QStringList r;
  for (const auto& v : QJsonDocument::fromJson(json).array()) r << v.toString();
  return r;
}
}  // namespace

std::shared_ptr<const Catalogo> Catalogo::carregar(banco::Conexao& c, QString* erro) {
  auto cat = std::make_shared<Catalogo>();
  // A PostgreSQL array literal, {public,people,waitlist}, bound as the single parameter $1. The
  // names go in unquoted, so an exposed schema name must not contain commas, braces or quotes.
  const QByteArray schemas = "{" + schemasExpostos().join(QLatin1Char(',')).toUtf8() + "}";

  auto cols = c.executar(
      "select n.nspname, c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull"
      " from pg_class c join pg_namespace n on n.oid = c.relnamespace"
      " join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped"
      " where n.nspname = any($1::text[]) and c.relkind in ('r', 'v', 'm', 'p', 'f')"
      " order by n.nspname, c.relname, a.attnum",
      {schemas});
  if (!cols.ok()) {
    *erro = cols.erro().mensagem;
    return nullptr;
  }
  for (int i = 0; i < cols.linhas(); ++i) {
    const QString chave = cols.texto(i, 0) + QLatin1Char('.') + cols.texto(i, 1);
    // The first row of a relation creates its entry and later rows find it again, each adding one
    // column; the query's order by attnum keeps them in table order.
    Tabela& t = cat->_tabelas[chave];
    t.schema = cols.texto(i, 0);
    t.nome = cols.texto(i, 1);
    t.colunas.append({cols.texto(i, 2), cols.texto(i, 3), cols.valor(i, 4) == "t"});
  }

  // The ordinality keeps each key's own column order, so in a foreign key source column i pairs
  // with target column i. The left joins keep primary and unique constraints, which have no target
  // table.
  auto cons = c.executar(
      "select con.contype, con.conname, n.nspname, c.relname,"
      " array_to_json(array(select a.attname from unnest(con.conkey) with ordinality k(num, ord)"
      "   join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.num order by k.ord)),"
      " fn.nspname, fc.relname,"
      " array_to_json(array(select a.attname from unnest(con.confkey) with ordinality k(num, ord)"
      "   join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.num order by k.ord))"
      " from pg_constraint con join pg_class c on c.oid = con.conrelid"
      " join pg_namespace n on n.oid = c.relnamespace"
      " left join pg_class fc on fc.oid = con.confrelid left join pg_namespace fn on fn.oid = fc.relnamespace"
      " where con.contype in ('p', 'u', 'f') and n.nspname = any($1::text[])",
      {schemas});
  if (!cons.ok()) {
    *erro = cons.erro().mensagem;
    return nullptr;
  }
  for (int i = 0; i < cons.linhas(); ++i) {
    const QByteArray tipo = cons.valor(i, 0);
    const QStringList colunas = lista(cons.valor(i, 4));
    // Uses find rather than operator[], so a constraint on a relation that was not loaded cannot
    // create an empty table entry.
    auto it = cat->_tabelas.find(cons.texto(i, 2) + QLatin1Char('.') + cons.texto(i, 3));
    if (it == cat->_tabelas.end()) continue;
    if (tipo == "f") {
      // Only the source table has to be in an exposed schema; the target may lie outside, and then
      // tabela() returns null for it.
      cat->_fks.append({cons.texto(i, 1), cons.texto(i, 2), cons.texto(i, 3), colunas, cons.texto(i, 5),
                        cons.texto(i, 6), lista(cons.valor(i, 7))});
    } else {
      it->unicas << colunas;
      if (tipo == "p") it->chavePrimaria = colunas;
    }
  }

  auto fns = c.executar(
      "select n.nspname, p.proname, p.proretset, p.provolatile,"
      " p.prorettype = 'void'::regtype, t.typtype, p.prorettype = 'record'::regtype, p.pronargdefaults,"
      " coalesce(array_to_json(p.proargnames), '[]'),"
      " coalesce(array_to_json(p.proargmodes::text[]), 'null'),"
      " array_to_json(array(select format_type(x, null) from"
      "   unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) with ordinality u(x, o) order by o)),"
      " case when t.typtype = 'c' then (select array_to_json(array_agg(a.attname order by a.attnum))"
      "   from pg_attribute a where a.attrelid = t.typrelid and a.attnum > 0 and not a.attisdropped) end"
      " from pg_proc p join pg_namespace n on n.oid = p.pronamespace join pg_type t on t.oid = p.prorettype"
      " where n.nspname = any($1::text[]) and p.prokind = 'f'",
      {schemas});
  if (!fns.ok()) {
    *erro = fns.erro().mensagem;
    return nullptr;
  }
  for (int i = 0; i < fns.linhas(); ++i) {
    Funcao f;
    f.schema = fns.texto(i, 0);
    f.nome = fns.texto(i, 1);
    f.conjunto = fns.valor(i, 2) == "t";
    f.volatil = fns.valor(i, 3) == "v";
    const bool vazio = fns.valor(i, 4) == "t";
    // A record return type is a pseudo-type, not typtype 'c', so it needs its own test.
    const bool composto = fns.valor(i, 5) == "c" || fns.valor(i, 6) == "t";
    f.retorno = vazio ? Funcao::Vazio : composto ? Funcao::Composto : Funcao::Escalar;
    const int padroes = fns.valor(i, 7).toInt();
    const QStringList nomes = lista(fns.valor(i, 8));
    const QJsonArray modos = QJsonDocument::fromJson(fns.valor(i, 9)).array();
    const QStringList tipos = lista(fns.valor(i, 10));
    bool semNome = false;
    for (int k = 0; k < tipos.size(); ++k) {
      // PostgreSQL leaves the modes null when all arguments are inputs. Otherwise names a, b,
      // total with modes i, i, o give the inputs a and b and the result column total; mode b
      // counts as both.
      const QString modo = modos.isEmpty() ? QStringLiteral("i") : modos.at(k).toString();
      const QString nome = nomes.value(k);
      if (modo == QStringLiteral("i") || modo == QStringLiteral("b") || modo == QStringLiteral("v")) {
        if (nome.isEmpty()) semNome = true;
        f.entradas.append({nome, tipos[k], false});
      }
      if (modo == QStringLiteral("o") || modo == QStringLiteral("b") || modo == QStringLiteral("t")) f.colunas << nome;
    }
    // PostgreSQL allows defaults only on the trailing inputs, so a count is enough: with inputs a,
    // b, c and two defaults, c and then b are marked and a stays required.
    for (int k = 0; k < padroes && k < f.entradas.size(); ++k) f.entradas[f.entradas.size() - 1 - k].temPadrao = true;
    if (fns.valor(i, 5) == "c") f.colunas = lista(fns.valor(i, 11));
    if (semNome) continue;  // only callable with named arguments
    cat->_funcoes.insert(f.schema + QLatin1Char('.') + f.nome, f);
  }
  return cat;
}

// The lock is released before recarregar, which takes the same non-recursive mutex. Threads that
// both find the cache empty may each load it, and the last to finish is kept.
std::shared_ptr<const Catalogo> CacheCatalogo::atual(banco::Conexao& c, bool* lido) {
  {
    std::lock_guard l(_m);
    if (_atual) {
      if (lido) *lido = true;
      return _atual;
    }
  }
  return recarregar(c, lido);
}

// The queries run outside the lock, so a slow database does not block threads reading the current
// cache. Returns null only when no load has ever succeeded.
std::shared_ptr<const Catalogo> CacheCatalogo::recarregar(banco::Conexao& c, bool* lido) {
  QString erro;
  auto novo = Catalogo::carregar(c, &erro);
  if (lido) *lido = novo != nullptr;
  if (!novo) qWarning("ondrel-site: the schema cache was not read: %s", qPrintable(erro));
  std::lock_guard l(_m);
  if (novo) _atual = novo;
  return _atual;
}

}  // namespace rest
