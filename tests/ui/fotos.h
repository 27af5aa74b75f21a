#pragma once
// Pictures compared with the stored ones in tests/ui/fotos (ONDREL_FOTOS_NOVAS=1 stores them
// instead), within the antialiasing tolerance of fotos::Tolerancia; a picture that differs is
// kept in the build folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "tests/support/fotos_guardadas.h"

namespace fotos {

inline ::testing::AssertionResult igualAGuardada(const QImage& atual, const QString& nome) {
  return igualAGuardadaEm(atual, QStringLiteral("tests/ui/fotos"), nome);
}

}  // namespace fotos
