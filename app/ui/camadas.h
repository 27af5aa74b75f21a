#pragma once
// The root's overlay: one widget above all pages that dialogs, toasts, menus and drag copies
// are children of. Before the root registers it, overlays do nothing.
#include <QWidget>

namespace camadas {
// Called by the root with a widget covering the application area above every page (an
// OverlayRaiz). Null unregisters.
void registrarOverlay(QWidget* overlay);
// The registered overlay, or null.
QWidget* overlayRaiz();
// Shows a layer made as a child of the overlay and brings it to the top.
void mostrar(QWidget* camada);
}  // namespace camadas

// The overlay the root places over its pages: it follows its parent's size, stays on top, and
// takes input only where it has visible layers (its mask is their union), so the pages below
// work as if it were not there.
class OverlayRaiz : public QWidget {
  Q_OBJECT
 public:
  explicit OverlayRaiz(QWidget* pai);

 // Recomputes the input mask from the visible layers (and hides when there are none).
  void remascarar();

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

};
