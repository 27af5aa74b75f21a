#pragma once
// The small colour picker that opens under a swatch or button: a saturation/value square, a
// hue bar and "OK". It answers "#RRGGBB" in upper case, or nothing when closed another way.
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

namespace perfil {

// The working colour: hue in [0, 359.9] degrees, saturation and value in [0, 1].
struct CorHsv {
  qreal matiz = 0;
  qreal saturacao = 0;
  qreal valor = 0;
  QColor cor() const;
  static CorHsv de(const QColor& c);
};

inline constexpr qreal kLarguraQuadrado = 220;
inline constexpr qreal kAlturaQuadrado = 140;
inline constexpr qreal kAlturaMatiz = 16;
inline constexpr qreal kMatizMaxima = 359.9;

// Where a press at (x, y) of the square or at x of the hue bar leaves the colour.
CorHsv noQuadrado(CorHsv c, QPointF ponto);
CorHsv naBarra(CorHsv c, qreal x);
// The ring's centre in the square.
QPointF centroDoAnel(const CorHsv& c);

// The picker's content (the popover's only child): square, hue bar, swatch, hex and "OK".
class SeletorCor : public QWidget {
  Q_OBJECT
 public:
  explicit SeletorCor(const QString& inicial, QWidget* pai = nullptr);
  const CorHsv& atual() const { return _cor; }
  void definir(CorHsv c);
  QString hex() const;
  QWidget* quadrado() const { return _quadrado; }
  QWidget* barra() const { return _barra; }
  QWidget* botaoOk() const { return _ok; }
  QSize sizeHint() const override;

 Q_SIGNALS:
  void escolhida(QString hex);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  CorHsv _cor;
  QWidget* _quadrado;
  QWidget* _barra;
  QWidget* _ok;
};

// Opens the picker 6 below `ancora`'s bottom edge at its left edge. Completes with the colour
// when "OK" is pressed, and with nothing as soon as the popover goes away otherwise (or at once
// without a root overlay).
QCoro::Task<std::optional<QString>> escolherCor(QPointer<QWidget> ancora, QString inicial);

// The popover of the running picker, or null (tests).
SeletorCor* seletorAberto();

}  // namespace perfil
