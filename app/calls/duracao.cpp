#include "app/calls/duracao.h"

#include <algorithm>
#include <cmath>

QString duracaoEmTexto(double segundos) {
  // Bounded before the conversion: a double past qint64's range does not convert.
  const qint64 total = std::isfinite(segundos) && segundos > 0 ? qint64(std::min(std::floor(segundos), 1e12)) : 0;
  const qint64 h = total / 3600, m = (total % 3600) / 60, s = total % 60;
  const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
  if (h == 0) return QStringLiteral("%1:%2").arg(m).arg(ss);
  return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(ss);
}
