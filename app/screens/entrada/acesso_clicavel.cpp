/*
 * Presents `Clicavel` widgets to assistive technology as buttons, through a factory registered
 * with Qt. The press action is replayed as a synthetic left click at the widget's centre.
 */
#include "app/screens/entrada/acesso_clicavel.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>

#include "app/ui/clicavel.h"

namespace {

class AcessoClicavel : public QAccessibleWidget {
 public:
  explicit AcessoClicavel(Clicavel* c) : QAccessibleWidget(c, QAccessible::Button) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Holds because the constructor accepts nothing but a `Clicavel`.
    auto* c = static_cast<Clicavel*>(widget());
    s.disabled = !c->ativo();
    s.focusable = c->focusPolicy() != Qt::NoFocus;
    return s;
  }
  QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
  void doAction(const QString& acao) override {
    if (acao != QAccessibleActionInterface::pressAction()) return;
    QPointer<QWidget> w = widget();
    if (!w || !static_cast<Clicavel*>(w.data())->ativo()) return;
    // The same path a click takes, so hover, press and tap stay one behaviour.
    const QPointF centro = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(centro);
    QMouseEvent aperto(QEvent::MouseButtonPress, centro, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &aperto);
    // Handling the press may have destroyed the widget, so the release is sent only if it still
    // exists.
    if (!w) return;
    // No button remains held in a release event, hence `NoButton` as the buttons state.
    QMouseEvent soltura(QEvent::MouseButtonRelease, centro, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &soltura);
  }
};

QAccessibleInterface* fabrica(const QString&, QObject* o) {
  if (auto* c = qobject_cast<Clicavel*>(o)) return new AcessoClicavel(c);
  // Null tells Qt that this factory does not handle the object, so it can try others.
  return nullptr;
}

}  // namespace

namespace acesso {
void instalarParaClicaveis() {
  // Repeated calls must not register the factory again.
  static bool feito = false;
  if (feito) return;
  feito = true;
  QAccessible::installFactory(fabrica);
}
}  // namespace acesso
