/*
 * Keeps a narrow gradient strip beside a panel by watching the panel's events and copying its
 * geometry. Construction, activation and each watched event all end in acompanhar(), which alone
 * decides place, visibility and stacking.
 */
#include "app/ui/sombra_lateral.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

SombraLateral::SombraLateral(QWidget* painel, Lado lado) : QWidget(painel->parentWidget()), _painel(painel), _lado(lado) {
  setObjectName(QStringLiteral("SombraLateral"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  painel->installEventFilter(this);
  acompanhar();
}

void SombraLateral::definirAtiva(bool ativa) {
  _ativa = ativa;
  acompanhar();
}

void SombraLateral::acompanhar() {
  QWidget* p = _painel;
  // The guarded pointer turns null if the panel is destroyed first.
  if (!p || !_ativa) {
    hide();
    return;
  }
  const QRect r = p->geometry();
  // QRect::right() is the last pixel inside, hence the +1: a panel at x 0, 240 wide, puts the
  // strip at 240.
  setGeometry(_lado == Lado::direita ? r.right() + 1 : r.left() - kLargura, r.top(), kLargura, r.height());
  setVisible(!p->isHidden() && r.width() > 0);
  stackUnder(p);
}

bool SombraLateral::eventFilter(QObject* alvo, QEvent* evento) {
  if (alvo == _painel) switch (evento->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ZOrderChange: acompanhar(); break;
      default: break;
    }
  return false;
}

void SombraLateral::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool direita = _lado == Lado::direita;
  QLinearGradient g(direita ? 0 : width(), 0, direita ? width() : 0, 0);
  g.setColorAt(0, QColor(0, 0, 0, 90));
  g.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(rect(), g);
}
