#pragma once
// Which working controls of a window a person cannot reach because another widget lies over
// them: every shown, enabled control (a clickable or anything taking focus by Tab) is probed on
// a grid over the part of it its ancestors let be seen, and the widget the pointer would hit
// there must be the control or one of its children. `passageiro` names what may lie over
// controls for a moment by design (a toast).
#include <QAbstractScrollArea>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/clicavel.h"

namespace teste {

inline QString descreverWidget(const QWidget* w) {
  QString nome = w->accessibleName();
  if (nome.isEmpty()) nome = w->objectName();
  return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('"') + nome + QLatin1Char('"');
}

inline QStringList controlesCobertos(QWidget* janela, const std::function<bool(QWidget*)>& passageiro = {}) {
  auto coberto = [&](QWidget* w, const QRect& visivel) -> std::optional<QString> {
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        const QPoint p(visivel.left() + visivel.width() * i / 4, visivel.top() + visivel.height() * j / 4);
        QWidget* alvo = janela->childAt(p);
        if (alvo == w || (alvo && w->isAncestorOf(alvo))) continue;
        bool dePassagem = false;
        for (QWidget* a = alvo; a && passageiro && !dePassagem; a = a->parentWidget()) dePassagem = passageiro(a);
        if (dePassagem) continue;
        return QString::number(p.x()) + QLatin1Char(',') + QString::number(p.y()) + QStringLiteral(" under ") +
               (alvo ? descreverWidget(alvo) : QStringLiteral("nothing"));
      }
    return std::nullopt;
  };
  QStringList r;
  for (QWidget* w : janela->findChildren<QWidget*>()) {
    if (!w->isVisible() || !w->isEnabled() || w->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
    auto* c = qobject_cast<Clicavel*>(w);
    if (c ? !c->ativo() : !(w->focusPolicy() & Qt::TabFocus)) continue;
    // Scrolled out of a list, or a child that takes no input of its own: nothing to reach.
    QRect visivel(w->mapTo(janela, QPoint(0, 0)), w->size());
    bool transparente = false;
    for (QWidget* a = w->parentWidget(); a && a != janela; a = a->parentWidget()) {
      visivel &= QRect(a->mapTo(janela, QPoint(0, 0)), a->size());
      transparente |= a->testAttribute(Qt::WA_TransparentForMouseEvents);
    }
    visivel &= janela->rect();
    if (transparente || visivel.width() < 3 || visivel.height() < 3) continue;
    if (const std::optional<QString> onde = coberto(w, visivel)) r << descreverWidget(w) + QStringLiteral(" at ") + *onde;
  }
  return r;
}

}  // namespace teste
