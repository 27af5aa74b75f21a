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
#include "tests/screens/por_nome.h"
#include "tests/support/fotos_guardadas.h"

namespace entrada_teste {

using teste::achar;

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

// Compares a picture with the stored one (tests/screens/entrada_imagens/<nome>.png) within the
// antialiasing tolerance of fotos::Tolerancia. The picture taken is kept in the build folder; a
// missing reference fails and says where the new one is.
inline void compararComGuardada(const QImage& foto, const QString& nome) {
  EXPECT_TRUE(fotos::igualAGuardadaEm(foto, QStringLiteral("tests/screens/entrada_imagens"), nome));
}

}  // namespace entrada_teste
