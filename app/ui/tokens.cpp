#include "app/ui/tokens.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

#include "app/ui/cores.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"

namespace {

void pintarCaixaDoMenu(const QStyleOption* op, QPainter* p) {
  const bool ligado = op->state & QStyle::State_On;
  const bool ativo = op->state & QStyle::State_Enabled;
  const qreal lado = std::min(op->rect.width(), op->rect.height()) - 1;
  const QRectF r(op->rect.center().x() - lado / 2 + 0.5, op->rect.center().y() - lado / 2 + 0.5, lado - 1, lado - 1);
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setOpacity(ativo ? 1 : 0.55);
  p->setPen(QPen(ligado ? T::acento() : T::tinta70(), 1.5));
  p->setBrush(ligado ? QBrush(T::acento()) : Qt::NoBrush);
  p->drawRoundedRect(r, 3, 3);
  if (ligado) {
    QPainterPath v;
    v.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
    v.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.72);
    v.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.30);
    p->setPen(QPen(T::sobreAcento(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(Qt::NoBrush);
    p->drawPath(v);
  }
  p->restore();
}

class EstiloOndrel : public QProxyStyle {
 public:
  EstiloOndrel() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  int styleHint(StyleHint h, const QStyleOption* op, const QWidget* w, QStyleHintReturn* r) const override {
    switch (h) {
      case SH_ToolTip_WakeUpDelay: return 500;
      case SH_LineEdit_PasswordCharacter: return 0x2022;
      case SH_EtchDisabledText: return 0;  // the etch is a light copy: disabled would read brighter
      default: return QProxyStyle::styleHint(h, op, w, r);
    }
  }
  int pixelMetric(PixelMetric m, const QStyleOption* op, const QWidget* w) const override {
    switch (m) {
      case PM_ScrollBarExtent: return 6;
      case PM_TextCursorWidth: return 2;
      default: return QProxyStyle::pixelMetric(m, op, w);
    }
  }
  void drawPrimitive(PrimitiveElement e, const QStyleOption* op, QPainter* p, const QWidget* w) const override {
    if (e == PE_FrameFocusRect) return;  // the kit draws its own focus marks
    if (e == PE_IndicatorCheckBox && qobject_cast<const QMenu*>(w)) {
      // Fusion's box is drawn in shades of the window colour: invisible on a dark menu.
      pintarCaixaDoMenu(op, p);
      return;
    }
    QProxyStyle::drawPrimitive(e, op, p, w);
  }
};

QString rgba(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

}  // namespace

namespace tokens {

TemaOndrel temaOndrel() {
  TemaOndrel t;
  QPalette& p = t.paleta;
  for (auto grupo : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(grupo, QPalette::Window, T::fundo());
    p.setColor(grupo, QPalette::WindowText, T::tinta());
    p.setColor(grupo, QPalette::Text, T::tinta());
    p.setColor(grupo, QPalette::ButtonText, T::tinta());
    p.setColor(grupo, QPalette::Base, T::noite());
    p.setColor(grupo, QPalette::AlternateBase, T::card());
    p.setColor(grupo, QPalette::Button, T::card());
    p.setColor(grupo, QPalette::Highlight, corSelecao);
    p.setColor(grupo, QPalette::HighlightedText, T::tinta());
    p.setColor(grupo, QPalette::ToolTipBase, T::noite());
    p.setColor(grupo, QPalette::ToolTipText, T::tinta());
    p.setColor(grupo, QPalette::PlaceholderText, T::tinta70());
    p.setColor(grupo, QPalette::Link, T::acento());
  }
  // Disabled text is dimmer than enabled text (the menus of the tray and of the fields).
  for (auto papel : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, papel, cores::misturar(T::fundo(), T::tinta(), 0.45));
  t.fonte = fontePx(14.08);
  t.folhaDeEstilo =
      QStringLiteral(
          "QScrollBar:vertical{background:transparent;width:6px;margin:0;border:none;}"
          "QScrollBar:horizontal{background:transparent;height:6px;margin:0;border:none;}"
          "QScrollBar::handle{background:%1;border-radius:3px;min-height:24px;min-width:24px;}"
          "QScrollBar::handle:hover{background:%2;}"
          "QScrollBar::add-line,QScrollBar::sub-line{width:0;height:0;border:none;background:none;}"
          "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}"
          "QLineEdit[kitCampo=\"true\"],QPlainTextEdit[kitCampo=\"true\"],QWidget[kitCampo=\"true\"]{background:transparent;border:none;}"
          "QToolTip{background:%3;color:%4;border:1px solid %5;font-family:\"%6\";font-size:12px;padding:4px 6px;}")
          .arg(rgba(T::secundarioHover()), rgba(T::tinta70()), rgba(T::noite()), rgba(T::tinta()), rgba(T::tinta15()),
               QString::fromLatin1(kFamilia));
  return t;
}

void aplicarNaAplicacao() {
  if (!qApp) return;
  registrarFontesDoKit();
  static bool estilo = false;
  if (!estilo) {
    estilo = true;
    QApplication::setStyle(new EstiloOndrel);
  }
  const TemaOndrel t = temaOndrel();
  QApplication::setPalette(t.paleta);
  QApplication::setFont(t.fonte);
  qApp->setStyleSheet(t.folhaDeEstilo);
  // Painted controls read the tokens at paint time; a repaint is all they need.
  for (QWidget* w : QApplication::allWidgets()) w->update();
}

void acompanharPaleta() {
  static bool feito = false;
  aplicarNaAplicacao();
  if (feito) return;
  feito = true;
  T::paleta().ouvir(qApp, [](const Paleta&) { aplicarNaAplicacao(); });
}

}  // namespace tokens
