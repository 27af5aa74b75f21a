/*
 * Gives assistive technologies a button interface for clickable widgets. A factory registered with
 * Qt wraps each object that is a Clicavel and returns null for others, which leaves them to Qt's
 * other factories. The wrapper stores nothing of its own: name, state and actions are read from
 * the widget on each query, and a requested action is passed back to it.
 */
#include "app/ui/acessibilidade.h"

#include <QAccessibleWidget>

#include "app/ui/botao.h"
#include "app/ui/clicavel.h"

namespace {

class AcessivelClicavel : public QAccessibleWidget {
 public:
  explicit AcessivelClicavel(Clicavel* c) : QAccessibleWidget(c, QAccessible::Button) {}
  // The static cast holds because the factory builds this interface only after its qobject_cast to
  // Clicavel has succeeded.
  Clicavel* clicavel() const { return static_cast<Clicavel*>(widget()); }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description) {
      // The widget's tooltip is wrapped in markup for display; readers get the plain text,
      // and nothing when it only repeats the name.
      if (!widget()->accessibleDescription().isEmpty()) return widget()->accessibleDescription();
      const QString dica = clicavel()->tooltip();
      return dica == text(QAccessible::Name) ? QString() : dica;
    }
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
    if (auto* b = qobject_cast<Botao*>(widget())) return b->opcoes().texto;
    // An icon button is named by its tooltip.
    return clicavel()->tooltip();
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.disabled = !clicavel()->habilitado();
    s.pressed = clicavel()->estado().pressionado;
    s.focusable = clicavel()->ativo();
    return s;
  }
  QStringList actionNames() const override {
    QStringList r;
    if (clicavel()->ativo()) r << pressAction();
    if (clicavel()->temMenuDeContexto()) r << showMenuAction();
    return r;
  }
  void doAction(const QString& acao) override {
    if (acao == pressAction()) clicavel()->ativar();
    else if (acao == showMenuAction()) clicavel()->abrirMenuDeContexto();
  }
};

QAccessibleInterface* fabrica(const QString&, QObject* o) {
  if (auto* c = qobject_cast<Clicavel*>(o)) return new AcessivelClicavel(c);
  return nullptr;
}

}  // namespace

namespace acessibilidade {
void instalar() {
  // The initialiser of a function static runs once, so later calls from other widgets do not
  // register the factory again.
  static const bool feito = [] {
    QAccessible::installFactory(fabrica);
    return true;
  }();
  (void)feito;
}
}  // namespace acessibilidade
