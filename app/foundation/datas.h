#pragma once
// The one reader of the backend's times: ISO-8601 with any number of fraction digits (the
// database writes microseconds), "Z", "+hh:mm" / "+hhmm", or no zone at all, which the backend
// means as UTC.
#include <QDateTime>
#include <QString>
#include <optional>

namespace datas {
// The instant in UTC, or none when the text is not of that form.
std::optional<QDateTime> instante(const QString& texto);
}  // namespace datas
