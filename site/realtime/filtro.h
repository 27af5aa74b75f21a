#pragma once
// The row filter of a postgres_changes binding ("coluna=op.valor", op one of eq neq lt lte gt
// gte in), applied to the new row of an insert or update and to the old row of a delete.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace realtime {

struct Filtro {
  enum class Op { eq, neq, lt, lte, gt, gte, in };
  QString coluna;  // empty: every row
  Op op = Op::eq;
  QStringList valores;  // one, or the list of `in`

  // Parses the client's text; nullopt with *erro in the hosted service's wording.
  static std::optional<Filtro> ler(const QString& texto, QString* erro);
  bool casa(const QJsonObject& linha) const;
  // The same, for the column's value already read (valor()): many bindings filter one row.
  bool casaValor(const std::optional<QString>& v) const;
  // A column of the row as the filter compares it (nullopt: null or absent).
  static std::optional<QString> valor(const QJsonObject& linha, const QString& coluna);
};

}  // namespace realtime
