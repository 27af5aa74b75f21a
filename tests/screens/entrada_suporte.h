#pragma once
// Finding and driving the sign-in widgets as a person would: by their accessible names.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/ui/campo.h"
#include "app/ui/clicavel.h"

namespace entrada_teste {

template <typename T = QWidget>
T* achar(QWidget* raiz, const QString& nome) {
  for (T* w : raiz->findChildren<T*>())
    if (w->accessibleName() == nome && w->isVisibleTo(raiz)) return w;
  return nullptr;
}

inline void clicar(QWidget* w) {
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2 - 2, w->height() / 2));
  QCoreApplication::processEvents();
}

inline void clicar(QWidget* raiz, const QString& nome) { clicar(achar<Clicavel>(raiz, nome)); }

// The field's editor, found by its label.
inline QLineEdit* campo(QWidget* raiz, const QString& rotulo) { return achar<QLineEdit>(raiz, rotulo); }

inline void digitar(QWidget* raiz, const QString& rotulo, const QString& texto) {
  QLineEdit* l = campo(raiz, rotulo);
  ASSERT_NE(l, nullptr) << rotulo.toStdString();
  l->clear();
  l->insert(texto);
}

// Compares a picture with the stored one (tests/screens/entrada_imagens/<nome>.png) within a tolerance:
// at most 1 % of the pixels may differ by more than 24 in a channel. The picture taken is kept
// in the build folder; a missing reference fails and says where the new one is.
inline void compararComGuardada(const QImage& foto, const QString& nome) {
  const QString pasta = qEnvironmentVariable("ONDREL_BUILD", QDir::currentPath()) + QStringLiteral("/fotos-telas");
  QDir().mkpath(pasta);
  const QString tirada = pasta + QLatin1Char('/') + nome + QStringLiteral(".png");
  foto.save(tirada);
  const QString guardada = qEnvironmentVariable("ONDREL_RAIZ_FONTES") + QStringLiteral("/tests/screens/entrada_imagens/") + nome + QStringLiteral(".png");
  const QImage ref(guardada);
  ASSERT_FALSE(ref.isNull()) << "no stored picture " << guardada.toStdString() << "; this run's is " << tirada.toStdString();
  const QImage a = foto.convertToFormat(QImage::Format_RGB32), b = ref.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(a.size(), b.size()) << nome.toStdString();
  qint64 diferentes = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      if (std::abs(qRed(la[x]) - qRed(lb[x])) > 24 || std::abs(qGreen(la[x]) - qGreen(lb[x])) > 24 ||
          std::abs(qBlue(la[x]) - qBlue(lb[x])) > 24)
        ++diferentes;
  }
  EXPECT_LE(diferentes, qint64(a.width()) * a.height() / 100) << nome.toStdString() << ": " << tirada.toStdString();
}

}  // namespace entrada_teste
