#pragma once

#include <QByteArray>

// Appends `utf8` (already valid UTF-8) to `r` as a JSON string literal: quotes, backslashes and
// control characters escaped, everything else byte for byte.
void acrescentarTextoJson(QByteArray& r, const QByteArray& utf8);
