#pragma once
#include <QMainWindow>

namespace hospedeiro {

// The hidden main window: "Ondrel" at logical (10, 10), 1280 x 800. The application shows it.
class JanelaPrincipal : public QMainWindow {
  Q_OBJECT
 public:
  JanelaPrincipal();
  QWidget* areaConteudo() const { return centralWidget(); }
};

}  // namespace hospedeiro
