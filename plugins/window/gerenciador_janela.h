#pragma once
// Window manager of the main window: show, hide, bounds and focus.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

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
  bool focada() const;
  QRect limites() const;
  void definirLimites(const QRect& r);

 Q_SIGNALS:
  void focoMudou(bool focada);
  void visibilidadeMudou(bool visivel);
  // The user asked to close the window (title bar button, window manager).
  void fecharPedido();

 protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override;

 private:
  QPointer<QWidget> _janela;
};

}  // namespace plugins
