#pragma once
// Window manager of the main window: show, hide, bounds, focus, minimise, maximise, full
// screen, the frameless look and the system's move and resize drags.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>

#include "engine/contexto_plugin.h"

namespace plugins {

class GerenciadorJanela : public QObject {
  Q_OBJECT
 public:
  explicit GerenciadorJanela(QWidget* janela, QObject* pai = nullptr);

  QWidget* janela() const { return _janela; }
  void mostrar();
  void ocultar();
  bool visivel() const;
  bool minimizada() const;
  bool maximizada() const;
  bool telaCheia() const;
  bool focada() const;
  QRect limites() const;
  // The rectangle the window returns to when it leaves maximised or full screen.
  QRect limitesNormais() const;
  void definirLimites(const QRect& r);

  void minimizar();
  void maximizar();
  void restaurar();
  void definirTelaCheia(bool cheia);
  void definirSemMoldura(bool sem);
  // The system's own drags, started from a press in the title bar or at an edge.
  bool arrastar();
  bool redimensionar(Qt::Edges bordas);

  // While on, a close request only emits `fecharPedido`. Until set, a listener of
  // `fecharPedido` keeps the window open.
  void definirImpedirFechar(bool impedir) { _impedirFechar = impedir; }

 Q_SIGNALS:
  void focoMudou(bool focada);
  void visibilidadeMudou(bool visivel);
  void minimizadaMudou(bool minimizada);
  void maximizadaMudou(bool maximizada);
  void telaCheiaMudou(bool cheia);
  // Moved or resized.
  void limitesMudaram();
  // The user asked to close the window (title bar button, window manager).
  void fecharPedido();

 protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override;

 private:
  QPointer<QWidget> _janela;
  std::optional<bool> _impedirFechar;
  Qt::WindowStates _estado;
};

}  // namespace plugins
