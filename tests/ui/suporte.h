#pragma once
// Test fixtures of the kit: the fake clock and a root with a registered overlay.
#include <QWidget>

#include "app/ui/camadas.h"
#include "app/ui/foco.h"
#include "tests/support/relogio_falso.h"

// A shown root window with the overlay registered, as the application's root has.
class RaizDeTeste : public QWidget {
 public:
  RaizDeTeste() {
    resize(900, 700);
    overlay = new OverlayRaiz(this);
    camadas::registrarOverlay(overlay);
    show();
  }
  ~RaizDeTeste() override { camadas::registrarOverlay(nullptr); }
  OverlayRaiz* overlay;
};

// Transitions jump to their end while a test runs (no real-time waits for animations).
struct SemMovimento {
  SemMovimento() { movimentoReduzido().definir(true); }
  ~SemMovimento() { movimentoReduzido().definir(false); }
};
