#include "app/ui/texto.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include "app/ui/paleta.h"

namespace {
qreal dpiLogico() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->logicalDotsPerInchY() : 96.0;
}
QFont::Weight peso(int css) {
  if (css >= 700) return QFont::Bold;
  if (css >= 600) return QFont::DemiBold;
  if (css >= 500) return QFont::Medium;
  return QFont::Normal;
}
}  // namespace

QFont fontePx(qreal px, int css) {
  registrarFontesDoKit();
  QFont f(QString::fromLatin1(kFamilia));
  f.setPointSizeF(px * 72.0 / dpiLogico());
  f.setWeight(peso(css));
  return f;
}

qreal EstiloTexto::tamanho() const { return fonte.pointSizeF() * dpiLogico() / 72.0; }

namespace Tx {
EstiloTexto cartaz(qreal tamanho) {
  QFont f = fontePx(tamanho, 700);
  f.setLetterSpacing(QFont::AbsoluteSpacing, -0.015 * tamanho);
  return {f, T::tinta(), 1.0};
}
EstiloTexto corpo(qreal tamanho, const OpcoesCorpo& op) {
  return {fontePx(tamanho, op.peso), op.cor.value_or(T::tinta()), op.altura};
}
EstiloTexto rotulo(const OpcoesRotulo& op) {
  QFont f = fontePx(op.tamanho, 600);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.16 * op.tamanho);
  return {f, op.cor.value_or(T::tinta70()), std::nullopt};
}
EstiloTexto dica() { return {fontePx(14), T::tinta70(), std::nullopt}; }
}  // namespace Tx

void registrarFontesDoKit() {
  static const bool feito = [] {
    QFont::insertSubstitutions(QString::fromLatin1(kFamilia),
                               {QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")});
    return true;
  }();
  (void)feito;
}
