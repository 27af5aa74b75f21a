/*
 * Renders the logo from its SVG resource and keeps the pixmaps in a process-wide cache, so
 * repeated requests skip the rendering.
 */
#include "app/screens/entrada/arte_entrada.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace entrada {

QPixmap logo(QSize tamanho, qreal escala) {
  // Rendered once per size and scale: the entry frame repaints it on every step change.
  static QHash<QString, QPixmap> cache;
  const QString chave = QStringLiteral("%1x%2@%3").arg(tamanho.width()).arg(tamanho.height()).arg(escala);
  if (auto it = cache.constFind(chave); it != cache.cend()) return *it;
  QSvgRenderer svg(QString::fromLatin1(kArquivoLogo));
  // The buffer is in device pixels: 120×40 at scale 1.5 gives 180×60. Setting the ratio lets the
  // drawing below stay in logical ones.
  QPixmap px((QSizeF(tamanho) * escala).toSize());
  px.setDevicePixelRatio(escala);
  px.fill(Qt::transparent);
  if (svg.isValid()) {
    QSizeF s = svg.defaultSize();
    s.scale(QSizeF(tamanho), Qt::KeepAspectRatio);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(QPointF((tamanho.width() - s.width()) / 2, (tamanho.height() - s.height()) / 2), s));
  }
  cache.insert(chave, px);
  return px;
}

}  // namespace entrada
