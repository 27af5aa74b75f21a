/*
 * Serves table and function requests over HTTP. atender settles schema, token and path, then sends
 * rpc paths to chamar or builds a read or a write with GeradorSql. Statements run through
 * transacao::executarComo under the caller's identity; where the database builds the JSON, column
 * 0 holds the body and column 1 the row count, from which status and Content-Range follow. A name
 * absent from the catalogue causes one reload before the 404. Writes and function calls must be
 * ended with transacao::concluir once they have run: with false on an error or a wrong row count,
 * with true otherwise.
 */
#include "site/rest/servico_rest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

#include "site/auth/captcha.h"
#include "site/rest/consulta.h"
#include "site/rest/gerador_sql.h"
#include "site/rest/json_linhas.h"

namespace rest {

namespace {

struct Preferencias {
  QString retorno;     // representation | minimal | headers-only
  QString resolucao;   // merge-duplicates | ignore-duplicates
  bool contar = false;
};

// Unknown preferences are skipped and a repeated one takes its last value. "return=minimal,
// count=exact" gives retorno minimal and contar true; what follows count= makes no difference.
Preferencias lerPrefer(const QByteArray& v) {
  Preferencias p;
  for (const QByteArray& parte : v.split(',')) {
    const QByteArray t = parte.trimmed();
    if (t.startsWith("return=")) p.retorno = QString::fromLatin1(t.mid(7));
    else if (t.startsWith("resolution=")) p.resolucao = QString::fromLatin1(t.mid(11));
    else if (t.startsWith("count=")) p.contar = true;
  }
  return p;
}

ErroRest erroToken(const LeituraToken& l) {
  if (l.falha == LeituraToken::Expirado) return {401, QStringLiteral("PGRST303"), QStringLiteral("JWT expired"), {}, {}};
  if (l.falha == LeituraToken::PapelDesconhecido)
    return {401, QStringLiteral("PGRST303"), l.mensagem, {}, {}};
  return {401, QStringLiteral("PGRST301"), QStringLiteral("JWSError JWSInvalidSignature"), l.mensagem, {}};
}

ErroRest naoSingular(int n) {
  return {406, QStringLiteral("PGRST116"), QStringLiteral("Cannot coerce the result to a single JSON object"),
          QStringLiteral("The result contains %1 rows").arg(n), {}};
}

// The database is away and the schema cache cannot be read: a table or function not cached yet is
// not known to be missing, so the answer says to come back rather than 404.
http::Resposta semCatalogo() {
  http::Resposta r = ErroRest{503, QStringLiteral("PGRST002"),
                              QStringLiteral("Could not query the database for the schema cache. Retrying."), {}, {}}
                         .resposta();
  r.com("Retry-After", "1");
  return r;
}

http::Resposta comCorpo(int status, const QByteArray& corpo, bool objeto) {
  http::Resposta r{status,
                   {{"Content-Type", objeto ? "application/vnd.pgrst.object+json; charset=utf-8"
                                            : "application/json; charset=utf-8"}},
                   corpo};
  return r;
}

// A Range header ("0-9", "10-") narrows limit and offset: the rows both ask for. Other forms
// are ignored, as the reference does.
std::optional<ErroRest> aplicarRange(const QByteArray& cabecalho, Consulta& q) {
  // At most 18 digits, so toLongLong cannot overflow. A form like "bytes=0-9" does not match and
  // changes nothing.
  static const QRegularExpression forma(QStringLiteral("^([0-9]{1,18})-([0-9]{0,18})$"));
  const QRegularExpressionMatch m = forma.match(QString::fromLatin1(cabecalho.trimmed()));
  if (!m.hasMatch()) return std::nullopt;
  const qint64 de = m.captured(1).toLongLong();
  std::optional<qint64> ate;
  if (!m.captured(2).isEmpty()) ate = m.captured(2).toLongLong();
  if (ate && *ate < de)
    return ErroRest{416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"),
                    QStringLiteral("The lower boundary must be lower than or equal to the upper boundary in the Range header."), {}};
  // Both ranges count from the first row of the whole set, not from each other. With offset=5,
  // limit=10 and Range 0-9, the query asks for rows 5 to 14 and the header for 0 to 9; the result
  // is offset 5, limit 5.
  const qint64 inicio = std::max(de, q.deslocamento.value_or(0));
  if (q.limite) {
    const qint64 fimConsulta = q.deslocamento.value_or(0) + *q.limite - 1;
    ate = ate ? std::min(*ate, fimConsulta) : fimConsulta;
  }
  q.deslocamento = inicio;
  // Ranges that do not meet give limit 0: Range 0-3 with offset=5 works out as 3 - 5 + 1 = -1. An
  // open range such as "10-" without a limit stays open.
  if (ate) q.limite = std::max<qint64>(0, *ate - inicio + 1);
  return std::nullopt;
}

QByteArray faixa(qint64 inicio, qint64 n, std::optional<qint64> total) {
  const QByteArray t = total ? QByteArray::number(*total) : QByteArray("*");
  // No rows have no first and last, hence the "*". Otherwise the end is inclusive: start 20, 10
  // rows and total 95 give 20-29/95.
  if (n <= 0) return "*/" + t;
  return QByteArray::number(inicio) + '-' + QByteArray::number(inicio + n - 1) + '/' + t;
}

// The request's body as rows: an object or an array of objects; the columns named.
std::optional<ErroRest> linhasDoCorpo(const QByteArray& corpo, const Tabela& t, const QStringList& colunasPedidas,
                                      QByteArray& json, QStringList& colunas) {
  QJsonParseError pe{};
  // An empty body counts as {}, that is, one row with no columns named.
  const QJsonDocument d = QJsonDocument::fromJson(corpo.isEmpty() ? QByteArray("{}") : corpo, &pe);
  QJsonArray linhas;
  if (d.isObject()) linhas.append(d.object());
  else if (d.isArray()) linhas = d.array();
  else
    return ErroRest{400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"), pe.errorString(), {}};
  // The columns are the union of the rows' keys: [{"a":1},{"b":2}] gives a and b, and
  // json_populate_recordset later fills the gaps with null.
  QStringList vistas;
  QSet<QString> visto;
  for (const auto& l : linhas) {
    if (!l.isObject())
      return ErroRest{400, QStringLiteral("PGRST102"), QStringLiteral("All object keys must match"), {}, {}};
    for (const QString& k : l.toObject().keys())
      if (!visto.contains(k)) {
        visto.insert(k);
        vistas << k;
      }
  }
  colunas = colunasPedidas.isEmpty() ? vistas : colunasPedidas;
  for (const QString& k : colunas)
    if (!t.coluna(k))
      return ErroRest{400, QStringLiteral("PGRST204"),
                      QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(k, t.nome), {}, {}};
  json = QJsonDocument(linhas).toJson(QJsonDocument::Compact);
  return std::nullopt;
}

QString listaColunas(const QStringList& cols, const QString& prefixo = {}) {
  QStringList r;
  for (const auto& c : cols) r << prefixo + aspas(c);
  return r.join(QStringLiteral(", "));
}

}  // namespace

http::Resposta ServicoRest::atender(const http::Pedido& p, const QString& caminho, banco::Conexao& c) {
  const bool leitura = p.metodo == "GET" || p.metodo == "HEAD";
  QString schema = QString::fromUtf8(p.cabecalho(leitura ? "accept-profile" : "content-profile"));
  if (schema.isEmpty()) schema = QStringLiteral("public");
  if (!schemasExpostos().contains(schema))
    return ErroRest{406, QStringLiteral("PGRST106"), QStringLiteral("Invalid schema: %1").arg(schema), {},
                    QStringLiteral("Only the following schemas are exposed: %1").arg(schemasExpostos().join(QStringLiteral(", ")))}
        .resposta();

  const LeituraToken tok = lerPortador(p, _ctx.chaves.segredo);
  // A missing token is no error: the request goes on with the identity that lerPortador returned
  // for it.
  if (tok.falha != LeituraToken::Nenhuma && tok.falha != LeituraToken::Ausente) return erroToken(tok).resposta();
  const Identidade& id = tok.id;

  // Split before decoding, so a %2F inside a name does not become a separator.
  QStringList partes = caminho.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (QString& s : partes) s = QUrl::fromPercentEncoding(s.toUtf8());
  if (partes.size() == 2 && partes[0] == QStringLiteral("rpc")) {
    if (p.metodo != "POST" && !leitura)
      return ErroRest{405, QStringLiteral("PGRST101"), QStringLiteral("Only GET, HEAD and POST are supported for functions"), {}, {}}
          .resposta();
    if (schema == QStringLiteral("public") && partes[1] == QStringLiteral("waitlist_inscrever")) {
      // The waiting list is open to anyone: its captcha token is checked like a sign-in's.
      const QString token = QJsonDocument::fromJson(p.corpo).object().value(QStringLiteral("p_captcha_token")).toString();
      if (auto falha = captcha::conferir(_ctx.cfg, token))
        return ErroRest{400, QStringLiteral("captcha_failed"), *falha, {}, {}}.resposta();
    }
    return chamar(p, id, schema, partes[1], leitura ? QByteArray() : p.corpo, c);
  }
  if (partes.size() != 1) return ErroRest{404, QStringLiteral("PGRST125"), QStringLiteral("Invalid path specified in request URL"), {}, {}}.resposta();
  const QString nome = partes[0];

  Consulta q;
  if (auto e = analisarConsulta(p.consulta, q)) return e->resposta();
  if (leitura)
    if (auto e = aplicarRange(p.cabecalho("range"), q)) return e->resposta();

  bool lido = true;
  auto cat = _ctx.catalogo.atual(c, &lido);
  const Tabela* t = cat ? cat->tabela(schema, nome) : nullptr;
  // `lido` tells whether the catalogue could be read. If it could, the table may simply be newer
  // than the copy held, hence one reload, which can itself fail to read and turn the answer into a
  // 503.
  if (!t && lido) {
    cat = _ctx.catalogo.recarregar(c, &lido);
    t = cat ? cat->tabela(schema, nome) : nullptr;
  }
  if (!t && !lido) return semCatalogo();
  if (!t)
    return ErroRest{404, QStringLiteral("PGRST205"),
                    QStringLiteral("Could not find the table '%1.%2' in the schema cache").arg(schema, nome), {}, {}}
        .resposta();

  const bool objeto = p.cabecalho("accept").contains("application/vnd.pgrst.object+json");
  const Preferencias pref = lerPrefer(p.cabecalho("prefer"));
  // `g`, `t` and `cat` belong together: the generator and the table point into the catalogue, so
  // whoever replaces `cat` must replace the other two, as construir does.
  GeradorSql g(*cat);
  QString sql;

  // Builds the statement; a cache miss on a column (table changed after start) reloads once.
  auto construir = [&](auto&& fazer) -> std::optional<ErroRest> {
    auto e = fazer(g);
    if (e && e->codigo == QStringLiteral("42703")) {
      auto novo = _ctx.catalogo.recarregar(c);
      // The same copy back means that nothing changed, so the error stands.
      if (novo && novo != cat) {
        cat = novo;
        t = cat->tabela(schema, nome);
        if (!t) return e;
        // A fresh generator also drops the values bound by the failed attempt, and $n starts again
        // at 1.
        g = GeradorSql(*cat);
        e = fazer(g);
      }
    }
    return e;
  };

  if (leitura) {
    // Plain columns of taken types: the JSON is built here from the rows' text.
    bool emLinhas = true;
    // A name that is not a column does not rule out this path: the generator reports it, and
    // construir may then reload.
    for (const ItemSelecao& it : q.selecao)
      emLinhas = emLinhas && !it.embutido && (it.estrela || !t->coluna(it.nome) || json_linhas::tipoAceito(t->coluna(it.nome)->tipo));
    if (q.selecao.isEmpty() || std::any_of(q.selecao.begin(), q.selecao.end(), [](const ItemSelecao& it) { return it.estrela; }))
      for (const Coluna& col : t->colunas) emLinhas = emLinhas && json_linhas::tipoAceito(col.tipo);
    auto ler = [&](bool linhas, QList<banco::Resultado>& rs) -> std::optional<ErroRest> {
      // ler can run twice for a request, and the second statement must number its parameters from
      // $1 again.
      g = GeradorSql(*cat);
      if (auto e = construir([&](GeradorSql& gg) {
            return linhas ? gg.linhas(*t, q, sql) : gg.selecionar(*t, t->qualificado(), q, true, objeto, sql);
          }))
        return e;
      QList<banco::Comando> comandos{{sql.toUtf8(), g.parametros()}};
      if (pref.contar) {
        // The count is a separate command, so it has its own generator and its own $1. It comes
        // after construir, which may have replaced `t`.
        GeradorSql gc(*cat);
        QString sqlc;
        if (auto e = gc.contar(*t, q, sqlc)) return e;
        comandos << banco::Comando{sqlc.toUtf8(), gc.parametros()};
      }
      // Opening, query and count in one round trip. Plain columns change with the table: a
      // statement prepared before that fails once (and is dropped), and is prepared afresh.
      for (int vez = 0; vez < 2; ++vez) {
        if (auto e = transacao::executarComo(c, id, p, schema, true, comandos, true, &rs)) return doBanco(*e, id.anonimo());
        // 0A000 is the code PostgreSQL reports when a cached plan's result type has changed.
        // Another failure leaves the loop at once and is answered by the code that called ler.
        if (rs[0].ok() || rs[0].erro().sqlstate != "0A000") break;
      }
      return std::nullopt;
    };
    QList<banco::Resultado> rs;
    if (auto e = ler(emLinhas, rs)) return e->resposta();
    std::optional<QByteArray> corpo;
    int n = 0;
    if (emLinhas && rs[0].ok()) {
      corpo = json_linhas::montar(rs[0], objeto);
      // The count of all rows read, though montar writes just one for an object: with two rows the
      // single-object check below still fails.
      n = rs[0].linhas();
      // A value whose JSON form its text does not give (a date BC): PostgreSQL builds it.
      if (!corpo)
        if (auto e = ler(false, rs)) return e->resposta();
    }
    const banco::Resultado& r = rs[0];
    if (!r.ok()) return doBanco(r.erro(), id.anonimo()).resposta();
    if (!corpo) {
      corpo = r.valor(0, 0);
      n = r.valor(0, 1).toInt();
    }
    std::optional<qint64> total;
    if (pref.contar && rs.size() > 1 && rs[1].ok()) total = rs[1].valor(0, 0).toLongLong();
    if (objeto && n != 1) return naoSingular(n).resposta();
    const qint64 inicio = q.deslocamento.value_or(0);
    // Checked only when a count was asked for. An offset equal to the total is allowed and gives
    // an empty page: with 10 rows, offset 10 passes and 11 gives 416.
    if (total && inicio > *total)
      return ErroRest{416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"),
                      QStringLiteral("An offset of %1 was requested, but there are only %2 rows.").arg(inicio).arg(*total), {}}
          .resposta();
    // 206 marks a page that leaves rows out: 10 rows of 95 give 206, 95 of 95 give 200. An empty
    // page from offset 0, as with limit=0, gives 200.
    const int status = total && n < *total && (n > 0 || inicio > 0) ? 206 : 200;
    auto resp = comCorpo(status, *corpo, objeto);
    resp.com("Content-Range", faixa(inicio, n, total));
    return resp;
  }

  const bool representacao = pref.retorno == QStringLiteral("representation");
  // An insert that returns nothing reads nothing back: it needs only the insert privilege
  // (a RETURNING clause would need SELECT and the row-level read rules as well). Upserts still
  // read back: their status depends on which rows existed.
  const bool insercaoMinima = p.metodo == "POST" && !representacao && !objeto && pref.resolucao.isEmpty();
  QString escrita;
  QString existentes;
  if (p.metodo == "POST") {
    QByteArray json;
    QStringList cols;
    if (auto e = linhasDoCorpo(p.corpo, *t, q.colunas, json, cols)) return e->resposta();
    const QString param = g.parametroBytes(json);
    // The whole body is one JSON parameter, and json_populate_recordset splits it into rows of the
    // table's own row type, so PostgreSQL converts the values and the SQL text does not grow with
    // the number of rows.
    escrita = QStringLiteral("insert into %1 as _ins (%2) select %2 from json_populate_recordset(null::%1, %3::json)")
                  .arg(t->qualificado(), listaColunas(cols), param);
    // An empty column list "()" is not valid SQL; a select without columns inserts one row of
    // defaults per object in the body.
    if (cols.isEmpty())
      escrita = QStringLiteral("insert into %1 as _ins select from json_populate_recordset(null::%1, %2::json)")
                    .arg(t->qualificado(), param);
    if (!pref.resolucao.isEmpty()) {
      const QStringList alvo = q.onConflict.isEmpty() ? t->chavePrimaria : q.onConflict;
      for (const QString& a : alvo)
        if (!t->coluna(a)) return GeradorSql::colunaInexistente(*t, a).resposta();
      // Rows of the body that already exist, as the statement's snapshot sees them: an upsert
      // that only updated answers 200.
      if (pref.resolucao == QStringLiteral("merge-duplicates") && !alvo.isEmpty())
        existentes = QStringLiteral("select count(*) from %1 _e where (%2) in (select %3 from json_populate_recordset(null::%1, %4::json))")
                         .arg(t->qualificado(), listaColunas(alvo, QStringLiteral("_e.")), listaColunas(alvo), param);
      if (alvo.isEmpty())
        return ErroRest{400, QStringLiteral("PGRST100"), QStringLiteral("on_conflict is required: the table has no primary key"), {}, {}}.resposta();
      QStringList sets;
      // Only the inserted columns are overwritten, so the rest of an existing row keeps its
      // values.
      for (const QString& col : cols) sets << aspas(col) + QStringLiteral(" = excluded.") + aspas(col);
      escrita += QStringLiteral(" on conflict (") + listaColunas(alvo) + QLatin1Char(')');
      // "do update" needs at least one assignment, so an upsert without columns does nothing on
      // conflict.
      escrita += pref.resolucao == QStringLiteral("ignore-duplicates") || sets.isEmpty()
                     ? QStringLiteral(" do nothing")
                     : QStringLiteral(" do update set ") + sets.join(QStringLiteral(", "));
    }
    // The returned rows become _w. Rows skipped by "do nothing" are not returned, so they are
    // missing from the count too.
    if (!insercaoMinima) escrita += QStringLiteral(" returning _ins.*");
  } else if (p.metodo == "PATCH") {
    QByteArray json;
    QStringList cols;
    if (auto e = linhasDoCorpo(p.corpo, *t, {}, json, cols)) return e->resposta();
    if (!QJsonDocument::fromJson(p.corpo).isObject())
      return ErroRest{400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"), {}, {}}.resposta();
    if (cols.isEmpty()) return http::Resposta::vazia(204);
    QString onde;
    // Must come before the body is bound: construir may replace `g`, and a value bound earlier
    // would be lost. With ?idade=gt.5 the filter takes $1 and the body $2.
    if (auto e = construir([&](GeradorSql& gg) { return gg.condicoesRaiz(*t, q, onde); })) return e->resposta();
    QStringList sets;
    for (const QString& col : cols) sets << aspas(col) + QStringLiteral(" = _v.") + aspas(col);
    const QString param = g.parametroBytes(QJsonDocument(QJsonDocument::fromJson(p.corpo).object()).toJson(QJsonDocument::Compact));
    // _v is a single row, so all matched rows get the same values. The alias _t0 is the one
    // condicoesRaiz writes into the conditions.
    escrita = QStringLiteral("update %1 as _t0 set %2 from json_populate_record(null::%1, %3::json) as _v where %4 returning _t0.*")
                  .arg(t->qualificado(), sets.join(QStringLiteral(", ")), param, onde);
  } else if (p.metodo == "DELETE") {
    QString onde;
    if (auto e = construir([&](GeradorSql& gg) { return gg.condicoesRaiz(*t, q, onde); })) return e->resposta();
    escrita = QStringLiteral("delete from %1 as _t0 where %2 returning _t0.*").arg(t->qualificado(), onde);
  } else {
    return ErroRest{405, QStringLiteral("PGRST101"), QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(p.metodo)), {}, {}}.resposta();
  }

  QString leituraSql = QStringLiteral("select null, count(*) from _w");
  if (representacao || objeto) {
    // Filters are off: a row changed by PATCH may no longer match them, yet it must be returned.
    // Called without construir, since a new generator would lose the values bound for the write.
    // Limit and order act on the rows returned, not on the rows written.
    if (auto e = g.selecionar(*t, QStringLiteral("_w"), q, false, false, leituraSql)) return e->resposta();
  }
  sql = QStringLiteral("with _w as (") + escrita + QStringLiteral(") ") + leituraSql;
  // Both parts see the same snapshot, so _e counts rows as they were before the insert; that count
  // becomes column 2.
  if (!existentes.isEmpty())
    sql = QStringLiteral("with _w as (%1), _e as (%2) select _s.*, (select count from _e) from (%3) _s")
              .arg(escrita, existentes, leituraSql);
  if (insercaoMinima) sql = escrita;
  QList<banco::Resultado> rs;
  if (auto e = transacao::executarComo(c, id, p, schema, false, {{sql.toUtf8(), g.parametros()}}, false, &rs))
    return doBanco(*e, id.anonimo()).resposta();
  const banco::Resultado r = rs[0];
  if (!r.ok()) {
    transacao::concluir(c, false);
    return doBanco(r.erro(), id.anonimo()).resposta();
  }
  const int n = insercaoMinima ? r.afetadas() : r.valor(0, 1).toInt();
  // Checked before the transaction ends, so a PATCH for a single object that hit two rows is
  // concluded with false.
  if (objeto && n != 1) {
    transacao::concluir(c, false);
    return naoSingular(n).resposta();
  }
  transacao::concluir(c, true);
  int status = p.metodo == "POST" ? 201 : (representacao || objeto ? 200 : 204);
  // An upsert of 2 rows that both existed gives 200; if one was new, 1 >= 2 fails and 201 stays.
  if (!existentes.isEmpty() && n > 0 && r.valor(0, 2).toInt() >= n) status = 200;
  if (representacao || objeto) {
    QByteArray corpo = r.valor(0, 0);
    if (objeto) {
      const QJsonArray a = QJsonDocument::fromJson(corpo).array();
      corpo = QJsonDocument(a.first().toObject()).toJson(QJsonDocument::Compact);
    }
    auto resp = comCorpo(status, corpo, objeto);
    resp.com("Content-Range", faixa(0, n, std::nullopt));
    return resp;
  }
  auto resp = http::Resposta::vazia(status);
  resp.com("Content-Range", faixa(0, n, std::nullopt));
  return resp;
}

http::Resposta ServicoRest::chamar(const http::Pedido& p, const Identidade& id, const QString& schema,
                                   const QString& nome, const QByteArray& argumentosJson, banco::Conexao& c) {
  // GET and HEAD take the arguments from the query: the keys some function of this name takes
  // as an argument; the others filter, order and limit its result. They run read-only.
  const bool porConsulta = p.metodo == "GET" || p.metodo == "HEAD";
  QJsonObject args;
  if (!porConsulta) {
    QJsonParseError pe{};
    const QJsonDocument d = QJsonDocument::fromJson(argumentosJson.isEmpty() ? QByteArray("{}") : argumentosJson, &pe);
    if (!d.isObject())
      return ErroRest{400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"), pe.errorString(), {}}.resposta();
    args = d.object();
  }
  QByteArray resto = p.consulta;

  bool lido = true;
  auto cat = _ctx.catalogo.atual(c, &lido);
  // Splits the query into arguments and the rest. For an argument id, "id=5&order=nome" gives args
  // {"id":"5"} and resto "order=nome". It depends on the catalogue's argument names, so it runs
  // again after a reload and starts `args` afresh.
  auto separar = [&] {
    if (!porConsulta || !cat) return;
    static const QSet<QString> reservadas{QStringLiteral("select"), QStringLiteral("order"), QStringLiteral("limit"),
                                          QStringLiteral("offset"), QStringLiteral("and"), QStringLiteral("or"),
                                          QStringLiteral("on_conflict"), QStringLiteral("columns")};
    QSet<QString> argumentos;
    for (const Funcao* f : cat->funcoes(schema, nome))
      for (const auto& a : f->entradas) argumentos.insert(a.nome);
    args = {};
    QList<QByteArray> ficam;
    for (const QByteArray& par : p.consulta.split('&')) {
      if (par.isEmpty()) continue;
      const qsizetype ig = par.indexOf('=');
      const QString chave = decodificar(ig < 0 ? par : par.left(ig));
      // A reserved key stays a query option even where a function has an argument of that name.
      if (argumentos.contains(chave) && !reservadas.contains(chave))
        args.insert(chave, ig < 0 ? QString() : decodificar(par.mid(ig + 1)));
      else
        ficam << par;
    }
    resto = ficam.join('&');
  };
  separar();
  // A function fits when no argument without a default is missing and no given name is unknown to
  // it. With f(a, b default), {a} and {a,b} fit, {b} and {a,c} do not.
  auto candidatas = [&] {
    QList<const Funcao*> r;
    if (!cat) return r;
    for (const Funcao* f : cat->funcoes(schema, nome)) {
      QSet<QString> nomes;
      bool cabe = true;
      for (const auto& a : f->entradas) {
        nomes.insert(a.nome);
        if (!a.temPadrao && !args.contains(a.nome)) cabe = false;
      }
      for (const QString& k : args.keys()) cabe = cabe && nomes.contains(k);
      if (cabe) r << f;
    }
    return r;
  };
  QList<const Funcao*> fs = candidatas();
  // The function may have been created after the catalogue was read. A new copy needs both steps
  // again: the old Funcao pointers belong to the old one.
  if (fs.isEmpty() && lido) {
    cat = _ctx.catalogo.recarregar(c, &lido);
    separar();
    fs = candidatas();
  }
  if (fs.isEmpty() && !lido) return semCatalogo();
  for (const QString& v : args.keys())
    if (args.value(v).toString().contains(QChar(0))) return erroAnalise(QStringLiteral("query contains a NUL character")).resposta();
  Consulta q;
  if (auto e = analisarConsulta(resto, q)) return e->resposta();
  if (fs.isEmpty()) {
    QStringList ks = args.keys();
    return ErroRest{404, QStringLiteral("PGRST202"),
                    QStringLiteral("Could not find the function %1.%2(%3) in the schema cache")
                        .arg(schema, nome, ks.join(QStringLiteral(", "))),
                    QStringLiteral("Searched for the function %1.%2 with parameters %3 or with a single unnamed json/jsonb "
                                   "parameter, but no matches were found in the schema cache.")
                        .arg(schema, nome, ks.join(QStringLiteral(", "))),
                    {}}
        .resposta();
  }
  if (fs.size() > 1)
    return ErroRest{300, QStringLiteral("PGRST203"),
                    QStringLiteral("Could not choose the best candidate function between: %1.%2").arg(schema, nome), {}, {}}
        .resposta();
  const Funcao& f = *fs.first();

  GeradorSql g(*cat);
  QStringList defs, chamadas;
  for (const auto& a : f.entradas) {
    // An argument not given is left out of the call, so the function's own default applies.
    if (!args.contains(a.nome)) continue;
    defs << aspas(a.nome) + QLatin1Char(' ') + a.tipo;
    chamadas << aspas(a.nome) + QStringLiteral(" => (select ") + aspas(a.nome) + QStringLiteral(" from _a)");
  }
  const QString param = defs.isEmpty() ? QString() : g.parametroBytes(QJsonDocument(args).toJson(QJsonDocument::Compact));
  // json_to_record gives the arguments their declared types: {"a":"1"} for an integer a yields a
  // column a holding 1, passed on as a => (select a from _a). With no arguments the prefix is left
  // out, since an empty column list is not valid.
  const QString prefixo = defs.isEmpty() ? QString()
                                         : QStringLiteral("with _a as (select * from json_to_record(%1::json) as _a(%2)) ")
                                               .arg(param, defs.join(QStringLiteral(", ")));
  const QString chamada = f.qualificado() + QLatin1Char('(') + chamadas.join(QStringLiteral(", ")) + QLatin1Char(')');
  const bool objeto = p.cabecalho("accept").contains("application/vnd.pgrst.object+json");

  QString sql;
  bool conjunto = false;
  if (f.retorno == Funcao::Vazio) {
    sql = prefixo + QStringLiteral("select ") + chamada + QStringLiteral(", 1");
  } else if (f.conjunto && f.retorno == Funcao::Composto) {
    // A set of rows: filters, order and limit apply as on a table, over its result columns.
    Tabela virtual_;
    virtual_.schema = schema;
    virtual_.nome = nome;
    for (const QString& col : f.colunas) virtual_.colunas.append({col, QString()});
    // Without known columns, a select, filter or order could not be checked; limit and offset need
    // no names and still pass.
    if (f.colunas.isEmpty() && !(q.selecao.isEmpty() && q.filtros.isEmpty() && q.ordem.isEmpty()))
      return ErroRest{400, QStringLiteral("PGRST100"), QStringLiteral("the function's result columns are unknown"), {}, {}}.resposta();
    QString leitura;
    // When arguments were given, `g` already holds them as $1, so filter values continue from $2.
    if (auto e = g.selecionar(virtual_, chamada, q, true, objeto, leitura)) return e->resposta();
    sql = prefixo + leitura;
    conjunto = true;
  } else if (f.conjunto) {
    sql = prefixo + QStringLiteral("select coalesce(json_agg(_r), '[]'::json)::text, count(*) from ") + chamada +
          QStringLiteral(" as _r");
    if (q.limite) sql = prefixo + QStringLiteral("select coalesce(json_agg(_r), '[]'::json)::text, count(*) from (select * from ") +
                        chamada + QStringLiteral(" limit ") + QString::number(*q.limite) + QStringLiteral(") _r");
    conjunto = true;
  } else if (f.retorno == Funcao::Composto) {
    // In SQL a row whose fields are all null also "is null", so it too is answered as null.
    sql = prefixo + QStringLiteral("select case when _r is null then 'null' else row_to_json(_r)::text end, 1 from ") +
          chamada + QStringLiteral(" as _r");
  } else {
    sql = prefixo + QStringLiteral("select to_json(") + chamada + QStringLiteral(")::text, 1");
  }

  QList<banco::Resultado> rs;
  // Read-only for GET and HEAD, and for a POST to a function that is not volatile.
  if (auto e = transacao::executarComo(c, id, p, schema, porConsulta || !f.volatil, {{sql.toUtf8(), g.parametros()}}, false, &rs))
    return doBanco(*e, id.anonimo()).resposta();
  const banco::Resultado r = rs[0];
  if (!r.ok()) {
    transacao::concluir(c, false);
    return doBanco(r.erro(), id.anonimo()).resposta();
  }
  // The forms that are not sets select a constant 1 as their count. A wrong count concludes with
  // false even though the function has run.
  if (conjunto && objeto) {
    const int n = r.valor(0, 1).toInt();
    if (n != 1) {
      transacao::concluir(c, false);
      return naoSingular(n).resposta();
    }
  }
  transacao::concluir(c, true);
  if (f.retorno == Funcao::Vazio) return http::Resposta::vazia(204);
  // No row and an SQL null both become the JSON text null.
  const QByteArray corpo = r.linhas() > 0 && !r.nulo(0, 0) ? r.valor(0, 0) : QByteArray("null");
  return comCorpo(200, corpo, objeto && conjunto);
}

}  // namespace rest
