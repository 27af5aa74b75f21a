/*
 * Holds the application's overlay in one global pointer and keeps that widget above its sibling
 * pages without blocking them. Event filters on the parent, the sibling widgets and the overlay's
 * own children report changes of size, stacking and visibility. They lead to raise(), or to
 * remascarar(), which rebuilds the mask from the layers and hides the overlay when none is left.
 */
#include "app/ui/camadas.h"

#include <QChildEvent>
#include <QEvent>
#include <QPointer>

namespace {
// QPointer becomes null when the overlay is destroyed, so overlayRaiz() then returns null and not
// a dangling pointer.
QPointer<QWidget>& atual() {
  static QPointer<QWidget> o;
  return o;
}
}  // namespace

namespace camadas {
void registrarOverlay(QWidget* overlay) { atual() = overlay; }
QWidget* overlayRaiz() { return atual().data(); }
void mostrar(QWidget* camada) {
  camada->show();
  camada->raise();
  // A child shown inside a hidden overlay gets no Show event, so the filter would miss it; this
  // call brings the overlay back.
  if (auto* o = qobject_cast<OverlayRaiz*>(camada->parentWidget())) o->remascarar();
}
}  // namespace camadas

OverlayRaiz::OverlayRaiz(QWidget* pai) : QWidget(pai) {
  setAttribute(Qt::WA_NoSystemBackground);
  if (pai) {
    pai->installEventFilter(this);
    for (QObject* irmao : pai->children())
      if (irmao != this && irmao->isWidgetType()) irmao->installEventFilter(this);
    setGeometry(pai->rect());
  }
  remascarar();
}

bool OverlayRaiz::event(QEvent* e) {
  if (e->type() == QEvent::ChildAdded) {
    if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child())) {
      w->installEventFilter(this);
      // Queued because ChildAdded arrives while the child is still being constructed, before it
      // has its final geometry.
      QMetaObject::invokeMethod(this, &OverlayRaiz::remascarar, Qt::QueuedConnection);
    }
  } else if (e->type() == QEvent::ChildRemoved) {
    remascarar();
  }
  return QWidget::event(e);
}

bool OverlayRaiz::eventFilter(QObject* o, QEvent* e) {
  if (o == parent()) {
    if (e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // Pages added later must stay below.
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::Show) raise();
    if (e->type() == QEvent::ChildAdded)
      if (QObject* novo = static_cast<QChildEvent*>(e)->child(); novo && novo != this && novo->isWidgetType())
        novo->installEventFilter(this);
  } else if (o->parent() == parent()) {
    // A page raised or shown (a stacked layout raises the page it switches to) would cover the
    // layers already open.
    if ((e->type() == QEvent::ZOrderChange || e->type() == QEvent::Show) && parent()->children().last() != this) raise();
  } else if (o->parent() == this) {
    switch (e->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Move:
      case QEvent::Resize: remascarar(); break;
      default: break;
    }
  }
  return QWidget::eventFilter(o, e);
}

void OverlayRaiz::remascarar() {
  // isHidden() is the test, not isVisible(): while the overlay itself is hidden none of its
  // children is visible, and it could never show itself again.
  QRegion r;
  for (QObject* f : children())
    if (auto* w = qobject_cast<QWidget*>(f); w && !w->isHidden()) r += w->geometry();
  if (r.isEmpty()) {
    hide();
    return;
  }
  setMask(r);
  show();
  raise();
}
