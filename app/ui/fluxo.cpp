/*
 * Arranges items in wrapping rows. The same routine, dispor, serves measuring and placing:
 * heightForWidth runs it without touching the items and setGeometry runs it with placement on, so
 * the promised height and the real rows come from one calculation. Empty items, such as hidden
 * widgets, take neither space nor a gap.
 */
#include "app/ui/fluxo.h"

#include <QWidget>
#include <cmath>

LayoutFluxo::LayoutFluxo(qreal espacoH, qreal espacoV, QWidget* pai) : QLayout(pai), _h(espacoH), _v(espacoV) {
  setContentsMargins(0, 0, 0, 0);
}

// QLayout leaves the items to its subclass, so they are deleted here; the widgets they wrap belong
// to their parent.
LayoutFluxo::~LayoutFluxo() {
  while (QLayoutItem* i = takeAt(0)) delete i;
}

void LayoutFluxo::addItem(QLayoutItem* item) { _itens.append(item); }

QLayoutItem* LayoutFluxo::takeAt(int i) { return i >= 0 && i < _itens.size() ? _itens.takeAt(i) : nullptr; }

int LayoutFluxo::heightForWidth(int largura) const { return dispor(QRect(0, 0, largura, 0), false); }

QSize LayoutFluxo::sizeHint() const {
  // One line: as wide as every item side by side.
  int w = 0, h = 0;
  for (QLayoutItem* i : _itens) {
    if (i->isEmpty()) continue;
    const QSize s = i->sizeHint();
    w += s.width() + (w > 0 ? int(std::lround(_h)) : 0);
    h = std::max(h, s.height());
  }
  return {w, h};
}

QSize LayoutFluxo::minimumSize() const {
  // Never narrower than its widest item.
  int w = 0, h = 0;
  for (QLayoutItem* i : _itens) {
    if (i->isEmpty()) continue;
    w = std::max(w, i->minimumSize().width());
    h = std::max(h, i->sizeHint().height());
  }
  return {w, h};
}

void LayoutFluxo::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  dispor(r, true);
}

// Items wait in `linha` until their row closes, since centring needs the tallest height: in a row
// 30 high, an item 20 high starts 5 lower.
int LayoutFluxo::dispor(const QRect& r, bool aplicar) const {
  qreal x = r.x(), y = r.y();
  QList<QPair<QLayoutItem*, QSize>> linha;
  int alturaLinha = 0;
  auto fecharLinha = [&] {
    if (aplicar) {
      qreal cx = r.x();
      for (const auto& [item, s] : std::as_const(linha)) {
        item->setGeometry(QRect(int(std::lround(cx)), int(std::lround(y + (alturaLinha - s.height()) / 2.0)), s.width(), s.height()));
        cx += s.width() + _h;
      }
    }
    linha.clear();
  };
  for (QLayoutItem* i : _itens) {
    if (i->isEmpty()) continue;
    QSize s = i->sizeHint();
    s.setWidth(std::min(s.width(), r.width()));
    // The first item of a row never wraps, so one as wide as the layout cannot leave an empty row
    // before it.
    if (!linha.isEmpty() && x + s.width() > r.x() + r.width()) {
      fecharLinha();
      y += alturaLinha + _v;
      x = r.x();
      alturaLinha = 0;
    }
    linha.append({i, s});
    x += s.width() + _h;
    alturaLinha = std::max(alturaLinha, s.height());
  }
  // The last row is still pending when the loop ends.
  fecharLinha();
  return int(std::ceil(y + alturaLinha - r.y()));
}
