#pragma once
// Finding and pressing widgets as a person would: by their accessible names, shown ones only.
#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace teste {

template <typename T = QWidget>
T* achar(QWidget* raiz, const QString& nome) {
  for (T* w : raiz->findChildren<T*>())
    if (w->accessibleName() == nome && w->isVisibleTo(raiz)) return w;
  return nullptr;
}

// A click in the middle of `w`, then its posted work.
inline void clicar(QWidget* w, Qt::MouseButton b = Qt::LeftButton) {
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, b, {}, QPoint(w->width() / 2, w->height() / 2));
  QCoreApplication::processEvents();
}

}  // namespace teste
