/*
 * Paints rounded boxes with a hard shadow, an inner border or a soft glow, and supplies two ready
 * styles. pintar() works from back to front, shadow then fill then border, and pintarGuardada()
 * runs the same painting through the picture cache. SombraFora uses the shadow alone, behind a
 * child widget. The painting functions restore the painter state they change.
 */
#include "app/ui/decoracao.h"

#include <cmath>

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/ui/desenho_guardado.h"
#include "app/ui/paleta.h"

namespace decoracao {

Decoracao flutuante(std::optional<QColor> fundo) {
  return {fundo.value_or(T::card()), 14, 2.5, T::tinta(), {8, 8}, T::roxo()};
}

Decoracao menu(std::optional<QColor> fundo, qreal raio) {
  return {fundo.value_or(T::elevado()), raio, 1, T::tinta15(), {4, 4}, T::noite()};
}

void pintarBrilho(QPainter& p, const QRectF& caixa, qreal raio, const Brilho& b, qreal opacidade) {
  if (b.desfoque <= 0 || b.cor.alpha() == 0 || opacidade <= 0) return;
  // Stacked translucent boxes, each a little wider: the glow fades out toward its reach.
  constexpr int kPassos = 14;
  QColor c = b.cor;
  const qreal total = c.alphaF() * opacidade;
  // Fourteen layers of this alpha stack up to the wanted total inside the box: for a total of 0.5,
  // each gets 1 - 0.5^(1/14), about 0.048. Farther out fewer layers overlap, so the glow thins.
  c.setAlphaF(1 - std::pow(1 - total, 1.0 / kPassos));
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  for (int i = 1; i <= kPassos; ++i) {
    const qreal m = b.desfoque * i / kPassos;
    p.drawRoundedRect(caixa.adjusted(-m, -m, m, m), raio + m, raio + m);
  }
  p.restore();
}

void pintar(QPainter& p, const QRectF& caixa, const Decoracao& d) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  pintarSombraDura(p, caixa, d.raio, d.sombra, d.corSombra, d.fundo.alpha() == 255);
  p.setPen(Qt::NoPen);
  p.setBrush(d.fundo);
  p.drawRoundedRect(caixa, d.raio, d.raio);
  if (d.borda > 0 && d.corBorda.alpha() > 0) {
    // A pen is centred on its path, so the path moves in by half the width: a 2.5 px border on
    // radius 14 is stroked 1.25 px inside with radius 12.75.
    const qreal m = d.borda / 2;
    p.setPen(QPen(d.corBorda, d.borda));
    p.setBrush(Qt::NoBrush);
    const qreal r = std::max<qreal>(0, d.raio - m);
    p.drawRoundedRect(caixa.adjusted(m, m, -m, -m), r, r);
  }
  p.restore();
}

void pintarGuardada(QPainter& p, const QRectF& caixa, const Decoracao& d) {
  // Antialiasing reaches at most one pixel past the shapes.
  const QRectF limites = caixa.united(caixa.translated(d.sombra)).adjusted(-1, -1, 1, 1);
  ChaveDesenho k(0x6465636f);
  // The key needs each value pintar() reads. The box's offset within the limits counts too, since
  // a shadow going left or up shifts it, but its place on screen does not.
  k << caixa.size() << (caixa.topLeft() - limites.topLeft()) << d.fundo << d.raio << d.borda << d.corBorda << d.sombra
    << d.corSombra;
  desenhos::pintar(p, limites, k, [&](QPainter& q) { pintar(q, caixa, d); });
}

}  // namespace decoracao

void pintarSombraDura(QPainter& p, const QRectF& caixa, qreal raio, QPointF deslocamento, const QColor& cor, bool caixaOpaca) {
  if (cor.alpha() == 0 || deslocamento.isNull()) return;
  if (caixaOpaca) {
    // The box covers its own part of the shadow: no path subtraction needed.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(cor);
    p.drawRoundedRect(caixa.translated(deslocamento), raio, raio);
    p.restore();
    return;
  }
  QPainterPath caixaPath, sombra;
  caixaPath.addRoundedRect(caixa, raio, raio);
  sombra.addRoundedRect(caixa.translated(deslocamento), raio, raio);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(sombra.subtracted(caixaPath), cor);
  p.restore();
}

SombraFora::SombraFora(QWidget* filho, QColor cor, QPointF deslocamento, qreal raio, QWidget* pai)
    : QWidget(pai), _filho(filho), _cor(cor), _deslocamento(deslocamento), _raio(raio) {
  auto* l = new QGridLayout(this);
  // Room is reserved just right and below, so a shadow with a negative offset gets no margin on
  // that side.
  l->setContentsMargins(0, 0, qCeil(std::max<qreal>(0, deslocamento.x())), qCeil(std::max<qreal>(0, deslocamento.y())));
  l->addWidget(filho, 0, 0);
}

void SombraFora::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The child may be translucent, so caixaOpaca stays false and the shadow is cut out beneath it.
  pintarSombraDura(p, QRectF(_filho->geometry()), _raio, _deslocamento, _cor);
}
