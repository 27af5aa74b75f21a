#pragma once
// The running palette and its colour tokens. Every colour on screen is read from here at paint
// time; nothing keeps a copy, so a theme switch recolours everything on the next repaint.
#include <QColor>
#include <QLinearGradient>
#include <QRectF>
#include <array>
#include <optional>

#include "app/foundation/observavel.h"

struct GradienteTema {
  std::array<QColor, 3> cores;
  qreal angulo = 180;  // degrees; 180 runs top to bottom, 90 left to right
  bool operator==(const GradienteTema&) const = default;
  // The gradient laid over one painted box (stops 0, 0.55, 1).
  QLinearGradient em(const QRectF& caixa) const;
};

struct Paleta {
  QColor tinta, tinta70, tinta45, tinta15, regra, acento, roxo, noite, fundo, card, secundario,
      secundarioHover, acentoHover, sobreAcento, mudo, divisa, destrutivo, destrutivoHover, aviso,
      controleBgHover, controleAnel, sidebar, sidebarHover, elevado, statusAusente, statusOcupado,
      statusOffline;
  std::optional<GradienteTema> gradiente;
  std::optional<QColor> colunaRail, colunaLateral, colunaConteudo;
  bool operator==(const Paleta&) const = default;
};

// The dark green palette used whenever no theme applies.
const Paleta& paletaPadrao();

// A colour with its alpha set to a fraction (kept at 16 bits, not rounded to 8).
QColor comAlfa(QColor cor, qreal alfa);

class T {
 public:
  // The process's palette; notifies on every assignment of a different record.
  static Observavel<Paleta>& paleta();
  static const Paleta& p() { return paleta().valor(); }

  static QColor tinta() { return p().tinta; }
  static QColor tinta70() { return p().tinta70; }
  static QColor tinta45() { return p().tinta45; }
  static QColor tinta15() { return p().tinta15; }
  static QColor regra() { return p().regra; }
  static QColor acento() { return p().acento; }
  static QColor roxo() { return p().roxo; }
  static QColor noite() { return p().noite; }
  static QColor fundo() { return p().fundo; }
  static QColor card() { return p().card; }
  static QColor secundario() { return p().secundario; }
  static QColor secundarioHover() { return p().secundarioHover; }
  static QColor acentoHover() { return p().acentoHover; }
  static QColor sobreAcento() { return p().sobreAcento; }
  static QColor mudo() { return p().mudo; }
  static QColor divisa() { return p().divisa; }
  static QColor destrutivo() { return p().destrutivo; }
  static QColor destrutivoHover() { return p().destrutivoHover; }
  static QColor aviso() { return p().aviso; }
  static QColor controleBgHover() { return p().controleBgHover; }
  static QColor controleAnel() { return p().controleAnel; }
  static QColor sidebar() { return p().sidebar; }
  static QColor sidebarHover() { return p().sidebarHover; }
  static QColor elevado() { return p().elevado; }
  static QColor statusAusente() { return p().statusAusente; }
  static QColor statusOcupado() { return p().statusOcupado; }
  static QColor statusOffline() { return p().statusOffline; }

  static QColor colunaRail() { return p().colunaRail.value_or(p().noite); }
  static QColor colunaLateral() { return p().colunaLateral.value_or(p().sidebar); }
  static QColor colunaConteudo() { return p().colunaConteudo.value_or(p().fundo); }
};

namespace tokens {
// Fixed colours outside the palette.
inline const QColor corSelecao = comAlfa(QColor(0x9B, 0x80, 0xEC), 0.35);
inline const QColor cinzaIcone = QColor(0x94, 0xA3, 0xB8);
}  // namespace tokens
