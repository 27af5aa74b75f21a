#pragma once
// Fixtures of the room screen's tests: the fake clock, no motion, preferences in memory, a root
// with its overlay, and pictures compared with tests/screens/sala_imagens (ONDREL_FOTOS_NOVAS=1
// stores this run's instead).
#include <QApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/foundation/armazem_local.h"
#include "app/foundation/prefs.h"
#include "app/ui/clicavel.h"
#include "tests/screens/sala_falsa.h"
#include "tests/support/fotos_guardadas.h"
#include "tests/screens/por_nome.h"
#include "tests/ui/suporte.h"

namespace teste_sala {

using teste::achar;
using teste::clicar;

inline void pressionarEm(QWidget* w, QPoint p) {
  QMouseEvent e(QEvent::MouseButtonPress, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
  QMouseEvent s(QEvent::MouseButtonRelease, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &s);
  QCoreApplication::processEvents();
}

struct PrefsNaMemoria {
  PrefsNaMemoria() {
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    Prefs::i().recarregar();
  }
};

inline void compararComGuardada(const QImage& foto, const QString& nome) {
  EXPECT_TRUE(fotos::igualAGuardadaEm(foto, QStringLiteral("tests/screens/sala_imagens"), nome));
}

// A frame whose left half is red and right half blue, with a green strip along the top.
inline QImage quadroAssimetrico(int w, int h) {
  QImage q(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) q.setPixel(x, y, y < h / 8 ? qRgb(0, 200, 0) : (x < w / 2 ? qRgb(220, 0, 0) : qRgb(0, 0, 220)));
  return q;
}

}  // namespace teste_sala
