#pragma once
// The joining skeleton: a pulsing ghost of the room screen (header, two ghost tiles laid out by
// the stage's grid, control bar) naming the join step in progress, with a rolling die.
#include <QPointer>
#include <QWidget>

#include "app/room/grade.h"
#include "app/room/sala_vista.h"
#include "app/ui/foco.h"

namespace room {

// The die's hop at phase p of its 1600 ms period: vertical offset (px, negative is up) and
// rotation (turns).
struct PoseDado {
  double deslocamento = 0;
  double voltas = 0;
};
PoseDado poseDoDado(double fase);

// The skeleton's geometry for a size: compact at w ≤ 640.
struct FormaEsqueleto {
  bool compacto = false;
  int circulosCabecalho = 3;
  double blocoBarra = 41.6;
  double reserva = 92;
  LayoutGrade grade;  // two ghost tiles, under the header
  double alturaCabecalho = 56;
};
FormaEsqueleto formaDoEsqueleto(double largura, double altura);

class Esqueleto : public QWidget {
  Q_OBJECT
 public:
  explicit Esqueleto(SalaVista* sala, QWidget* pai = nullptr);
  QString textoDoPasso() const;
  // The ghost tiles' step text and die show only on a tile at least 110 px high.
  bool mostraPasso() const;
  double pulso() const;  // 0..1; 0.5 with reduced motion

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QPointer<SalaVista> _sala;
  Assinatura _pulso, _dado;
};

// Draws the twenty-sided die outline in a box.
void pintarDado(class QPainter& p, const QRectF& caixa, const QColor& cor);

}  // namespace room
