/*
 * Maps a status word to a palette colour and paints it as an opaque dot, with or without a ring.
 * The widget keeps only the word, its size flags and an optional background; colours are looked up
 * at each paint, so a palette change needs just a repaint.
 */
#include "app/ui/ponto_status.h"

#include <QPainter>
#include <QtMath>

#include "app/foundation/perfis.h"
#include "app/ui/paleta.h"

QColor corStatus(const QString& status) {
  if (status == QLatin1String("online")) return T::acento();
  if (status == QLatin1String("ausente")) return T::statusAusente();
  if (status == QLatin1String("ocupado")) return T::statusOcupado();
  return T::statusOffline();
}

QColor corStatusSobre(const QString& status, const QColor& fundo) {
  const QColor c = corStatus(status);
  // Offline has alpha 0.4 in the default palette, so over card its red is 231 × 0.4 + 27 × 0.6,
  // about 109. The alpha of fundo itself is ignored.
  const qreal a = c.alphaF();
  if (a >= 1) return c;
  auto m = [a](qreal x, qreal y) { return x * a + y * (1 - a); };
  return QColor::fromRgbF(m(c.redF(), fundo.redF()), m(c.greenF(), fundo.greenF()), m(c.blueF(), fundo.blueF()));
}

namespace pontos {
void pintar(QPainter& p, const QRectF& caixa, const QString& status, const QColor& fundo, qreal anel) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  if (anel > 0) {
    p.setBrush(fundo);
    p.drawEllipse(caixa);
  }
  p.setBrush(corStatusSobre(status, fundo));
  // The inset leaves the first disc visible as the ring; with anel 0 this disc fills the box.
  p.drawEllipse(caixa.adjusted(anel, anel, -anel, -anel));
  p.restore();
}
}  // namespace pontos

PontoStatus::PontoStatus(QString status, bool grande, std::optional<QColor> fundo, bool simples, QWidget* pai)
    : QWidget(pai), _grande(grande), _simples(simples), _fundo(fundo) {
  // diametro() reads _grande and _simples, so both must be initialised before this.
  const int d = qCeil(diametro());
  setFixedSize(d, d);
  definirStatus(status);
}

void PontoStatus::definirStatus(const QString& status) {
  _status = status;
  // Qt would read a tooltip that looks like markup as rich text; the labels are fixed words.
  setToolTip(_simples ? QString() : dados::rotuloStatus(status).toHtmlEscaped());
  setAccessibleName(dados::rotuloStatus(status));
  update();
}

QSize PontoStatus::sizeHint() const { return size(); }

void PontoStatus::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor fundo = _fundo.value_or(T::card());
  // The visible disc is the diameter less two rings: 22 − 10 = 12 when large, 13 − 6 = 7 when
  // small, and the full 10 when simple.
  pontos::pintar(p, QRectF(0, 0, diametro(), diametro()), _status, fundo, _simples ? 0 : (_grande ? 5 : 3));
}
