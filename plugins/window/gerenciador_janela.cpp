#include "plugins/window/gerenciador_janela.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>

namespace plugins {

GerenciadorJanela::GerenciadorJanela(QWidget* janela, QObject* pai) : QObject(pai), _janela(janela) {
  if (_janela) _janela->installEventFilter(this);
}

void GerenciadorJanela::mostrar() {
  if (!_janela) return;
  if (_janela->isMinimized()) _janela->showNormal();
  _janela->show();
  _janela->raise();
  _janela->activateWindow();
}

void GerenciadorJanela::ocultar() {
  if (_janela) _janela->hide();
}

bool GerenciadorJanela::visivel() const { return _janela && _janela->isVisible(); }
bool GerenciadorJanela::minimizada() const { return _janela && _janela->isMinimized(); }
bool GerenciadorJanela::focada() const { return _janela && _janela->isActiveWindow(); }
QRect GerenciadorJanela::limites() const { return _janela ? _janela->geometry() : QRect(); }

void GerenciadorJanela::definirLimites(const QRect& r) {
  if (_janela && r.isValid()) _janela->setGeometry(r);
}

bool GerenciadorJanela::eventFilter(QObject* alvo, QEvent* evento) {
  if (alvo == _janela) {
    switch (evento->type()) {
      case QEvent::WindowActivate: Q_EMIT focoMudou(true); break;
      case QEvent::WindowDeactivate: Q_EMIT focoMudou(false); break;
      case QEvent::Show: Q_EMIT visibilidadeMudou(true); break;
      case QEvent::Hide: Q_EMIT visibilidadeMudou(false); break;
      case QEvent::Close:
        // The window lives on hidden; whoever listens decides (the tray hides it).
        if (receivers(SIGNAL(fecharPedido())) > 0) {
          static_cast<QCloseEvent*>(evento)->ignore();
          Q_EMIT fecharPedido();
          return true;
        }
        break;
      default: break;
    }
  }
  return QObject::eventFilter(alvo, evento);
}

}  // namespace plugins

#include "plugins/window/plugin.h"
namespace plugins::window {
QObject* criar(const engine::ContextoPlugin& ctx) { return new GerenciadorJanela(ctx.janela); }
}  // namespace plugins::window
