/*
 * Turns one timestamp string into a UTC instant. An anchored pattern splits it into date, time,
 * fraction and zone, and a part out of range gives none.
 */
#include "app/foundation/datas.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace datas {

std::optional<QDateTime> instante(const QString& texto) {
  static const QRegularExpression forma(QStringLiteral(
      R"(^(\d{4}-\d\d-\d\d)[T ](\d\d:\d\d(?::\d\d)?)(?:\.(\d{1,9}))?(Z|z|[+-]\d\d(?::?\d\d)?)?$)"));
  const QRegularExpressionMatch m = forma.match(texto.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  const QDate dia = QDate::fromString(m.captured(1), Qt::ISODate);
  QTime hora = QTime::fromString(m.captured(2), m.captured(2).size() == 5 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
  if (!dia.isValid() || !hora.isValid()) return std::nullopt;
  // Padding before cutting keeps the scale: "5" becomes "5000" and then 500 ms, "123456" becomes
  // 123, and no fraction gives 0.
  hora = hora.addMSecs((m.captured(3) + QStringLiteral("000")).left(3).toInt());
  int deslocamento = 0;
  const QString zona = m.captured(4);
  // "Z" and a missing zone keep offset 0; "-03:30" gives -12600 seconds.
  if (zona.size() > 1) {
    const QString digitos = QString(zona.mid(1)).remove(QLatin1Char(':'));
    const int h = digitos.left(2).toInt(), min = digitos.size() > 2 ? digitos.mid(2, 2).toInt() : 0;
    if (h > 23 || min > 59) return std::nullopt;
    deslocamento = (h * 3600 + min * 60) * (zona.startsWith(QLatin1Char('-')) ? -1 : 1);
  }
  QDateTime d(dia, hora, QTimeZone(deslocamento));
  if (!d.isValid()) return std::nullopt;
  return d.toUTC();
}

}  // namespace datas
