#pragma once
// A result's rows as the JSON that PostgreSQL's json_agg would make of them, built here from
// their text: json_agg costs the database ~3 µs a row (a page of 50 messages 0.14 ms, more
// than the query), this a small fraction of that. Only types whose JSON form follows from
// their text are taken; anything else answers nullopt and the caller lets PostgreSQL build it.
#include <QByteArray>
#include <QString>
#include <optional>

#include "site/banco/conexao.h"

namespace rest::json_linhas {

// Whether a column of this catalogue type (format_type) is one taken here.
bool tipoAceito(const QString& formato);

// The rows as a JSON array, or (`umObjeto`) the first row as an object ("null" when none).
std::optional<QByteArray> montar(const banco::Resultado& r, bool umObjeto);

}  // namespace rest::json_linhas
