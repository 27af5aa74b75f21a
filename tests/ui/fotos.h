#pragma once
// Pictures compared with the stored ones in tests/ui/fotos (ONDREL_FOTOS_NOVAS=1 stores them
// instead). A pixel differs when a channel moves by more than 16; up to 0.5 % may (antialiasing
// and the font rasteriser's rounding), and a picture that differs is kept in the build folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

namespace fotos {

inline ::testing::AssertionResult igualAGuardada(const QImage& atual, const QString& nome) {
  const QString guardada = qEnvironmentVariable("ONDREL_RAIZ_FONTES") + QStringLiteral("/tests/ui/fotos/") + nome + QStringLiteral(".png");
  const QImage img = atual.convertToFormat(QImage::Format_ARGB32);
  if (qEnvironmentVariableIntValue("ONDREL_FOTOS_NOVAS")) {
    QDir().mkpath(QFileInfo(guardada).path());
    return img.save(guardada) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "cannot write " << guardada.toStdString();
  }
  const QImage ref = QImage(guardada).convertToFormat(QImage::Format_ARGB32);
  const QString pasta = qEnvironmentVariable("ONDREL_BUILD", QDir::currentPath()) + QStringLiteral("/fotos");
  QDir().mkpath(pasta);
  auto falha = [&](const std::string& por) {
    img.save(pasta + QLatin1Char('/') + nome + QStringLiteral(".png"));
    return ::testing::AssertionFailure() << nome.toStdString() << ": " << por << " (now in " << pasta.toStdString() << ")";
  };
  if (ref.isNull()) return falha("no stored picture");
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
      diferentes += d > 16;
    }
  }
  const qint64 total = qint64(img.width()) * img.height();
  if (diferentes * 200 > total) return falha(std::to_string(diferentes) + " of " + std::to_string(total) + " pixels differ");
  return ::testing::AssertionSuccess();
}

}  // namespace fotos
