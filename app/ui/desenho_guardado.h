#pragma once
// Pictures of static decorations (rounded boxes, borders, rings, shadows): painted once, copied
// on later repaints. Antialiased rounded shapes cost far more to rasterise than to copy.
#include <QColor>
#include <QHashFunctions>
#include <QPointF>
#include <QRectF>
#include <array>
#include <functional>

class QPainter;

// Everything that shapes a picture besides where it lands: sizes, radii, colours.
class ChaveDesenho {
 public:
  explicit ChaveDesenho(quint64 tipo) { _v[0] = tipo; }
  ChaveDesenho& operator<<(qreal v);
  ChaveDesenho& operator<<(const QColor& c);
  ChaveDesenho& operator<<(QPointF p) { return *this << p.x() << p.y(); }
  ChaveDesenho& operator<<(QSizeF s) { return *this << s.width() << s.height(); }
  bool operator==(const ChaveDesenho& o) const { return _n == o._n && _v == o._v; }
  // More words than a key holds: such a picture is never cached.
  bool transbordou() const { return _transbordou; }
  friend size_t qHash(const ChaveDesenho& c, size_t semente = 0) noexcept {
    return qHashBits(c._v.data(), sizeof(quint64) * size_t(c._n), semente);
  }

 private:
  std::array<quint64, 24> _v{};
  int _n = 1;
  bool _transbordou = false;
};

namespace desenhos {
// Draws what `desenhar` paints inside `limites` (painter coordinates); `desenhar` draws relative to
// limites.topLeft() and is fully determined by `chave`. When the painter allows an exact copy
// (translation and uniform scale, source-over) and the picture is small, it is painted once
// into a picture keyed by `chave`, the device scale, the opacity, the render hints and the
// sub-pixel offset of `limites`, and copied from then on; otherwise `desenhar` paints directly.
void pintar(QPainter& p, const QRectF& limites, const ChaveDesenho& chave, const std::function<void(QPainter&)>& desenhar);
// Drops every picture; also done on every palette change.
void esvaziar();
// Pictures held now.
int guardados();
}  // namespace desenhos
