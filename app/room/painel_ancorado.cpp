/*
 * Shows a built-on-demand panel in the root overlay and moves it along with its anchor. Opening
 * creates a transparent layer, puts the content in it and installs event filters on the
 * application and on the anchor's ancestors. Those filters feed two things: geometry and
 * visibility events reposition the layer through seguir(), and a press outside calls the owner's
 * close action. That action is expected to come back through definirAberto(false), which removes
 * the filters and deletes the layer.
 */
#include "app/room/painel_ancorado.h"

#include <QApplication>
#include <QMouseEvent>

#include "app/ui/camadas.h"

namespace room {

PainelAncorado::PainelAncorado(QWidget* ancora, Construtor construtor, bool acima, double vao, std::function<void()> fechar)
    : QObject(ancora), _ancora(ancora), _construtor(std::move(construtor)), _acima(acima), _vao(vao),
      _fechar(std::move(fechar)) {}

PainelAncorado::~PainelAncorado() {
  qApp->removeEventFilter(this);
  // The layer is a child of the overlay, not of this object, so it has to be deleted by hand.
  delete _camada.data();
}

void PainelAncorado::definirAberto(bool aberto) {
  if (aberto == _aberto) return;
  _aberto = aberto;
  // Allows the next outside press to ask for closing again.
  _pediuFechar = false;
  if (aberto)
    abrir();
  else
    fechar();
}

void PainelAncorado::abrir() {
  QWidget* overlay = camadas::overlayRaiz();
  qApp->installEventFilter(this);
  // The filters go in before the early return below, and fechar() removes them whether or not a
  // panel was built.
  vigiarAncestrais();
  if (!overlay || !_ancora || !_construtor) return;
  auto* camada = new QWidget(overlay);
  camada->setAttribute(Qt::WA_TranslucentBackground);
  _camada = camada;
  _painel = _construtor(camada);
  if (_painel) {
    _painel->setParent(camada);
    _painel->adjustSize();
    _painel->move(0, 0);
  }
  seguir();
}

void PainelAncorado::fechar() {
  qApp->removeEventFilter(this);
  for (auto& w : _vigiados)
    if (w) w->removeEventFilter(this);
  _vigiados.clear();
  // Deleting the layer also deletes the content inside it, and both QPointers become null by
  // themselves.
  delete _camada.data();
}

void PainelAncorado::vigiarAncestrais() {
  for (QWidget* w = _ancora; w; w = w->parentWidget()) {
    w->installEventFilter(this);
    _vigiados << w;
  }
}

QRectF PainelAncorado::caixa() const {
  QWidget* overlay = camadas::overlayRaiz();
  if (!overlay || !_ancora || !_painel) return {};
  // Example: an anchor with right edge 500 and top 400, a 280 x 200 panel above it and a gap of 8
  // give x = 220, y = 192.
  const QRectF a(overlay->mapFromGlobal(_ancora->mapToGlobal(QPoint(0, 0))), QSizeF(_ancora->size()));
  const QSizeF s = _painel->size();
  if (_acima) return {QPointF(a.right() - s.width(), a.top() - _vao - s.height()), s};
  return {QPointF(a.right() - s.width(), a.bottom() + _vao), s};
}

void PainelAncorado::seguir() {
  if (!_camada) return;
  const bool visivel = _ancora && _ancora->isVisible() && _painel;
  if (!visivel) {
    // Only hidden, not destroyed: a later Show event brings it back through this same method.
    _camada->hide();
    return;
  }
  const QRectF c = caixa();
  _camada->setGeometry(QRect(QPoint(int(std::round(c.x())), int(std::round(c.y()))), _painel->size()));
  camadas::mostrar(_camada);
}

bool PainelAncorado::eventFilter(QObject* o, QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress: {
      // The filter sees a press once per receiver it propagates to: close once.
      if (!_aberto || _pediuFechar) break;
      const QPoint g = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
      const auto dentro = [&](QWidget* x) { return x && x->isVisible() && QRect(x->mapToGlobal(QPoint(0, 0)), x->size()).contains(g); };
      if (dentro(_ancora) || dentro(_camada)) break;
      _pediuFechar = true;
      if (_fechar) {
        // The action runs from a copy because it may destroy this object, and _fechar with it.
        auto f = _fechar;
        f();
      }
      break;
    }
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      // seguir() moves and shows the layer itself; reacting to the layer's own events would call
      // it again from within.
      if (_aberto && o != _camada) seguir();
      break;
    default: break;
  }
  // Nothing is consumed, so an outside press still reaches the widget under it.
  return false;
}

}  // namespace room
