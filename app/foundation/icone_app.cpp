/*
 * Renders the SVG mark at the requested pixel size, keeps each size in a cache, and assembles the
 * icon from five of them.
 */
#include "app/foundation/icone_app.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace iconeApp {

namespace {
// A rounded speech mark with a sound wave, on a transparent ground.
constexpr char kLogo[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">
<path d="M32 6C17 6 6 16.5 6 29.5c0 7 3.2 13.2 8.4 17.5L12 58l12.2-6.4c2.5.6 5.1.9 7.8.9 15 0 26-10.5 26-23S47 6 32 6z" fill="#3ecf8e"/>
<path d="M22 30v0M27 23v14M32 18v24M37 23v14M42 30v0" stroke="#141a16" stroke-width="4" stroke-linecap="round" fill="none"/>
</svg>)";
}  // namespace

QPixmap logo(int lado, qreal escala) {
  static QHash<int, QPixmap> cache;
  // The cache is keyed by real pixels: side 16 at scale 1.5 gives 24.
  const int px = qMax(1, qRound(lado * escala));
  auto it = cache.find(px);
  if (it == cache.end()) {
    QPixmap p(px, px);
    p.fill(Qt::transparent);
    QSvgRenderer r{QByteArray(kLogo)};
    QPainter pintor(&p);
    r.render(&pintor);
    it = cache.insert(px, p);
  }
  // The ratio is set on a copy, because 32 px serves both side 32 at scale 1 and side 16 at scale
  // 2.
  QPixmap p = it.value();
  p.setDevicePixelRatio(escala);
  return p;
}

QIcon icone() {
  QIcon i;
  for (int lado : {16, 22, 32, 48, 64}) i.addPixmap(logo(lado));
  return i;
}

}  // namespace iconeApp
