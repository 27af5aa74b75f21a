#pragma once
// Where a card beside an anchor goes: 12 px right of it, its top clamped 8 px inside the
// window (a card taller than the window sits at 8).
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <algorithm>

namespace shell {

inline QPointF aoLado(const QRectF& ancora, const QSizeF& cartao, const QSizeF& janela) {
  const qreal maximo = std::max<qreal>(8, janela.height() - cartao.height() - 8);
  return {ancora.right() + 12, std::clamp<qreal>(ancora.top(), 8, maximo)};
}

}  // namespace shell
