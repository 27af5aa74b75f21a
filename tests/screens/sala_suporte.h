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
#include "tests/ui/suporte.h"

namespace teste_sala {

template <typename T = QWidget>
T* achar(QWidget* raiz, const QString& nome) {
  for (T* w : raiz->findChildren<T*>())
    if (w->accessibleName() == nome && w->isVisibleTo(raiz)) return w;
  return nullptr;
}

inline void clicar(QWidget* w, Qt::MouseButton b = Qt::LeftButton) {
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, b, {}, QPoint(w->width() / 2, w->height() / 2));
  QCoreApplication::processEvents();
}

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
  const QString guardada = qEnvironmentVariable("ONDREL_RAIZ_FONTES") + QStringLiteral("/tests/screens/sala_imagens/") + nome + QStringLiteral(".png");
  if (qEnvironmentVariableIntValue("ONDREL_FOTOS_NOVAS")) {
    QDir().mkpath(QFileInfo(guardada).path());
    ASSERT_TRUE(foto.save(guardada)) << guardada.toStdString();
    return;
  }
  const QString pasta = qEnvironmentVariable("ONDREL_BUILD", QDir::currentPath()) + QStringLiteral("/fotos-telas");
  QDir().mkpath(pasta);
  const QString tirada = pasta + QLatin1Char('/') + nome + QStringLiteral(".png");
  foto.save(tirada);
  const QImage ref(guardada);
  ASSERT_FALSE(ref.isNull()) << "no stored picture " << guardada.toStdString() << "; this run's is " << tirada.toStdString();
  const QImage a = foto.convertToFormat(QImage::Format_RGB32), b = ref.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(a.size(), b.size()) << nome.toStdString();
  qint64 diferentes = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      diferentes += std::abs(qRed(la[x]) - qRed(lb[x])) > 24 || std::abs(qGreen(la[x]) - qGreen(lb[x])) > 24 ||
                    std::abs(qBlue(la[x]) - qBlue(lb[x])) > 24;
  }
  EXPECT_LE(diferentes, qint64(a.width()) * a.height() / 100) << nome.toStdString() << ": " << tirada.toStdString();
}

// A frame whose left half is red and right half blue, with a green strip along the top.
inline QImage quadroAssimetrico(int w, int h) {
  QImage q(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) q.setPixel(x, y, y < h / 8 ? qRgb(0, 200, 0) : (x < w / 2 ? qRgb(220, 0, 0) : qRgb(0, 0, 220)));
  return q;
}

}  // namespace teste_sala
