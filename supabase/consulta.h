#pragma once
// PostgREST requests (/rest/v1). A `Consulta` is a value: build it with the chained calls, then
// `executar()`. Method names follow PostgREST's own vocabulary (select, eq, in, order...).
//
// Every value is percent-encoded (also "+", which PostgREST reads as a space). Values inside
// `in.(…)` and `or=(…)` are always double-quoted with `"` and `\` escaped, so outside text can
// never add conditions; `ilike` patterns are made with `padraoLiteral`, which escapes the
// pattern characters.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "supabase/erro.h"
#include "supabase/transporte.h"

namespace supabase {

class Cliente;

struct Resposta {
  int status = 0;
  QJsonValue dados;  // array for lists, object for single rows, null for no row or no body
  std::optional<Erro> erro;
  // Rows a write touched, from Content-Range, when the server says.
  std::optional<qint64> afetadas;

  bool ok() const { return !erro; }
  QJsonArray linhas() const { return dados.toArray(); }
  QJsonObject linha() const { return dados.toObject(); }
};

// The text of a value in a filter: strings as they are, numbers and truth values in JSON form.
QString textoDoValor(const QJsonValue& valor);
// A value quoted for a list or a disjunction: "…" with `"` and `\` escaped.
QString citado(const QJsonValue& valor);
// A case-insensitive pattern that matches `texto` only: `\`, `%`, `_` and `*` escaped.
QString padraoLiteral(const QString& texto);
// Percent-encoding of a query name or value (unreserved characters and ",()*:" stay as they are).
QByteArray codificar(const QString& texto);

// Conditions for `or_`, each "col.op.value" with the value quoted.
namespace condicao {
QString eq(const QString& coluna, const QJsonValue& valor);
QString neq(const QString& coluna, const QJsonValue& valor);
QString ilike(const QString& coluna, const QString& padrao);
QString isNull(const QString& coluna);
QString in(const QString& coluna, const QJsonArray& valores);
QString e(const QStringList& condicoes);  // and(…)
}  // namespace condicao

class Consulta {
 public:
  enum class Metodo { ler, inserir, atualizar, apagar, rpc };
  enum class Forma { lista, umaLinha, talvezUmaLinha };

  Consulta(Cliente* cliente, QString recurso, Metodo metodo = Metodo::ler);

  Consulta& schema(const QString& nome);
  Consulta& select(const QString& colunas);

  Consulta& eq(const QString& coluna, const QJsonValue& valor) { return filtro(coluna, QStringLiteral("eq."), valor); }
  Consulta& neq(const QString& coluna, const QJsonValue& valor) { return filtro(coluna, QStringLiteral("neq."), valor); }
  Consulta& gt(const QString& coluna, const QJsonValue& valor) { return filtro(coluna, QStringLiteral("gt."), valor); }
  Consulta& gte(const QString& coluna, const QJsonValue& valor) { return filtro(coluna, QStringLiteral("gte."), valor); }
  Consulta& lt(const QString& coluna, const QJsonValue& valor) { return filtro(coluna, QStringLiteral("lt."), valor); }
  Consulta& lte(const QString& coluna, const QJsonValue& valor) { return filtro(coluna, QStringLiteral("lte."), valor); }
  // `padrao` is a PostgREST pattern ("*" any text); build it from outside text with padraoLiteral.
  Consulta& ilike(const QString& coluna, const QString& padrao) { return filtro(coluna, QStringLiteral("ilike."), padrao); }
  Consulta& isNull(const QString& coluna) { return parametro(coluna, QStringLiteral("is.null")); }
  Consulta& notNull(const QString& coluna) { return parametro(coluna, QStringLiteral("not.is.null")); }
  Consulta& in(const QString& coluna, const QJsonArray& valores);
  Consulta& in(const QString& coluna, const QStringList& valores);
  Consulta& or_(const QStringList& condicoes);

  // Appends an order key: "col.asc|desc.nullslast".
  Consulta& order(const QString& coluna, bool ascendente = false, bool nulosPorUltimo = true);
  Consulta& limit(int n);

  Consulta& single();       // exactly one row, else an error
  Consulta& maybeSingle();  // at most one row: null for none, an error for several

  Consulta& insert(const QJsonValue& linhas);
  // Insert or merge on the given unique columns (the primary key when empty).
  Consulta& upsert(const QJsonValue& linhas, const QString& emConflito = {}, bool ignorarDuplicadas = false);
  Consulta& update(const QJsonObject& valores);
  Consulta& delete_();
  Consulta& tempoLimite(int ms);
  // Asks the server to count the rows (Prefer: count=exact), e.g. to tell a write that touched none.
  Consulta& contar();

  // The request as it will be sent with `bearer` as token.
  PedidoHttp pedido(const QByteArray& bearer) const;
  QCoro::Task<Resposta> executar() const;

 private:
  friend class Cliente;
  Consulta& filtro(const QString& coluna, const QString& operador, const QJsonValue& valor) {
    return parametro(coluna, operador + textoDoValor(valor));
  }
  Consulta& parametro(const QString& nome, const QString& valor);
  static QCoro::Task<Resposta> executarCopia(Consulta c);

  Cliente* _cliente;
  QString _recurso;
  Metodo _metodo;
  Forma _forma = Forma::lista;
  QString _schema;
  std::optional<QString> _select;
  QList<QPair<QString, QString>> _parametros;
  QStringList _ordem;
  std::optional<int> _limite;
  QStringList _prefer;
  QByteArray _corpo;
  int _limiteMs = 0;
};

// Reads a PostgREST answer into a `Resposta` of the given form.
Resposta lerResposta(const RespostaHttp& r, Consulta::Forma forma);

}  // namespace supabase
