#pragma once
// A picture compared with the stored one in <sources>/<pasta>/<nome>.png; ONDREL_FOTOS_NOVAS=1
// stores this run's pictures instead. A picture that differs is kept in <build>/fotos/<pasta>,
// beside a map of where it differs (<nome>-diferenca.png).
//
// Antialiasing and the rasteriser's rounding move a pixel's colour a little, not a glyph's
// shape: a pixel differs only when a channel moves by more than `canal`, and no square of
// `lado` pixels may hold more than `porBloco` such pixels. One changed letter of body text moves
// a few dozen pixels inside one or two squares, so a changed text, label or icon fails wherever
// it is, however small against the whole picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace fotos {

struct Tolerancia {
  int canal = 24;    // a pixel differs when one of its channels moves by more than this
  int porBloco = 4;  // changed pixels allowed in any square of `lado` × `lado`
  int lado = 16;
};

struct Diferenca {
  qint64 pixels = 0;       // pixels that differ, in the whole picture
  int piorBloco = 0;       // the most of them in one square
  QPoint ondePior;         // that square's top-left corner
  int blocosAcima = 0;     // squares over the bound
  QImage mapa;             // the reference dimmed, changed pixels in red
};

// Compares two pictures of the same size in ARGB32.
inline Diferenca comparar(const QImage& atual, const QImage& ref, const Tolerancia& t) {
  Diferenca d;
  const int colunas = (atual.width() + t.lado - 1) / t.lado;
  const int linhas = (atual.height() + t.lado - 1) / t.lado;
  std::vector<int> porBloco(size_t(colunas) * size_t(linhas), 0);
  d.mapa = QImage(atual.size(), QImage::Format_ARGB32);
  for (int y = 0; y < atual.height(); ++y) {
    const QRgb* a = reinterpret_cast<const QRgb*>(atual.constScanLine(y));
    const QRgb* b = reinterpret_cast<const QRgb*>(ref.constScanLine(y));
    QRgb* m = reinterpret_cast<QRgb*>(d.mapa.scanLine(y));
    for (int x = 0; x < atual.width(); ++x) {
      const int dc = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                               std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
      if (dc > t.canal) {
        ++d.pixels;
        ++porBloco[size_t(y / t.lado) * size_t(colunas) + size_t(x / t.lado)];
        m[x] = qRgb(255, 0, 0);
      } else {
        m[x] = qRgb(qGray(b[x]) / 3, qGray(b[x]) / 3, qGray(b[x]) / 3);
      }
    }
  }
  for (int j = 0; j < linhas; ++j)
    for (int i = 0; i < colunas; ++i) {
      const int n = porBloco[size_t(j) * size_t(colunas) + size_t(i)];
      d.blocosAcima += n > t.porBloco;
      if (n > d.piorBloco) {
        d.piorBloco = n;
        d.ondePior = QPoint(i * t.lado, j * t.lado);
      }
    }
  return d;
}

inline ::testing::AssertionResult igualAGuardadaEm(const QImage& atual, const QString& pasta, const QString& nome,
                                                   Tolerancia t = {}) {
  const QString guardada = qEnvironmentVariable("ONDREL_RAIZ_FONTES") + QLatin1Char('/') + pasta + QLatin1Char('/') + nome +
                           QStringLiteral(".png");
  const QImage img = atual.convertToFormat(QImage::Format_ARGB32);
  if (qEnvironmentVariableIntValue("ONDREL_FOTOS_NOVAS")) {
    QDir().mkpath(QFileInfo(guardada).path());
    return img.save(guardada) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "cannot write " << guardada.toStdString();
  }
  const QImage ref = QImage(guardada).convertToFormat(QImage::Format_ARGB32);
  const QString saida = qEnvironmentVariable("ONDREL_BUILD", QDir::currentPath()) + QStringLiteral("/fotos/") + pasta;
  auto falha = [&](const std::string& por, const QImage& mapa = {}) {
    QDir().mkpath(saida);
    img.save(saida + QLatin1Char('/') + nome + QStringLiteral(".png"));
    if (!mapa.isNull()) mapa.save(saida + QLatin1Char('/') + nome + QStringLiteral("-diferenca.png"));
    return ::testing::AssertionFailure() << nome.toStdString() << ": " << por << " (this run's is in " << saida.toStdString() << ")";
  };
  if (ref.isNull()) return falha("no stored picture " + guardada.toStdString());
  if (ref.size() != img.size())
    return falha("size " + std::to_string(img.width()) + "x" + std::to_string(img.height()) + " against " +
                 std::to_string(ref.width()) + "x" + std::to_string(ref.height()));
  const Diferenca d = comparar(img, ref, t);
  if (d.blocosAcima > 0)
    return falha(std::to_string(d.pixels) + " pixels differ; " + std::to_string(d.blocosAcima) + " squares of " +
                     std::to_string(t.lado) + " px hold more than " + std::to_string(t.porBloco) + ", the worst " +
                     std::to_string(d.piorBloco) + " at " + std::to_string(d.ondePior.x()) + "," + std::to_string(d.ondePior.y()),
                 d.mapa);
  return ::testing::AssertionSuccess();
}

}  // namespace fotos
