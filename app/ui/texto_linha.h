#pragma once
// One line of outside text painted as plain text, cut with an ellipsis to its box.
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QString>

inline void pintarLinha(QPainter& p, const QRectF& caixa, const QString& texto, const QFont& fonte, const QColor& cor,
                        Qt::Alignment alinhamento = Qt::AlignLeft | Qt::AlignVCenter) {
  if (caixa.width() <= 0) return;
  // Line breaks from outside never make a second line here.
  QString t = texto;
  t.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  const QFontMetricsF m(fonte);
  p.setFont(fonte);
  p.setPen(cor);
  p.drawText(caixa, int(alinhamento) | Qt::TextSingleLine, m.elidedText(t, Qt::ElideRight, caixa.width()));
}
