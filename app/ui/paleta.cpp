/*
 * Builds the default palette, sets alpha on colours and turns a theme's angle into a gradient for
 * one box. The default record and the shared holder are function statics, built on first use, so
 * asking for the holder builds the default first. The T accessors then read whatever record the
 * holder has at that moment.
 */
#include "app/ui/paleta.h"

#include <QtMath>

QColor comAlfa(QColor cor, qreal alfa) {
  cor.setAlphaF(alfa);
  return cor;
}

QLinearGradient GradienteTema::em(const QRectF& caixa) const {
  // Subtracting 90 turns the theme's angle into a direction with y growing downwards: 180 becomes
  // (0, 1), 90 becomes (1, 0).
  const qreal a = qDegreesToRadians(angulo - 90);
  const QPointF c = caixa.center();
  // Width and height scale separately: a 200×100 box at 135 degrees runs from centre − (70.7,
  // 35.4) to centre + (70.7, 35.4).
  const QPointF meio(std::cos(a) * caixa.width() / 2, std::sin(a) * caixa.height() / 2);
  QLinearGradient g(c - meio, c + meio);
  g.setColorAt(0, cores[0]);
  g.setColorAt(0.55, cores[1]);
  g.setColorAt(1, cores[2]);
  return g;
}

const Paleta& paletaPadrao() {
  static const Paleta p = [] {
    const QColor tinta(0xE7, 0xEB, 0xE2);
    const QColor roxo(0x9B, 0x80, 0xEC);
    Paleta r;
    r.tinta = tinta;
    r.tinta70 = comAlfa(tinta, 0.70);
    r.tinta45 = comAlfa(tinta, 0.46);
    r.tinta15 = comAlfa(tinta, 0.16);
    r.regra = comAlfa(tinta, 0.28);
    r.acento = QColor(0x4A, 0xEC, 0x7D);
    r.roxo = roxo;
    r.noite = QColor(0x0B, 0x0F, 0x0C);
    r.fundo = QColor(0x14, 0x1A, 0x16);
    r.card = QColor(0x1B, 0x22, 0x1C);
    r.secundario = comAlfa(tinta, 0.10);
    r.secundarioHover = comAlfa(tinta, 0.16);
    r.acentoHover = QColor(0x3E, 0xD8, 0x6C);
    r.sobreAcento = QColor(0x14, 0x1A, 0x16);
    r.mudo = QColor(0x1B, 0x22, 0x1C);
    r.divisa = comAlfa(tinta, 0.06);
    r.destrutivo = QColor(0xFF, 0x6B, 0x6B);
    r.destrutivoHover = QColor(0xF0, 0x48, 0x48);
    r.aviso = QColor(0xF0, 0xB2, 0x32);
    r.controleBgHover = QColor(0x10, 0x17, 0x0F);
    r.controleAnel = comAlfa(roxo, 0.30);
    r.sidebar = QColor(0x17, 0x1E, 0x18);
    r.sidebarHover = comAlfa(tinta, 0.07);
    r.elevado = QColor(0x23, 0x2B, 0x24);
    r.statusAusente = QColor(0xF0, 0xB2, 0x32);
    r.statusOcupado = QColor(0xFF, 0x6B, 0x6B);
    // The value is read as 0xAARRGGBB: alpha 0x66 is 0.4 over the same RGB as tinta.
    r.statusOffline = QColor::fromRgba(0x66E7EBE2);
    return r;
  }();
  return p;
}

Observavel<Paleta>& T::paleta() {
  static Observavel<Paleta> p(paletaPadrao());
  return p;
}
