/*
 * Paints the placeholder shown while a room is being joined. Everything is drawn in paintEvent()
 * from the widget's size, the finished steps and two shared clocks, so a change only has to
 * request a repaint. formaDoEsqueleto() supplies the sizes and tile grid, and poseDoDado() the
 * die's position for the current phase. The clocks are subscribed to only while the widget is
 * shown and animations are allowed.
 */
#include "app/room/esqueleto.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/room/codigos_sala.h"
#include "app/room/movimento_do_sistema.h"
#include "app/ui/cores.h"
#include "app/ui/curvas.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"

namespace room {

namespace {

RelogioDePulso& pulsoDoEsqueleto() {
  // Made on first use and never destroyed, so skeletons share one phase and no destructor runs at
  // exit.
  static auto* r = new RelogioDePulso(1600);
  return *r;
}
RelogioDePulso& giroDoDado() {
  static auto* r = new RelogioDePulso(1600, 30);
  return *r;
}

constexpr CubicBezier kSalto(0.34, 1.2, 0.64, 1.0);

}  // namespace

// Finds the keyframe pair around the phase and eases between the two; a phase of 0.5 lies between
// 0.35 and 0.6, at 0.6 of that stretch before easing. Phases outside 0..1 are held at the end
// poses by the clamp.
PoseDado poseDoDado(double p) {
  struct Chave {
    double fase, y, voltas;
  };
  // The die rises 5 px by 0.35, lands after a full turn at 0.6, makes a 1.5 px hop and rests from
  // 0.8. One turn looks the same as none, so the loop restarts without a jump.
  static constexpr Chave k[] = {{0, 0, 0}, {0.35, -5, 5.0 / 9}, {0.6, 0, 1}, {0.7, -1.5, 1}, {0.8, 0, 1}, {1.0, 0, 1}};
  int i = 4;
  for (int j = 0; j < 5; ++j)
    if (k[j + 1].fase > p) {
      i = j;
      break;
    }
  if (p >= 0.8) i = 4;
  const Chave& a = k[i];
  const Chave& b = k[i + 1];
  const double t = kSalto(limitar((p - a.fase) / (b.fase - a.fase), 0, 1));
  return {a.y + (b.y - a.y) * t, a.voltas + (b.voltas - a.voltas) * t};
}

FormaEsqueleto formaDoEsqueleto(double largura, double altura) {
  FormaEsqueleto f;
  f.compacto = largura <= 640;
  f.circulosCabecalho = f.compacto ? 2 : 3;
  f.blocoBarra = f.compacto ? 36.8 : 41.6;
  f.reserva = f.compacto ? 140 : 92;
  // The header height is taken off first because paintEvent() draws the tiles in coordinates that
  // start below the header.
  f.grade = layoutGrade(largura, altura - f.alturaCabecalho, 2, f.reserva);
  return f;
}

void pintarDado(QPainter& p, const QRectF& caixa, const QColor& cor) {
  p.save();
  p.translate(caixa.topLeft());
  // The outline is given in a 24-unit box. The scale applies to the pen too, so a 21.6 px box
  // draws the 1.6 stroke at 1.44 px.
  p.scale(caixa.width() / 24, caixa.height() / 24);
  QPen caneta(cor, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(caneta);
  p.setBrush(Qt::NoBrush);
  const QPointF hexagono[] = {{12, 2}, {20.66, 7}, {20.66, 17}, {12, 22}, {3.34, 17}, {3.34, 7}};
  p.drawPolygon(hexagono, 6);
  const QPointF triangulo[] = {{12, 7}, {16.8, 15.4}, {7.2, 15.4}};
  p.drawPolygon(triangulo, 3);
  const QLineF arestas[] = {{12, 2, 12, 7},        {3.34, 7, 20.66, 7},     {3.34, 7, 7.2, 15.4},   {20.66, 7, 16.8, 15.4},
                            {3.34, 17, 7.2, 15.4}, {20.66, 17, 16.8, 15.4}, {12, 22, 7.2, 15.4},    {12, 22, 16.8, 15.4}};
  p.drawLines(arestas, 8);
  p.restore();
}

Esqueleto::Esqueleto(SalaVista* sala, QWidget* pai) : QWidget(pai), _sala(sala) {
  // Qt no longer clears the background, so paintEvent() must fill the whole rectangle first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QStringLiteral("Entrando na chamada"));
  if (_sala) connect(&_sala->passos(), &ObservavelBase::mudou, this, [this] { update(); });
}

QString Esqueleto::textoDoPasso() const { return room::textoDoPasso(_sala ? _sala->passos().valor() : QStringList{}); }

bool Esqueleto::mostraPasso() const {
  const FormaEsqueleto f = formaDoEsqueleto(width(), height());
  // The same 110 px limit stands in paintEvent(); change both together.
  return !f.grade.vazio && f.grade.altura >= 110;
}

double Esqueleto::pulso() const { return semAnimacoes() ? 0.5 : pulsoDoEsqueleto().onda(); }

void Esqueleto::showEvent(QShowEvent*) {
  // Without subscriptions the picture stays still, with the pulse at 0.5 and the die in its rest
  // pose.
  if (semAnimacoes()) return;
  _pulso = pulsoDoEsqueleto().assinar([this] { update(); });
  _dado = giroDoDado().assinar([this] { update(); });
}

void Esqueleto::hideEvent(QHideEvent*) {
  _pulso = Assinatura();
  _dado = Assinatura();
}

void Esqueleto::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), T::noite());
  const double v = pulso();
  const QColor bloco = cores::misturar(T::secundario(), T::secundarioHover(), v);
  const QColor fantasma = cores::misturar(T::card(), T::elevado(), v);
  const FormaEsqueleto f = formaDoEsqueleto(width(), height());
  const double W = width(), H = height();

  // Header.
  p.fillRect(QRectF(0, 0, W, f.alturaCabecalho), T::card());
  p.fillRect(QRectF(0, f.alturaCabecalho - 1, W, 1), T::tinta15());
  p.setPen(Qt::NoPen);
  p.setBrush(bloco);
  p.drawEllipse(QRectF(14.4, (f.alturaCabecalho - 20) / 2, 20, 20));
  p.drawRoundedRect(QRectF(14.4 + 20 + 10, f.alturaCabecalho / 2 - 13.5, 84, 9), 6, 6);
  p.drawRoundedRect(QRectF(14.4 + 20 + 10, f.alturaCabecalho / 2 + 1.5, 150, 12), 6, 6);
  for (int i = 0; i < f.circulosCabecalho; ++i)
    p.drawEllipse(QRectF(W - 14.4 - 36 - i * (36 + 6.4), (f.alturaCabecalho - 36) / 2, 36, 36));

  // Ghost stage: two tiles; what does not fit is clipped.
  p.save();
  // Moving the origin before clipping puts the clip in stage coordinates. The restore after the
  // tiles undoes both, so the bar is placed from the widget's top again.
  p.translate(0, f.alturaCabecalho);
  p.setClipRect(QRectF(0, 0, W, H - f.alturaCabecalho));
  if (!f.grade.vazio) {
    for (int i = 0; i < 2; ++i) {
      const QRectF t = f.grade.tile(i);
      p.setBrush(fantasma);
      p.drawRoundedRect(t, 14, 14);
      // Grows with the tile until 180 px of height, where 0.4 × 180 reaches the 72 px cap.
      const double d = std::min(72.0, 0.4 * t.height());
      const bool passo = i == 0 && t.height() >= 110;
      const QFont fonte = fontePx(13.1);
      const double hTexto = QFontMetricsF(fonte).height();
      // Height of the whole column of circle, text and die, so that the group is centred rather
      // than the circle alone.
      const double alto = d + (passo ? 12 + hTexto + 6 + 21.6 : 0);
      double y = t.center().y() - alto / 2;
      p.setBrush(bloco);
      p.drawEllipse(QRectF(t.center().x() - d / 2, y, d, d));
      if (!passo) continue;
      y += d + 12;
      p.setPen(T::tinta70());
      p.setFont(fonte);
      p.drawText(QRectF(t.left(), y, t.width(), hTexto), Qt::AlignCenter | Qt::TextSingleLine, textoDoPasso());
      // Back to no pen, or the next tile's shapes would get an outline.
      p.setPen(Qt::NoPen);
      y += hTexto + 6;
      const PoseDado pose = semAnimacoes() ? PoseDado{} : poseDoDado(giroDoDado().fase());
      p.save();
      // The origin goes to the die's centre, so the rotation turns it in place.
      p.translate(t.center().x(), y + 10.8 + pose.deslocamento);
      p.rotate(pose.voltas * 360);
      pintarDado(p, QRectF(-10.8, -10.8, 21.6, 21.6), comAlfa(T::acento(), 0.85));
      p.restore();
    }
  }
  p.restore();

  // Ghost bar.
  const double b = f.blocoBarra, m = f.compacto ? 5.6 : 7.2;
  // Six circles, five gaps and two margins: 249.6 + 32 + 14.4 = 296 px wide and 56 px high in the
  // regular form, 264 by 48 in the compact one.
  const double barraW = std::min(W - 16, 6 * b + 5 * 6.4 + 2 * m), barraH = b + 2 * m;
  const QRectF barra((W - barraW) / 2, H - 16 - barraH, barraW, barraH);
  p.setPen(QPen(T::tinta15(), 1));
  p.setBrush(comAlfa(QColor(0x14, 0x1A, 0x16), 0.94));
  p.drawRoundedRect(barra, barraH / 2, barraH / 2);
  p.setPen(Qt::NoPen);
  p.setBrush(bloco);
  for (int i = 0; i < 6; ++i) p.drawEllipse(QRectF(barra.left() + m + i * (b + 6.4), barra.top() + m, b, b));
}

}  // namespace room
