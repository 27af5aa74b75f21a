#pragma once
// Colour helpers for colours that come from data (community colours, profile choices).
#include <QColor>
#include <QString>
#include <optional>

namespace cores {
// "#RGB", "#RRGGBB" or "#RRGGBBAA" (alpha last, as the site writes it); anything else gives
// the fallback, or T::roxo without one.
QColor corDeHex(const QString& texto, std::optional<QColor> reserva = std::nullopt);
// "#RRGGBB" in upper case; alpha is dropped.
QString hexDeCor(const QColor& cor);
// Opaque colour from hue in degrees (any value) and saturation/lightness fractions.
QColor hsl(qreal matiz, qreal saturacao, qreal luminosidade);
// a at t = 0, b at t = 1, every channel and alpha in between (transitions mix at paint time).
QColor misturar(const QColor& a, const QColor& b, qreal t);
}  // namespace cores
