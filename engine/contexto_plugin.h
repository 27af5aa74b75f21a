#pragma once
// What the host gives each native service when it creates it.
class QWidget;

namespace engine {
class Motor;

struct ContextoPlugin {
  QWidget* janela = nullptr;  // the main window
  Motor* motor = nullptr;
};

}  // namespace engine
