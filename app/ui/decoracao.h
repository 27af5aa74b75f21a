#pragma once
// Box decorations of cards and menus, and the hard offset shadow (no blur) they use.
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <optional>

class QPainter;

struct Decoracao {
  QColor fundo;
  qreal raio = 0;
  qreal borda = 0;
  QColor corBorda;
  QPointF sombra;  // offset; (0,0) = none
  QColor corSombra;
  // How far the shadow reaches past the box, right and below.
  QPointF excesso() const { return {std::max<qreal>(0, sombra.x()), std::max<qreal>(0, sombra.y())}; }
};

// A blurred glow around a box (its colour carries the opacity), reaching `desfoque` past it;
// drawn by whoever owns the space around the box (the dialog layer).
struct Brilho {
  QColor cor;
  qreal desfoque = 0;
};

struct DecoracaoComBrilho {
  Decoracao caixa;
  Brilho brilho;
};

namespace decoracao {
// Dialogs and floating cards: card fill, 2.5 px ink border, violet shadow at (8, 8).
Decoracao flutuante(std::optional<QColor> fundo = std::nullopt);
// Menus and popovers: raised fill, 1 px thin border, night shadow at (4, 4).
Decoracao menu(std::optional<QColor> fundo = std::nullopt, qreal raio = 10);
// The glow around the rounded box, at `opacidade`.
void pintarBrilho(QPainter& p, const QRectF& caixa, qreal raio, const Brilho& b, qreal opacidade = 1);
// Shadow, fill, then the border stroked inside the box.
void pintar(QPainter& p, const QRectF& caixa, const Decoracao& d);
// The same through a cached picture (app/ui/desenho_guardado.h), for boxes at rest: a box
// whose size or colour moves every frame would only churn the cache.
void pintarGuardada(QPainter& p, const QRectF& caixa, const Decoracao& d);
}  // namespace decoracao

// The rounded box moved by `deslocamento`, minus the box itself; nothing when transparent or
// not moved, so a translucent box never shows its own shadow through itself.
// `caixaOpaca`: the caller paints an opaque box over it next, so the cut-out can be skipped.
void pintarSombraDura(QPainter& p, const QRectF& caixa, qreal raio, QPointF deslocamento, const QColor& cor,
                      bool caixaOpaca = false);

// Paints a hard shadow behind its only child, which sits at the top-left.
class SombraFora : public QWidget {
  Q_OBJECT
 public:
  SombraFora(QWidget* filho, QColor cor, QPointF deslocamento, qreal raio, QWidget* pai = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* _filho;
  QColor _cor;
  QPointF _deslocamento;
  qreal _raio;
};
