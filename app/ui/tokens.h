#pragma once
// The application-wide toolkit theme built from the running palette.
#include <QFont>
#include <QPalette>
#include <QString>

namespace tokens {

struct TemaOndrel {
  QPalette paleta;
  QFont fonte;
  QString folhaDeEstilo;  // only scrollbars and tooltips
};

// Built from T::paleta's current value.
TemaOndrel temaOndrel();
// Installs the kit style and the current theme on the application and repaints every widget.
void aplicarNaAplicacao();
// aplicarNaAplicacao now and on every palette change, for the rest of the process.
void acompanharPaleta();

}  // namespace tokens
