/*
 * Drives one window and reports what happens to it. Commands go straight to the widget, while the
 * signals come from an event filter on it, so changes made by the user or the window system are
 * reported just like those made here. The window is held by a guarded pointer: once it is
 * destroyed, commands do nothing and queries return false or an empty rectangle.
 */
#include "plugins/window/gerenciador_janela.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QWindow>

namespace plugins {

GerenciadorJanela::GerenciadorJanela(QWidget* janela, QObject* pai) : QObject(pai), _janela(janela) {
  if (_janela) {
    _janela->installEventFilter(this);
    // This is the baseline the first WindowStateChange is compared with.
    _estado = _janela->windowState();
  }
}

void GerenciadorJanela::mostrar() {
  if (!_janela) return;
  // Clearing just the minimised bit lets a maximised window come back maximised; `showNormal`
  // would lose that.
  if (_janela->isMinimized()) _janela->setWindowState(_janela->windowState() & ~Qt::WindowMinimized);
  _janela->show();
  _janela->raise();
  _janela->activateWindow();
}

void GerenciadorJanela::ocultar() {
  if (_janela) _janela->hide();
}

bool GerenciadorJanela::visivel() const { return _janela && _janela->isVisible(); }
bool GerenciadorJanela::minimizada() const { return _janela && _janela->isMinimized(); }
bool GerenciadorJanela::maximizada() const { return _janela && _janela->isMaximized(); }
bool GerenciadorJanela::telaCheia() const { return _janela && _janela->isFullScreen(); }
bool GerenciadorJanela::focada() const { return _janela && _janela->isActiveWindow(); }
QRect GerenciadorJanela::limites() const { return _janela ? _janela->geometry() : QRect(); }
QRect GerenciadorJanela::limitesNormais() const {
  if (!_janela) return {};
  // The normal geometry may be invalid, for instance when the widget has none recorded yet; the
  // current one then stands in.
  const QRect n = _janela->normalGeometry();
  return n.isValid() ? n : _janela->geometry();
}

void GerenciadorJanela::definirLimites(const QRect& r) {
  if (_janela && r.isValid()) _janela->setGeometry(r);
}

void GerenciadorJanela::minimizar() {
  if (_janela) _janela->showMinimized();
}
void GerenciadorJanela::maximizar() {
  if (_janela) _janela->showMaximized();
}
void GerenciadorJanela::restaurar() {
  if (_janela) _janela->showNormal();
}
void GerenciadorJanela::definirTelaCheia(bool cheia) {
  if (!_janela) return;
  // Leaving is tied to being in full screen, so a call with false does not shrink a window that is
  // merely maximised.
  if (cheia) _janela->showFullScreen();
  else if (_janela->isFullScreen()) _janela->showNormal();
}

void GerenciadorJanela::definirSemMoldura(bool sem) {
  if (!_janela) return;
  // Visibility must be read before the flag changes, as the change itself hides the window. One
  // that was hidden stays hidden.
  const bool visivelAntes = _janela->isVisible();
  _janela->setWindowFlag(Qt::FramelessWindowHint, sem);
  if (visivelAntes) _janela->show();  // changing flags hides a shown window
}

bool GerenciadorJanela::arrastar() {
  // A widget has no window handle until its native window exists; the drag is then refused with
  // false, as it is when the platform cannot start one.
  QWindow* w = _janela ? _janela->windowHandle() : nullptr;
  return w && w->startSystemMove();
}

bool GerenciadorJanela::redimensionar(Qt::Edges bordas) {
  QWindow* w = _janela ? _janela->windowHandle() : nullptr;
  return w && bordas && w->startSystemResize(bordas);
}

bool GerenciadorJanela::eventFilter(QObject* alvo, QEvent* evento) {
  if (alvo == _janela) {
    switch (evento->type()) {
      case QEvent::WindowActivate: Q_EMIT focoMudou(true); break;
      case QEvent::WindowDeactivate: Q_EMIT focoMudou(false); break;
      case QEvent::Show: Q_EMIT visibilidadeMudou(true); break;
      case QEvent::Hide: Q_EMIT visibilidadeMudou(false); break;
      case QEvent::Move:
      case QEvent::Resize: Q_EMIT limitesMudaram(); break;
      case QEvent::WindowStateChange: {
        const Qt::WindowStates antes = _estado, agora = _janela->windowState();
        _estado = agora;
        // The exclusive or leaves only the bits that changed. Going from maximised to maximised
        // and minimised emits `minimizadaMudou(true)` alone.
        if ((antes ^ agora) & Qt::WindowMinimized) Q_EMIT minimizadaMudou(agora & Qt::WindowMinimized);
        if ((antes ^ agora) & Qt::WindowMaximized) Q_EMIT maximizadaMudou(agora & Qt::WindowMaximized);
        if ((antes ^ agora) & Qt::WindowFullScreen) Q_EMIT telaCheiaMudou(agora & Qt::WindowFullScreen);
        break;
      }
      // An explicit choice by `definirImpedirFechar` wins, even a false one with listeners
      // connected. Until then, any connected listener is enough to hold the window open.
      case QEvent::Close: {
        // The window lives on hidden; whoever listens decides (the tray hides it).
        const bool impedir = _impedirFechar ? *_impedirFechar : receivers(SIGNAL(fecharPedido())) > 0;
        if (impedir) {
          // Ignoring the event refuses the close, and returning true keeps it from reaching the
          // widget's own handler.
          static_cast<QCloseEvent*>(evento)->ignore();
          Q_EMIT fecharPedido();
          return true;
        }
        break;
      }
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
