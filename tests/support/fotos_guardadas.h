#pragma once
// A picture compared with the stored one in <sources>/<pasta>/<nome>.png within a tolerance
// (antialiasing and the font rasteriser's rounding move a few pixels); ONDREL_FOTOS_NOVAS=1
// stores this run's pictures instead. A picture that differs is kept in <build>/fotos/<pasta>.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace fotos {

struct Tolerancia {
  int canal;   // a pixel differs when one channel moves by more than this
  int porMil;  // and up to this many pixels in a thousand may differ
};

inline ::testing::AssertionResult igualAGuardadaEm(const QImage& atual, const QString& pasta, const QString& nome,
                                                   Tolerancia t) {
  const QString guardada = qEnvironmentVariable("ONDREL_RAIZ_FONTES") + QLatin1Char('/') + pasta + QLatin1Char('/') + nome +
                           QStringLiteral(".png");
  const QImage img = atual.convertToFormat(QImage::Format_ARGB32);
  if (qEnvironmentVariableIntValue("ONDREL_FOTOS_NOVAS")) {
    QDir().mkpath(QFileInfo(guardada).path());
    return img.save(guardada) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "cannot write " << guardada.toStdString();
  }
  const QImage ref = QImage(guardada).convertToFormat(QImage::Format_ARGB32);
  const QString saida = qEnvironmentVariable("ONDREL_BUILD", QDir::currentPath()) + QStringLiteral("/fotos/") + pasta;
  auto falha = [&](const std::string& por) {
    QDir().mkpath(saida);
    img.save(saida + QLatin1Char('/') + nome + QStringLiteral(".png"));
    return ::testing::AssertionFailure() << nome.toStdString() << ": " << por << " (this run's is in " << saida.toStdString() << ")";
  };
  if (ref.isNull()) return falha("no stored picture " + guardada.toStdString());
  if (ref.size() != img.size())
    return falha("size " + std::to_string(img.width()) + "x" + std::to_string(img.height()) + " against " +
                 std::to_string(ref.width()) + "x" + std::to_string(ref.height()));
  qint64 diferentes = 0;
  for (int y = 0; y < img.height(); ++y) {
    const QRgb* a = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    const QRgb* b = reinterpret_cast<const QRgb*>(ref.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                              std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
      diferentes += d > t.canal;
    }
  }
  const qint64 total = qint64(img.width()) * img.height();
  if (diferentes * 1000 > total * t.porMil)
    return falha(std::to_string(diferentes) + " of " + std::to_string(total) + " pixels differ");
  return ::testing::AssertionSuccess();
}

}  // namespace fotos
