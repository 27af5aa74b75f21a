#include "app/raiz/telas_provisorias.h"

#include <QPainter>

TelaCarregando::TelaCarregando(QWidget* pai) : QWidget(pai) { setObjectName(QStringLiteral("TelaCarregando")); }

void TelaCarregando::showEvent(QShowEvent*) {
  if (!_timer) _timer = startTimer(16);
}
void TelaCarregando::hideEvent(QHideEvent*) {
  if (_timer) killTimer(_timer);
  _timer = 0;
}
void TelaCarregando::timerEvent(QTimerEvent*) {
  _angulo = (_angulo + 8) % 360;
  // Only the spinner: a full repaint would refill the whole window behind it at 60 Hz.
  update(QRect(width() / 2 - 12, height() / 2 - 12, 24, 24));
}

void TelaCarregando::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen caneta(palette().color(QPalette::Highlight), 2);
  caneta.setCapStyle(Qt::RoundCap);
  p.setPen(caneta);
  const QRectF r(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20);  // 22 x 22 with the stroke
  p.drawArc(r, -_angulo * 16, 270 * 16);
}
