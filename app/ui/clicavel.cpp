/*
 * Turns mouse, keyboard, focus and hide events into one EstadoClique that subclasses paint.
 * Handlers change a copy of _estado and hand it to mudar(), which stores it and, if it differs,
 * calls estadoAlterado(), repaints and emits estadoMudou. A left press released inside the box, or
 * Enter or Space on a focused element, ends in tocar(). An application-wide filter records whether
 * a key or the mouse was used last, and the focus mark appears only in keyboard mode.
 */
#include "app/ui/clicavel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include "app/ui/acessibilidade.h"

namespace {
class FiltroModo : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress: modoTeclado().definir(true); break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: modoTeclado().definir(false); break;
      default: break;
    }
    // Only observes: each event goes on to its target.
    return false;
  }
};

void instalarFiltroModo() {
  static bool feito = false;
  // Without an application nothing is marked as done, so a later element can still install the
  // filter.
  if (feito || !qApp) return;
  feito = true;
  qApp->installEventFilter(new FiltroModo(qApp));
}
}  // namespace

Observavel<bool>& modoTeclado() {
  static Observavel<bool> m(false);
  return m;
}

// Starts at w itself and climbs through its parents to the nearest Clicavel; null when there is
// none.
Clicavel* EscopoHover::de(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* c = qobject_cast<Clicavel*>(const_cast<QWidget*>(w))) return c;
  return nullptr;
}

Clicavel::Clicavel(QWidget* pai) : QWidget(pai) {
  instalarFiltroModo();
  acessibilidade::instalar();
  setAttribute(Qt::WA_Hover, false);
  // The focus mark depends on the mode too, so it must be worked out again when the mode changes
  // while the focus stays put.
  modoTeclado().ouvir(this, [this](bool) { atualizarFoco(); });
  atualizarCursor();
  setFocusPolicy(Qt::NoFocus);
}

void Clicavel::definirOnTap(std::function<void()> f) {
  _onTap = std::move(f);
  // Losing the action during a press drops the press, so the coming release does nothing.
  if (!ativo() && _estado.pressionado) {
    EstadoClique e = _estado;
    e.pressionado = false;
    mudar(e);
  }
  atualizarCursor();
}

void Clicavel::definirAoClicarDireito(std::function<void(QPointF, QPointF)> f) { _aoClicarDireito = std::move(f); }

void Clicavel::definirHabilitado(bool h) {
  if (h == _estado.habilitado) return;
  EstadoClique e = _estado;
  e.habilitado = h;
  if (!h) e.pressionado = false;
  mudar(e);
  atualizarCursor();
}

void Clicavel::definirAberto(bool a) {
  if (a == _aberto) return;
  _aberto = a;
  update();
  Q_EMIT abertoMudou(a);
}

void Clicavel::definirCursor(std::optional<Qt::CursorShape> c) {
  _cursor = c;
  atualizarCursor();
}

void Clicavel::definirTooltip(const QString& texto) {
  _tooltip = texto;
  // Qt shows a tooltip as rich text when it looks like HTML; escape it so names stay names.
  setToolTip(texto.isEmpty() ? QString()
                             : QStringLiteral("<p style='white-space:pre'>") + texto.toHtmlEscaped() +
                                   QStringLiteral("</p>"));
}

void Clicavel::definirFocavel(bool f) {
  _focavel = f;
  atualizarCursor();
}

void Clicavel::definirAoHover(std::function<void(bool)> f) { _aoHover = std::move(f); }

void Clicavel::cancelarPressao() {
  if (!_estado.pressionado) return;
  EstadoClique e = _estado;
  e.pressionado = false;
  mudar(e);
}

// hoverAvisado is set only when hover really changed, and carries the new value. The state is
// stored before anyone is told, so callbacks that read it see the new one.
void Clicavel::mudar(EstadoClique novo, std::optional<bool> hoverAvisado) {
  const bool mudouEstado = !(novo == _estado);
  _estado = novo;
  _notificador.definir(_estado.hover || _estado.foco);
  if (mudouEstado) {
    estadoAlterado(_estado);
    update();
    Q_EMIT estadoMudou(_estado);
  }
  if (hoverAvisado && _aoHover) {
    auto f = _aoHover;  // the handler may replace itself
    f(*hoverAvisado);
  }
}

void Clicavel::atualizarCursor() {
  // A cursor set by the caller wins. Otherwise it is a hand when active, the inherited one when
  // enabled but inactive, and the forbidden sign when disabled.
  if (_cursor) setCursor(*_cursor);
  else if (ativo()) setCursor(Qt::PointingHandCursor);
  else if (_estado.habilitado) unsetCursor();
  else setCursor(Qt::ForbiddenCursor);
  if (_focavel && ativo()) {
    setFocusPolicy(Qt::TabFocus);
  } else {
    setFocusPolicy(Qt::NoFocus);
    // Changing the policy does not take away a focus already held, so it is cleared here.
    if (hasFocus()) clearFocus();
  }
}

void Clicavel::atualizarFoco() {
  EstadoClique e = _estado;
  e.foco = _focavel && hasFocus() && _focoPorTeclado && modoTeclado().valor();
  mudar(e);
}

void Clicavel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  pintar(p, _estado);
}

void Clicavel::enterEvent(QEnterEvent*) {
  if (_estado.hover) return;
  EstadoClique e = _estado;
  e.hover = true;
  mudar(e, true);
}

// Shared by the real leave event and by a drag out of the box. The leave event that follows such a
// drag finds both flags off and returns, so the hover handler is not told twice.
void Clicavel::sair() {
  if (!_estado.hover && !_estado.pressionado) return;
  EstadoClique e = _estado;
  const bool avisar = e.hover;
  e.hover = false;
  e.pressionado = false;
  mudar(e, avisar ? std::optional(false) : std::nullopt);
}

void Clicavel::leaveEvent(QEvent*) { sair(); }

void Clicavel::mousePressEvent(QMouseEvent* ev) {
  if (ev->button() == Qt::RightButton) {
    if (_aoClicarDireito) {
      auto f = _aoClicarDireito;
      f(ev->globalPosition(), ev->position());
    }
    ev->accept();
    return;
  }
  if (ev->button() != Qt::LeftButton || !ativo()) {
    ev->ignore();
    return;
  }
  EstadoClique e = _estado;
  e.pressionado = true;
  // A press can arrive without an enter event before it, so it sets hover as well and reports it
  // only if it was off.
  e.hover = true;
  mudar(e, _estado.hover ? std::nullopt : std::optional(true));
  ev->accept();
}

void Clicavel::mouseMoveEvent(QMouseEvent* ev) {
  // Qt keeps the implicit grab while a button is held and reports the leave only after the
  // release, so leaving the box during a press is detected here.
  if ((ev->buttons() & Qt::LeftButton) && ativo()) {
    const bool dentro = rect().contains(ev->position().toPoint());
    // This also cancels the click: moving back in before the release does not restore the press.
    if (!dentro && (_estado.hover || _estado.pressionado)) sair();
  }
  QWidget::mouseMoveEvent(ev);
}

void Clicavel::mouseReleaseEvent(QMouseEvent* ev) {
  if (ev->button() != Qt::LeftButton || !_estado.pressionado) {
    QWidget::mouseReleaseEvent(ev);
    return;
  }
  const bool dentro = rect().contains(ev->position().toPoint());
  EstadoClique e = _estado;
  e.pressionado = false;
  mudar(e);
  // Comes last because the action may delete this element; nothing here may touch it afterwards.
  if (dentro) tocar();
}

void Clicavel::tocar() {
  if (!ativo()) return;
  auto f = _onTap;  // the action may close (and delete) this element
  f();
}

// The keyboard's way to the right-click handler: the centre of the element stands in for the mouse
// position, global first and then local.
void Clicavel::abrirMenuDeContexto() {
  if (!_aoClicarDireito) return;
  auto f = _aoClicarDireito;
  const QPointF meio(width() / 2.0, height() / 2.0);
  f(mapToGlobal(meio), meio);
}

void Clicavel::keyPressEvent(QKeyEvent* ev) {
  const int k = ev->key();
  if (_aoClicarDireito && (k == Qt::Key_Menu || (k == Qt::Key_F10 && ev->modifiers() == Qt::ShiftModifier))) {
    abrirMenuDeContexto();
    ev->accept();
    return;
  }
  if (_focavel && ativo() && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space)) {
    // Repeats from a held key are accepted but ignored, so holding Enter runs the action once.
    if (!ev->isAutoRepeat()) tocar();
    ev->accept();
    return;
  }
  QWidget::keyPressEvent(ev);
}

void Clicavel::focusInEvent(QFocusEvent* ev) {
  // Tab and focus set from code both count as keyboard here; atualizarFoco() still asks for
  // keyboard mode before showing the mark.
  _focoPorTeclado = ev->reason() != Qt::MouseFocusReason;
  atualizarFoco();
  QWidget::focusInEvent(ev);
}

void Clicavel::focusOutEvent(QFocusEvent* ev) {
  _focoPorTeclado = false;
  atualizarFoco();
  QWidget::focusOutEvent(ev);
}

void Clicavel::hideEvent(QHideEvent* ev) {
  EstadoClique e = _estado;
  // Reset so that the element does not come back looking hovered or pressed when it is shown
  // again.
  e.hover = e.pressionado = e.foco = false;
  mudar(e);
  QWidget::hideEvent(ev);
}
