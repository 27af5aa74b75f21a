/*
 * Builds the shared pieces of the dialog bodies and gives each field and button its label as
 * accessible name. The labelled helper goes through the plain one, then hands the field to a label
 * wrapper in the layout.
 */
#include "app/screens/community/corpo_dialogo.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/ui/botao.h"
#include "app/ui/rotulo.h"

namespace modais_comunidade {

Campo* campo(const QString& rotulo, OpcoesCampo op, QWidget* pai) {
  auto* c = new Campo(std::move(op), pai);
  c->setAccessibleName(rotulo);
  if (QWidget* e = c->editor()) e->setAccessibleName(rotulo);
  return c;
}

Campo* campoRotulado(QVBoxLayout* l, const QString& rotulo, OpcoesCampo op, QWidget* pai, qreal abaixo) {
  Campo* c = campo(rotulo, std::move(op), nullptr);
  l->addWidget(new Rotulado(rotulo, c, abaixo, pai));
  return c;
}

// Climbs from the widget through its parents, so a "fechando" mark on any ancestor counts. A null
// pointer gives false, which covers a cleared QPointer.
bool aindaAberto(const QWidget* w) {
  if (!w) return false;
  for (const QWidget* p = w; p; p = p->parentWidget())
    if (p->property("fechando").toBool()) return false;
  return true;
}

Botao* botaoPrincipal(const QString& rotulo, std::function<void()> acao, QWidget* pai) {
  OpcoesBotao op = opcoesBotao(rotulo, TipoBotao::primario, 44);
  op.cheio = true;
  auto* b = new Botao(op, std::move(acao), pai);
  b->setAccessibleName(rotulo);
  return b;
}

}  // namespace modais_comunidade
