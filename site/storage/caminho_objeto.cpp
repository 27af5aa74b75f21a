/*
 * Splits an object name at its slashes, drops empty segments, checks the others and joins them
 * again.
 */
#include "site/storage/caminho_objeto.h"

#include <QStringList>
#include <QStringDecoder>

namespace storage {

std::optional<QString> normalizarNome(const QByteArray& bruto) {
  if (bruto.size() > 1024) return std::nullopt;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString nome = utf8.decode(bruto);
  if (utf8.hasError()) return std::nullopt;
  QStringList partes;
  // "/a//b.png/" becomes "a/b.png", but "a/../b" is refused rather than resolved, as the result
  // would name another object.
  for (const QString& s : nome.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (s == QStringLiteral(".") || s == QStringLiteral("..")) return std::nullopt;
    for (QChar c : s)
      if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\')) return std::nullopt;
    partes << s;
  }
  if (partes.isEmpty()) return std::nullopt;
  return partes.join(QLatin1Char('/'));
}

}  // namespace storage
