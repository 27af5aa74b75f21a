/*
 * A widget drawn as a single antialiased rounded rectangle, asking two plain functions for its
 * colours whenever it paints.
 */
#include "app/ui/caixa_pintada.h"

#include <QPainter>

CaixaPintada::CaixaPintada(Cor borda, Cor fundo, qreal raio, QWidget* pai)
    : QWidget(pai), _borda(borda), _fundo(fundo), _raio(raio) {}

void CaixaPintada::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(_borda(), 1));
  p.setBrush(_fundo());
  // The half-pixel inset keeps the 1 px pen inside the widget and on whole pixels.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _raio, _raio);
}
