#pragma once
// The JSON text a write sends for a value: compact, the one encoder of every request body, so
// callers that must stay under a byte limit measure exactly what goes out.
#include <QByteArray>
#include <QJsonValue>

namespace supabase {
// An array or an object (anything else encodes as an empty object).
QByteArray corpoJson(const QJsonValue& valor);
}  // namespace supabase
