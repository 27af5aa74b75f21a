#pragma once
// Packaged SVG art rendered once into a bitmap of exactly the device pixels it covers
// (optionally through a gradient alpha mask); the last 96 bitmaps are shared by all views.
#include <QImage>
#include <QLinearGradient>
#include <QWidget>
#include <optional>
#include <utility>

enum class Ajuste { contain, cover, fill, fitWidth, fitHeight, none, scaleDown };

// Source size (of the drawing) and destination size (in the box) of a fit rule.
std::pair<QSizeF, QSizeF> aplicarAjuste(Ajuste a, QSizeF natural, QSizeF destino);

// A horizontal or vertical mask in fractions of the box (0..1 along its axes).
struct MascaraGradiente {
  QPointF inicio{0, 0}, fim{1, 0};
  QGradientStops paradas;
  bool operator==(const MascaraGradiente&) const = default;
  QString identidade() const;
};

class ArteRaster : public QWidget {
  Q_OBJECT
 public:
  // `svg`: an asset name ("assets/loja/…"); an absent side takes the layout's finite maximum.
  ArteRaster(QString svg, std::optional<qreal> largura, std::optional<qreal> altura, Ajuste ajuste = Ajuste::contain,
             Qt::Alignment alinhamento = Qt::AlignCenter, std::optional<MascaraGradiente> gradiente = std::nullopt,
             QWidget* pai = nullptr);
  // The bitmap shown now (null while none).
  QImage imagem() const { return _imagem; }
  // The key this view last asked to be rendered.
  const QString& chavePedida() const { return _pedida; }
  QSize sizeHint() const override;
  // Drawn through a rounded box of this radius.
  void definirRaio(qreal raio);

  static int emCache();
  static void esvaziarCache();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  QSizeF tamanho() const;
  QString chave(QSizeF s, qreal dpr) const;
  void buscar();

  QString _svg;
  std::optional<qreal> _largura, _altura;
  Ajuste _ajuste;
  Qt::Alignment _alinhamento;
  std::optional<MascaraGradiente> _gradiente;
  QString _pedida;
  QImage _imagem;
  qreal _raio = 0;
};
