#pragma once
// The application-wide toolkit theme built from the running palette. The kit's style draws what
// the toolkit's own controls show (scroll bars, tooltips, fields' panels); no style sheet, whose
// style wraps every widget's paint.
#include <QFont>
#include <QPalette>
#include <QString>

namespace tokens {

struct TemaOndrel {
  QPalette paleta;
  QFont fonte;
  QFont fonteDica;  // tooltips
};

// Built from T::paleta's current value.
TemaOndrel temaOndrel();
// Installs the kit style and the current theme on the application and repaints every widget.
void aplicarNaAplicacao();
// aplicarNaAplicacao now and on every palette change, for the rest of the process.
void acompanharPaleta();

}  // namespace tokens
