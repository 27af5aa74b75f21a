/*
 * Walks the bytes once and appends their escaped form between quotes, leaving what `r` already
 * held in place.
 */
#include "site/texto_json.h"

#include <cstdio>

void acrescentarTextoJson(QByteArray& r, const QByteArray& utf8) {
  r += '"';
  for (const char ch : utf8) {
    switch (ch) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\b': r += "\\b"; break;
      case '\f': r += "\\f"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      default:
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
        // characters without the cast.
        if (uchar(ch) < 0x20) {
          char e[8];
          std::snprintf(e, sizeof e, "\\u%04x", uchar(ch));
          r += e;
        } else {
          r += ch;
        }
    }
  }
  r += '"';
}
