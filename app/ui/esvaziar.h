#pragma once
// Empties a layout that is about to be filled again from state: its widgets are hidden at once
// and deleted later, since the click that asked for the rebuild may still be running in one.
#include <QLayout>
#include <QWidget>

inline void esvaziar(QLayout* layout) {
  while (QLayoutItem* it = layout->takeAt(0)) {
    if (QWidget* w = it->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete it;
  }
}
