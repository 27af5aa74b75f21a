/*
 * Builds PostgREST requests step by step and reads their answers. The chained methods only record
 * state; pedido turns it into a URL, headers and body, and executar sends that with the client's
 * current bearer. Filter values pass through citado, so commas and parentheses inside them are not
 * taken for syntax, and codificar encodes the finished text once, at the end. lerResposta then
 * turns status, body and row count into one Resposta and applies the single-row forms.
 */
#include "supabase/consulta.h"
#include "supabase/corpo_json.h"

#include <QJsonDocument>
#include <QSet>

#include "supabase/cliente.h"
#include "supabase/contexto.h"

namespace supabase {

QString textoDoValor(const QJsonValue& valor) {
  switch (valor.type()) {
    case QJsonValue::String:
      return valor.toString();
    case QJsonValue::Bool:
      return valor.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const double d = valor.toDouble();
      // Whole numbers are printed without an exponent, so 1000000 does not become "1e+06". Others
      // get 17 digits, enough to read the same double back.
      if (d == double(qint64(d))) return QString::number(qint64(d));
      return QString::number(d, 'g', 17);
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return QStringLiteral("null");
    default:
      return QString::fromUtf8(valor.isArray() ? QJsonDocument(valor.toArray()).toJson(QJsonDocument::Compact)
                                               : QJsonDocument(valor.toObject()).toJson(QJsonDocument::Compact));
  }
}

QString citado(const QJsonValue& valor) {
  QString t = textoDoValor(valor);
  t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  t.replace(QLatin1Char('"'), QStringLiteral("\\\""));
  return QLatin1Char('"') + t + QLatin1Char('"');
}

// Escapes the LIKE wildcards, and `*`, which PostgREST accepts in place of `%`. "50%_x" becomes
// "50\%\_x". Quoting in condicao::ilike then doubles these backslashes, and the server undoes that
// when it reads the quoted value.
QString padraoLiteral(const QString& texto) {
  QString r;
  r.reserve(texto.size() + 4);
  for (QChar c : texto) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('*'))
      r += QLatin1Char('\\');
    r += c;
  }
  return r;
}

// Leaves PostgREST's own punctuation readable and encodes the rest, including `&`, `=` and quotes,
// which could otherwise end a parameter early.
QByteArray codificar(const QString& texto) { return QUrl::toPercentEncoding(texto, ",()*:"); }

namespace condicao {
// Conditions for or_ carry the column inside the text, as in id.eq."5", whereas a plain filter has
// the column as the parameter name.
QString eq(const QString& coluna, const QJsonValue& valor) { return coluna + QStringLiteral(".eq.") + citado(valor); }
QString neq(const QString& coluna, const QJsonValue& valor) { return coluna + QStringLiteral(".neq.") + citado(valor); }
QString ilike(const QString& coluna, const QString& padrao) { return coluna + QStringLiteral(".ilike.") + citado(padrao); }
QString isNull(const QString& coluna) { return coluna + QStringLiteral(".is.null"); }
QString in(const QString& coluna, const QJsonArray& valores) {
  QStringList partes;
  for (const QJsonValue& v : valores) partes << citado(v);
  return coluna + QStringLiteral(".in.(") + partes.join(QLatin1Char(',')) + QLatin1Char(')');
}
// Groups conditions so that they can stand as one alternative inside or_.
QString e(const QStringList& condicoes) { return QStringLiteral("and(") + condicoes.join(QLatin1Char(',')) + QLatin1Char(')'); }
}  // namespace condicao

Consulta::Consulta(Cliente* cliente, QString recurso, Metodo metodo)
    : _cliente(cliente), _recurso(std::move(recurso)), _metodo(metodo) {}

Consulta& Consulta::schema(const QString& nome) {
  _schema = nome;
  return *this;
}

Consulta& Consulta::select(const QString& colunas) {
  QString limpo;
  limpo.reserve(colunas.size());
  // White space is dropped only outside double quotes: id, "full name" becomes id,"full name".
  bool aspas = false;
  for (QChar c : colunas) {
    if (c == QLatin1Char('"')) aspas = !aspas;
    if (c.isSpace() && !aspas) continue;
    limpo += c;
  }
  _select = limpo;
  // A write returns its rows only when asked. The test looks at the method set so far, so select
  // has to come after insert, upsert, update or delete_ to have this effect.
  if (_metodo != Metodo::ler && _metodo != Metodo::rpc && !_prefer.contains(QStringLiteral("return=representation")))
    _prefer << QStringLiteral("return=representation");
  return *this;
}

// Appends without replacing, so two filters on the same column are both sent.
Consulta& Consulta::parametro(const QString& nome, const QString& valor) {
  _parametros.append({nome, valor});
  return *this;
}

Consulta& Consulta::in(const QString& coluna, const QJsonArray& valores) {
  QStringList partes;
  QSet<QString> vistos;
  for (const QJsonValue& v : valores) {
    // Duplicates are found by their quoted text, so the number 1 and the string "1" count as the
    // same value. First occurrences keep their order.
    const QString c = citado(v);
    if (vistos.contains(c)) continue;
    vistos.insert(c);
    partes << c;
  }
  return parametro(coluna, QStringLiteral("in.(") + partes.join(QLatin1Char(',')) + QLatin1Char(')'));
}

Consulta& Consulta::in(const QString& coluna, const QStringList& valores) {
  QJsonArray a;
  for (const QString& v : valores) a.append(v);
  return in(coluna, a);
}

Consulta& Consulta::or_(const QStringList& condicoes) {
  return parametro(QStringLiteral("or"), QLatin1Char('(') + condicoes.join(QLatin1Char(',')) + QLatin1Char(')'));
}

// Calls add up: the first column sorts first, later ones break ties.
Consulta& Consulta::order(const QString& coluna, bool ascendente, bool nulosPorUltimo) {
  _ordem << coluna + (ascendente ? QStringLiteral(".asc") : QStringLiteral(".desc")) +
                (nulosPorUltimo ? QStringLiteral(".nullslast") : QStringLiteral(".nullsfirst"));
  return *this;
}

Consulta& Consulta::limit(int n) {
  _limite = n;
  return *this;
}

Consulta& Consulta::single() {
  _forma = Forma::umaLinha;
  return *this;
}

// Sends no special Accept header, unlike single, because the server would answer zero rows with an
// error. The list comes back as usual and lerResposta unwraps it.
Consulta& Consulta::maybeSingle() {
  _forma = Forma::talvezUmaLinha;
  return *this;
}

QByteArray corpoJson(const QJsonValue& v) {
  return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                     : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

// For a list of rows PostgREST needs the union of their keys, so that missing keys become null.
static QString colunasDe(const QJsonValue& linhas) {
  if (!linhas.isArray()) return {};
  // Rows {a, b} and {b, c} give "a","b","c": each key once, quoted so that unusual names survive.
  QStringList nomes;
  QSet<QString> vistos;
  for (const QJsonValue& l : linhas.toArray())
    for (const QString& k : l.toObject().keys())
      if (!vistos.contains(k)) {
        vistos.insert(k);
        nomes << QLatin1Char('"') + k + QLatin1Char('"');
      }
  return nomes.join(QLatin1Char(','));
}

Consulta& Consulta::insert(const QJsonValue& linhas) {
  _metodo = Metodo::inserir;
  _corpo = corpoJson(linhas);
  if (linhas.isArray()) parametro(QStringLiteral("columns"), colunasDe(linhas));
  return *this;
}

Consulta& Consulta::upsert(const QJsonValue& linhas, const QString& emConflito, bool ignorarDuplicadas) {
  // Goes first because it sets the method, body and columns; an upsert is an insert with a
  // conflict rule in the Prefer header.
  insert(linhas);
  _prefer.prepend(ignorarDuplicadas ? QStringLiteral("resolution=ignore-duplicates")
                                    : QStringLiteral("resolution=merge-duplicates"));
  if (!emConflito.isEmpty()) parametro(QStringLiteral("on_conflict"), emConflito);
  return *this;
}

Consulta& Consulta::update(const QJsonObject& valores) {
  _metodo = Metodo::atualizar;
  _corpo = corpoJson(valores);
  return *this;
}

Consulta& Consulta::delete_() {
  _metodo = Metodo::apagar;
  return *this;
}

// The count comes back in the Content-Range header, which lerResposta reads into `afetadas`.
Consulta& Consulta::contar() {
  if (!_prefer.contains(QStringLiteral("count=exact"))) _prefer << QStringLiteral("count=exact");
  return *this;
}

Consulta& Consulta::tempoLimite(int ms) {
  _limiteMs = ms;
  return *this;
}

PedidoHttp Consulta::pedido(const QByteArray& bearer) const {
  const Contexto& ctx = _cliente->contexto();
  QByteArray consulta;
  // Name and value are encoded here, one at a time, so the `&` and `=` that join them stay the
  // only unencoded ones.
  auto juntar = [&consulta](const QString& nome, const QString& valor) {
    if (!consulta.isEmpty()) consulta += '&';
    consulta += codificar(nome) + '=' + codificar(valor);
  };
  if (_select) juntar(QStringLiteral("select"), *_select);
  for (const auto& [n, v] : _parametros) juntar(n, v);
  if (!_ordem.isEmpty()) juntar(QStringLiteral("order"), _ordem.join(QLatin1Char(',')));
  if (_limite) juntar(QStringLiteral("limit"), QString::number(*_limite));

  const QString caminho = (_metodo == Metodo::rpc ? QStringLiteral("/rest/v1/rpc/") : QStringLiteral("/rest/v1/")) +
                          QString::fromLatin1(QUrl::toPercentEncoding(_recurso));
  QByteArray texto = ctx.urlBase.toUtf8() + caminho.toLatin1();
  if (!consulta.isEmpty()) texto += '?' + consulta;

  // Indexed by the numeric value of Metodo, so the entries must follow the order of that enum.
  static const QByteArray metodos[] = {"GET", "POST", "PATCH", "DELETE", "POST"};
  PedidoHttp p = ctx.pedido(metodos[int(_metodo)], QUrl::fromEncoded(texto, QUrl::StrictMode), bearer);
  p.limiteMs = _limiteMs;
  const bool leitura = _metodo == Metodo::ler;
  if (!leitura) p.definirCabecalho("Content-Type", "application/json");
  // The schema of a read goes in Accept-Profile. Everything else, rpc included, is sent as POST,
  // PATCH or DELETE and names it in Content-Profile.
  if (!_schema.isEmpty())
    p.definirCabecalho(leitura ? QByteArray("Accept-Profile") : QByteArray("Content-Profile"), _schema.toUtf8());
  if (_forma == Forma::umaLinha) p.definirCabecalho("Accept", "application/vnd.pgrst.object+json");
  if (!_prefer.isEmpty()) p.definirCabecalho("Prefer", _prefer.join(QStringLiteral(", ")).toUtf8());
  p.corpo = _metodo == Metodo::rpc && _corpo.isEmpty() ? QByteArray("{}") : _corpo;
  return p;
}

// Not a coroutine itself: it copies the query into executarCopia's parameter, which lives as long
// as that coroutine. A chain built on a temporary can therefore be awaited after the temporary is
// gone.
QCoro::Task<Resposta> Consulta::executar() const { return executarCopia(*this); }

QCoro::Task<Resposta> Consulta::executarCopia(Consulta c) {
  std::optional<QByteArray> token = c._cliente->tokenSemEspera();
  if (!token) token = co_await c._cliente->tokenParaPedido();
  const RespostaHttp r = co_await c._cliente->contexto().transporte->enviar(c.pedido(*token));
  co_return lerResposta(r, c._forma);
}

namespace {
// "0-2/3", "0-2/*", "*/0", "*/*": the rows of the range, or the total when given.
std::optional<qint64> linhasDaFaixa(const QByteArray& faixa) {
  const qsizetype barra = faixa.indexOf('/');
  if (barra < 0) return std::nullopt;
  bool ok = false;
  const qint64 total = faixa.mid(barra + 1).toLongLong(&ok);
  if (ok) return total;
  const QByteArray parte = faixa.left(barra).trimmed();
  if (parte == "*") return 0;
  const qsizetype traco = parte.indexOf('-');
  bool okA = false, okB = false;
  const qint64 a = parte.left(traco).toLongLong(&okA), b = parte.mid(traco + 1).toLongLong(&okB);
  if (traco < 0 || !okA || !okB || b < a) return std::nullopt;
  return b - a + 1;
}
}  // namespace

Resposta lerResposta(const RespostaHttp& r, Consulta::Forma forma) {
  Resposta res;
  res.status = r.status;
  res.afetadas = linhasDaFaixa(r.cabecalho("Content-Range"));
  if (r.status == 0) {
    res.erro = Erro::deRede(r.erroRede);
    return res;
  }
  const bool ok = r.status >= 200 && r.status < 300;
  // An empty body, as with 204, counts as JSON null and not as unreadable; `v` is empty only when
  // there was text that did not parse.
  const std::optional<QJsonValue> v = r.corpo.isEmpty() ? std::optional<QJsonValue>(QJsonValue::Null) : lerJson(r.corpo);
  if (!ok) {
    Erro e;
    e.status = r.status;
    if (v && v->isObject()) {
      const QJsonObject o = v->toObject();
      e.codigo = textoDoValor(o.value(QLatin1String("code")));
      if (o.value(QLatin1String("code")).isNull()) e.codigo.clear();
      e.mensagem = o.value(QLatin1String("message")).toString();
      const QJsonValue d = o.value(QLatin1String("details"));
      // Details may be text or a JSON structure; a structure is kept as compact JSON text.
      e.detalhes = d.isNull() || d.isUndefined() ? QString() : textoDoValor(d);
      e.dica = o.value(QLatin1String("hint")).toString();
    } else {
      // The answer was not a JSON object, so its raw text becomes the message.
      e.mensagem = QString::fromUtf8(r.corpo);
    }
    res.erro = e;
    return res;
  }
  if (!v) {
    res.erro = Erro{Erro::Tipo::resposta, r.status, {}, QStringLiteral("resposta ilegível"), {}, {}, 0};
    return res;
  }
  res.dados = *v;
  // One row is unwrapped, and no rows give null for maybeSingle. Otherwise, as with two rows, the
  // error PostgREST itself reports for single is built here, with status 406 in place of the 2xx
  // received, so callers handle both forms alike.
  if (forma != Consulta::Forma::lista && res.dados.isArray()) {
    const QJsonArray a = res.dados.toArray();
    if (a.size() == 1) {
      res.dados = a.at(0);
    } else if (a.isEmpty() && forma == Consulta::Forma::talvezUmaLinha) {
      res.dados = QJsonValue::Null;
    } else {
      res.dados = QJsonValue::Null;
      res.status = 406;
      res.erro = Erro{Erro::Tipo::recusa,
                      406,
                      QStringLiteral("PGRST116"),
                      QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                      QStringLiteral("Results contain %1 rows, application/vnd.pgrst.object+json requires 1 row").arg(a.size()),
                      {},
                      0};
    }
  }
  return res;
}

}  // namespace supabase
