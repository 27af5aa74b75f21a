/*
 * Converts colours between hex text, hue-based values and QColor, and blends two of them. The
 * functions keep no state between calls apart from one compiled pattern, and out-of-range input is
 * clamped, wrapped or replaced by a fallback.
 */
#include "app/ui/cores.h"

#include <QRegularExpression>
#include <cmath>

#include "app/ui/paleta.h"

namespace cores {

QColor corDeHex(const QString& texto, std::optional<QColor> reserva) {
  static const QRegularExpression forma(QRegularExpression::anchoredPattern(QStringLiteral("#[0-9a-fA-F]{3,8}")));
  const QString t = texto.trimmed();
  if (!forma.match(t).hasMatch()) return reserva.value_or(T::roxo());
  QString d = t.mid(1);
  if (d.size() == 3) {
    d = QString(d[0]) + d[0] + d[1] + d[1] + d[2] + d[2];
  }
  // QColor::fromRgba reads alpha from the top byte, so six digits get an opaque FF in front and
  // the trailing alpha of eight moves there: "11223380" becomes "80112233".
  if (d.size() == 6) d.prepend(QStringLiteral("FF"));
  else if (d.size() == 8) d = d.right(2) + d.left(6);
  // Four, five or seven digits are read as they stand: the high bytes are then missing.
  const quint32 v = d.toUInt(nullptr, 16);
  return QColor::fromRgba(v);
}

QString hexDeCor(const QColor& cor) {
  auto h = [](qreal f) { return QStringLiteral("%1").arg(int(std::lround(f * 255)), 2, 16, QLatin1Char('0')); };
  return (QStringLiteral("#") + h(cor.redF()) + h(cor.greenF()) + h(cor.blueF())).toUpper();
}

QColor hsl(qreal matiz, qreal saturacao, qreal luminosidade) {
  qreal h = std::fmod(matiz, 360.0);
  // fmod keeps the sign, so -30 arrives here as -30 and becomes 330.
  if (h < 0) h += 360;
  const qreal s = std::clamp(saturacao, 0.0, 1.0), l = std::clamp(luminosidade, 0.0, 1.0);
  // For hue 210, saturation 1 and lightness 0.5, c = 1, x = 0.5 and m = 0, which gives green 0.5
  // and blue 1.
  const qreal c = (1 - std::abs(2 * l - 1)) * s;
  const qreal x = c * (1 - std::abs(std::fmod(h / 60, 2.0) - 1));
  const qreal m = l - c / 2;
  qreal r = 0, g = 0, b = 0;
  if (h < 60) r = c, g = x;
  else if (h < 120) r = x, g = c;
  else if (h < 180) g = c, b = x;
  else if (h < 240) g = x, b = c;
  else if (h < 300) r = x, b = c;
  else r = c, b = x;
  return QColor::fromRgbF(r + m, g + m, b + m);
}

QColor misturar(const QColor& a, const QColor& b, qreal t) {
  if (t <= 0) return a;
  if (t >= 1) return b;
  auto l = [t](qreal x, qreal y) { return x + (y - x) * t; };
  return QColor::fromRgbF(l(a.redF(), b.redF()), l(a.greenF(), b.greenF()), l(a.blueF(), b.blueF()),
                          l(a.alphaF(), b.alphaF()));
}

}  // namespace cores
