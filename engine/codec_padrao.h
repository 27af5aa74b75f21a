#pragma once
// The value types a method-channel call may carry: null, bool, int (32-bit), qlonglong (64-bit),
// double, QString, QVariantList and QVariantMap, nested freely.
#include <QVariant>

namespace codec {
// True when `v` and everything nested in it are of the standard codec's types.
bool valido(const QVariant& v);
}
