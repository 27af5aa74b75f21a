/*
 * Parses the raw query string of a request into a Consulta: selected columns and embedded
 * resources, order, limits, column lists and filters. analisarConsulta splits the pairs and picks
 * a grammar by key, and a key it does not recognise is taken as a filter. Nested grammars share
 * dividir, which cuts only at top-level commas, and then recurse: logica and elemento call each
 * other down to the leaves in folha, and selecao calls itself for embedded resources. Parsers
 * return nullopt on success and an error otherwise, in which case the output may be partly filled.
 * Only syntax is checked here, not whether a name exists.
 */
#include "site/rest/consulta.h"

#include <QUrl>

namespace rest {

// Plus signs are replaced before percent-decoding, or an encoded plus would also turn into a
// space: a%2Bb+c gives "a+b c".
QString decodificar(QByteArray v) {
  v.replace('+', ' ');
  return QUrl::fromPercentEncoding(v);
}

namespace {

const QStringList& operadores() {
  static const QStringList o{QStringLiteral("eq"), QStringLiteral("neq"), QStringLiteral("gt"),
                             QStringLiteral("gte"), QStringLiteral("lt"), QStringLiteral("lte"),
                             QStringLiteral("like"), QStringLiteral("ilike"), QStringLiteral("is"),
                             QStringLiteral("in")};
  return o;
}

// Splits at commas outside double quotes and parentheses.
std::optional<QStringList> dividir(const QString& s) {
  // Pieces keep their quotes and parentheses for the next parser: a,b(c,d),"e,f" gives a, b(c,d)
  // and "e,f". An empty input gives one empty piece, not an empty list.
  QStringList partes;
  QString atual;
  int nivel = 0;
  bool aspas = false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (aspas) {
      atual += c;
      // Takes the escaped character along, so \" does not end the quoted part.
      if (c == QLatin1Char('\\') && i + 1 < s.size()) atual += s[++i];
      else if (c == QLatin1Char('"')) aspas = false;
      continue;
    }
    if (c == QLatin1Char('"')) aspas = true;
    else if (c == QLatin1Char('(')) ++nivel;
    else if (c == QLatin1Char(')') && --nivel < 0) return std::nullopt;
    if (c == QLatin1Char(',') && nivel == 0) {
      partes << atual;
      atual.clear();
    } else {
      atual += c;
    }
  }
  // Catches a quote or parenthesis left open; a surplus closing parenthesis has already returned
  // above.
  if (aspas || nivel != 0) return std::nullopt;
  partes << atual;
  return partes;
}

// A value of a list or logic tree: "quoted" with \" and \\ escapes, or taken as is.
QString semAspas(const QString& v) {
  if (v.size() < 2 || !v.startsWith(QLatin1Char('"')) || !v.endsWith(QLatin1Char('"'))) return v;
  QString r;
  for (qsizetype i = 1; i + 1 < v.size(); ++i) {
    // The bound keeps the escape from swallowing the closing quote: "x\"y" gives x"y, while a lone
    // backslash just before the final quote stays as it is.
    if (v[i] == QLatin1Char('\\') && i + 2 < v.size()) ++i;
    r += v[i];
  }
  return r;
}

// Accepts letters and digits of any script plus the underscore, so quotes, dots, spaces and
// parentheses never get through in a name checked here.
bool nomeValido(const QString& n) {
  if (n.isEmpty() || n.size() > 63) return false;
  for (QChar c : n)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('_'))) return false;
  return true;
}

// Reads [not.]operator.value, cutting at the first dot after the optional not: not.eq.1.5 gives a
// negated eq with the value 1.5. The column name is stored as passed, without a check here.
std::optional<ErroRest> folha(const QString& coluna, const QString& expr, bool dentroDeLogica, Condicao& c) {
  c.tipo = Condicao::Folha;
  c.coluna = coluna;
  QString resto = expr;
  if (resto.startsWith(QStringLiteral("not."))) {
    c.negada = true;
    resto = resto.mid(4);
  }
  const qsizetype p = resto.indexOf(QLatin1Char('.'));
  if (p <= 0) return erroAnalise(QStringLiteral("\"failed to parse filter (%1)\"").arg(expr));
  c.operador = resto.left(p);
  const QString valor = resto.mid(p + 1);
  if (!operadores().contains(c.operador))
    return erroAnalise(QStringLiteral("\"failed to parse filter (%1)\"").arg(expr),
                       QStringLiteral("unknown operator %1").arg(c.operador));
  if (c.operador == QStringLiteral("in")) {
    if (!valor.startsWith(QLatin1Char('(')) || !valor.endsWith(QLatin1Char(')')))
      return erroAnalise(QStringLiteral("\"failed to parse filter (%1)\"").arg(expr));
    const QString dentro = valor.mid(1, valor.size() - 2);
    // in.() is valid and leaves the list empty. It has to skip dividir, which would return one
    // empty item for it.
    if (!dentro.isEmpty()) {
      auto itens = dividir(dentro);
      if (!itens) return erroAnalise(QStringLiteral("\"failed to parse filter (%1)\"").arg(expr));
      for (const QString& i : *itens) c.lista << semAspas(i);
    }
    return std::nullopt;
  }
  // Inside a logic tree quotes protect commas and parentheses and are removed; in a plain filter
  // they belong to the value, so eq."x" keeps them.
  c.valor = dentroDeLogica ? semAspas(valor) : valor;
  if (c.operador == QStringLiteral("is")) {
    // Stored in lower case, so the code that uses the condition meets one spelling: is.NULL
    // becomes null.
    const QString v = c.valor.toLower();
    if (v != QStringLiteral("null") && v != QStringLiteral("not_null") && v != QStringLiteral("true") &&
        v != QStringLiteral("false") && v != QStringLiteral("unknown"))
      return erroAnalise(QStringLiteral("\"failed to parse filter (%1)\"").arg(expr));
    c.valor = v;
  }
  return std::nullopt;
}

// Bounds on a logic tree from outside: its nesting (each level is a recursion in the parser and in
// the SQL generator) and its terms across the whole query.
constexpr int kProfundidadeMaxima = 32;
constexpr int kTermosMaximos = 1000;

// Passed by value, so the depth is separate for each branch, while the pointer makes all branches
// add to the same term counter.
struct Arvore {
  int profundidade = 0;
  int* termos = nullptr;
};

std::optional<ErroRest> logica(const QString& valor, bool ou, bool negada, Condicao& c, Arvore a);
// Declared early because analisarSelecao calls it before its definition further down.
std::optional<ErroRest> selecao(const QString& s, QList<ItemSelecao>& itens, int profundidade);

// The parenthesis in the prefix tells a group from a column of that name: or.eq.1 filters a column
// called or. For not.or(a.eq.1,b.eq.2), logica gets (a.eq.1,b.eq.2), parentheses included, with
// negada set.
std::optional<ErroRest> elemento(const QString& e, Condicao& c, Arvore a) {
  QString s = e;
  bool negada = false;
  if (s.startsWith(QStringLiteral("not.and(")) || s.startsWith(QStringLiteral("not.or("))) {
    negada = true;
    s = s.mid(4);
  }
  if (s.startsWith(QStringLiteral("and(")) || s.startsWith(QStringLiteral("or("))) {
    const bool ou = s.startsWith(QStringLiteral("or("));
    return logica(s.mid(ou ? 2 : 3), ou, negada, c, a);
  }
  const qsizetype p = s.indexOf(QLatin1Char('.'));
  if (p <= 0) return erroAnalise(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(e));
  return folha(s.left(p), s.mid(p + 1), true, c);
}

std::optional<ErroRest> logica(const QString& valor, bool ou, bool negada, Condicao& c, Arvore a) {
  c.tipo = ou ? Condicao::Ou : Condicao::E;
  c.negada = negada;
  // Raises this call's own copy, so sibling groups start from the same depth. The outermost group
  // is level 1; level 32 is accepted and level 33 refused.
  if (++a.profundidade > kProfundidadeMaxima)
    return erroAnalise(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(valor.left(200)),
                       QStringLiteral("logic trees nest at most %1 levels").arg(kProfundidadeMaxima));
  // The size test refuses (), a group without terms.
  if (!valor.startsWith(QLatin1Char('(')) || !valor.endsWith(QLatin1Char(')')) || valor.size() < 3)
    return erroAnalise(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(valor));
  auto partes = dividir(valor.mid(1, valor.size() - 2));
  if (!partes) return erroAnalise(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(valor));
  *a.termos += int(partes->size());
  // Counted before the terms are parsed, so an oversized list is refused without descending into
  // it. A nested group counts as a term itself: (a.eq.1,or(b.eq.2,c.eq.3)) adds 2 and then 2, 4 in
  // all.
  if (*a.termos > kTermosMaximos)
    return erroAnalise(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(valor.left(200)),
                       QStringLiteral("logic trees hold at most %1 terms").arg(kTermosMaximos));
  for (const QString& p : *partes) {
    Condicao f;
    if (auto e = elemento(p, f, a)) return e;
    c.filhas << f;
  }
  return std::nullopt;
}

}  // namespace

// Starts a new counter on each call, which must outlive the recursion because Arvore only points
// to it.
std::optional<ErroRest> analisarLogica(const QString& valor, bool ou, bool negada, Condicao& c) {
  int termos = 0;
  return logica(valor, ou, negada, c, Arvore{0, &termos});
}

std::optional<ErroRest> analisarFiltro(const QString& coluna, const QString& valor, Condicao& c) {
  return folha(coluna, valor, false, c);
}

std::optional<ErroRest> analisarSelecao(const QString& s, QList<ItemSelecao>& itens) {
  return selecao(s, itens, 0);
}

namespace {

// For id,autor:users!inner(name) this yields the column id and an embedded users with alias autor,
// interno set and name as its child. Empty pieces are skipped, so an empty selection or users() is
// accepted.
std::optional<ErroRest> selecao(const QString& s, QList<ItemSelecao>& itens, int profundidade) {
  if (profundidade > kProfundidadeMaxima)
    return erroAnalise(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(s.left(200)),
                       QStringLiteral("embedded resources nest at most %1 levels").arg(kProfundidadeMaxima));
  auto partes = dividir(s);
  if (!partes) return erroAnalise(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(s));
  for (QString p : *partes) {
    p = p.trimmed();
    if (p.isEmpty()) continue;
    ItemSelecao it;
    if (p == QStringLiteral("*")) {
      it.estrela = true;
      itens << it;
      continue;
    }
    QString corpo;
    // The body is cut off first because any colon or exclamation mark inside it belongs to the
    // children. In a(b)c(d) the body becomes b)c(d, which dividir refuses in the recursive call.
    const qsizetype par = p.indexOf(QLatin1Char('('));
    if (par >= 0) {
      if (!p.endsWith(QLatin1Char(')')))
        return erroAnalise(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(s));
      corpo = p.mid(par + 1, p.size() - par - 2);
      p = p.left(par);
      it.embutido = true;
    }
    // Only the first colon separates the alias, so a cast such as id::text leaves :text as the
    // name and fails the name check below.
    const qsizetype dp = p.indexOf(QLatin1Char(':'));
    if (dp >= 0) {
      it.alias = p.left(dp);
      p = p.mid(dp + 1);
      if (!nomeValido(it.alias))
        return erroAnalise(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(s));
    }
    QStringList marcas = p.split(QLatin1Char('!'));
    it.nome = marcas.takeFirst();
    // Marks after an exclamation mark are accepted only on embedded resources.
    if (!it.embutido && !marcas.isEmpty())
      return erroAnalise(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(s));
    // inner and left set the join, the last one winning; another valid name becomes the hint, and
    // a second hint is an error.
    for (const QString& m : marcas) {
      if (m == QStringLiteral("inner")) it.interno = true;
      else if (m == QStringLiteral("left")) it.interno = false;
      else if (nomeValido(m) && it.dica.isEmpty()) it.dica = m;
      else return erroAnalise(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(s));
    }
    if (!nomeValido(it.nome))
      return erroAnalise(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(s),
                         QStringLiteral("only plain column names, aliases and embedded resources are supported"));
    // The children must be filled before the item is appended, since the list stores a copy.
    if (it.embutido)
      if (auto e = selecao(corpo, it.filhos, profundidade + 1)) return e;
    itens << it;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ErroRest> analisarConsulta(const QByteArray& bruta, Consulta& c) {
  if (bruta.isEmpty()) return std::nullopt;
  // Splits the raw bytes before decoding, so an encoded %26 or %3D stays part of a value. Only the
  // first equals sign separates the key, and a pair without one has an empty value.
  for (const QByteArray& par : bruta.split('&')) {
    if (par.isEmpty()) continue;
    const qsizetype ig = par.indexOf('=');
    const QString chave = decodificar(ig < 0 ? par : par.left(ig));
    const QString valor = ig < 0 ? QString() : decodificar(par.mid(ig + 1));
    // PostgreSQL text cannot hold a NUL character, so it is refused here for keys and values
    // alike.
    if (chave.contains(QChar(0)) || valor.contains(QChar(0)))
      return erroAnalise(QStringLiteral("query contains a NUL character"));
    if (chave == QStringLiteral("select")) {
      if (auto e = analisarSelecao(valor, c.selecao)) return e;
    } else if (chave == QStringLiteral("order")) {
      auto partes = dividir(valor);
      if (!partes) return erroAnalise(QStringLiteral("\"failed to parse order (%1)\"").arg(valor));
      for (const QString& p : *partes) {
        // The column comes first, then modifiers in any order, as in name.desc.nullslast; of two
        // conflicting ones the last wins. A dotted path is refused, because its second part is not
        // a known modifier.
        QStringList seg = p.split(QLatin1Char('.'));
        Ordem o;
        o.coluna = seg.takeFirst();
        for (const QString& s : seg) {
          if (s == QStringLiteral("asc")) o.desc = false;
          else if (s == QStringLiteral("desc")) o.desc = true;
          else if (s == QStringLiteral("nullsfirst")) o.nulosPrimeiro = true;
          else if (s == QStringLiteral("nullslast")) o.nulosPrimeiro = false;
          else return erroAnalise(QStringLiteral("\"failed to parse order (%1)\"").arg(valor));
        }
        if (!nomeValido(o.coluna)) return erroAnalise(QStringLiteral("\"failed to parse order (%1)\"").arg(valor));
        c.ordem << o;
      }
    } else if (chave == QStringLiteral("limit") || chave == QStringLiteral("offset")) {
      bool ok = false;
      // Text that is not a number or does not fit 64 bits clears ok, so it fails like a negative
      // number. Zero is accepted, and a repeated key overwrites the earlier value.
      const qint64 n = valor.toLongLong(&ok);
      if (!ok || n < 0) return erroAnalise(QStringLiteral("\"failed to parse %1 (%2)\"").arg(chave, valor));
      (chave == QStringLiteral("limit") ? c.limite : c.deslocamento) = n;
    } else if (chave == QStringLiteral("on_conflict") || chave == QStringLiteral("columns")) {
      QStringList& destino = chave == QStringLiteral("on_conflict") ? c.onConflict : c.colunas;
      // An empty value still splits into one empty name, so columns= is an error rather than an
      // empty list.
      for (const QString& n : valor.split(QLatin1Char(','))) {
        const QString limpo = semAspas(n.trimmed());
        if (!nomeValido(limpo)) return erroAnalise(QStringLiteral("\"failed to parse %1 (%2)\"").arg(chave, valor));
        destino << limpo;
      }
    } else {
      // A filter: [path.]column=op.value, or [path.](or|and)=(...), or [path.]not.(or|and)=(...)
      QStringList seg = chave.split(QLatin1Char('.'));
      // The last segment is the column or the group keyword and the rest is the path of the
      // embedded resource: author.not.or gives the path author and a negated or. A not is taken
      // off only before or and and; elsewhere it is an ordinary path name.
      QString ultimo = seg.takeLast();
      bool negada = false;
      if (ultimo == QStringLiteral("or") || ultimo == QStringLiteral("and")) {
        if (!seg.isEmpty() && seg.last() == QStringLiteral("not")) {
          seg.removeLast();
          negada = true;
        }
      }
      for (const QString& s : seg)
        if (!nomeValido(s)) return erroAnalise(QStringLiteral("\"failed to parse filter (%1)\"").arg(chave));
      Condicao cond;
      if (ultimo == QStringLiteral("or") || ultimo == QStringLiteral("and")) {
        if (auto e = analisarLogica(valor, ultimo == QStringLiteral("or"), negada, cond)) return e;
      } else {
        if (!nomeValido(ultimo)) return erroAnalise(QStringLiteral("\"failed to parse filter (%1)\"").arg(chave));
        if (auto e = analisarFiltro(ultimo, valor, cond)) return e;
      }
      // Top-level filters go under the empty path. Repeated keys add up, so age=gte.18&age=lt.65
      // keeps both conditions. Path segments were checked to hold no dots, so the joined path is
      // unambiguous.
      c.filtros[seg.join(QLatin1Char('.'))] << cond;
    }
  }
  return std::nullopt;
}

}  // namespace rest
