/*
 * Checks a value recursively, stopping at the first nested value of an unlisted type, so one bad
 * element rejects the whole tree. Null and invalid values pass before their type is looked at.
 */
#include "engine/codec_padrao.h"

namespace codec {

bool valido(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return true;
  switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
      return true;
    case QMetaType::QVariantList:
      for (const QVariant& e : v.toList())
        if (!valido(e)) return false;
      return true;
    case QMetaType::QVariantMap: {
      const QVariantMap m = v.toMap();
      for (auto it = m.cbegin(); it != m.cend(); ++it)
        if (!valido(it.value())) return false;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace codec
