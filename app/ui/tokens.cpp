/*
 * Turns the T colour tokens into a Qt palette and fonts, and installs them together with a proxy
 * style over Fusion. acompanharPaleta applies the theme and registers one listener, which runs
 * aplicarNaAplicacao again when the palette changes; that rebuilds the theme through temaOndrel
 * but creates the style only once. The style overrides a few hints, metrics and drawings and
 * leaves the rest to Fusion. Scroll bar painting and mouse geometry both come from alcaDaBarra, so
 * what is drawn is also what can be grabbed. A QApplication must exist before the theme is
 * applied.
 */
#include "app/ui/tokens.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <QWidget>

#include "app/ui/cores.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"

namespace {

// Shortest scroll handle in pixels, shared by alcaDaBarra and the PM_ScrollBarSliderMin metric so
// that both report the same limit.
constexpr int kAlcaMinima = 24;

void pintarCaixaDoMenu(const QStyleOption* op, QPainter* p) {
  const bool ligado = op->state & QStyle::State_On;
  const bool ativo = op->state & QStyle::State_Enabled;
  const qreal lado = std::min(op->rect.width(), op->rect.height()) - 1;
  // The box is square and centred even if the option's rect is not. For a 16 by 16 rect at the
  // origin, center() is 7 and lado is 15, so r starts at 0 and is 14 wide.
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
    // drawPath also fills open paths, so the accent brush is cleared to leave the tick a bare
    // stroke.
    p->setBrush(Qt::NoBrush);
    p->drawPath(v);
  }
  p->restore();
}

// Scroll bars are a thin rounded handle on nothing: no arrows, no groove.
QRect alcaDaBarra(const QStyleOptionSlider* sb) {
  // The handle takes the share of the bar that one page takes of the whole content. With a range
  // of 0 to 800, a page step of 200 and a 500 px bar, it is 200 * 500 / 1000 = 100 px; at position
  // 400 it starts halfway along the 400 px left over, at 200. When minimum equals maximum there is
  // nothing to scroll and it fills the bar.
  const bool horizontal = sb->orientation == Qt::Horizontal;
  const int comprimento = horizontal ? sb->rect.width() : sb->rect.height();
  int alca = comprimento;
  if (sb->maximum != sb->minimum) {
    // Widened before subtracting: the distance between two int limits can exceed an int, as can
    // the product on the next line.
    const qint64 faixa = qint64(sb->maximum) - sb->minimum;
    alca = int(qint64(sb->pageStep) * comprimento / (faixa + sb->pageStep));
    if (alca < kAlcaMinima || faixa > INT_MAX / 2) alca = kAlcaMinima;
    // On a bar shorter than the minimum handle, the handle shrinks to the bar, which keeps the
    // travel passed below from going negative.
    alca = std::min(alca, comprimento);
  }
  const int inicio = QStyle::sliderPositionFromValue(sb->minimum, sb->maximum, sb->sliderPosition, comprimento - alca, sb->upsideDown);
  return horizontal ? QRect(sb->rect.x() + inicio, sb->rect.y(), alca, sb->rect.height())
                    : QRect(sb->rect.x(), sb->rect.y() + inicio, sb->rect.width(), alca);
}

void pintarBarra(const QStyleOptionSlider* sb, QPainter* p) {
  if (!(sb->subControls & QStyle::SC_ScrollBarSlider)) return;
  const QRect alca = alcaDaBarra(sb);
  if (alca.isEmpty()) return;
  // Highlights only when the handle itself is the active part, under the mouse or pressed;
  // hovering over the empty track does not count.
  const bool sobre = (sb->activeSubControls & QStyle::SC_ScrollBarSlider) && (sb->state & (QStyle::State_MouseOver | QStyle::State_Sunken));
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(Qt::NoPen);
  p->setBrush(sobre ? T::tinta70() : T::secundarioHover());
  // A radius of 3 is half the 6 px extent given by pixelMetric, which makes the handle's ends full
  // half circles. Change the two together.
  p->drawRoundedRect(QRectF(alca), 3, 3);
  p->restore();
}

// Fields opt in through the dynamic property "kitCampo"; a null widget or an unset property gives
// false, so ordinary line edits keep Fusion's panel.
bool ehCampoDoKit(const QWidget* w) { return w && w->property("kitCampo").toBool(); }

class EstiloOndrel : public QProxyStyle {
 public:
  // QProxyStyle takes ownership of the Fusion style created here.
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
      case PM_ScrollBarSliderMin: return kAlcaMinima;
      case PM_TextCursorWidth: return 2;
      // Zero, since the tip's padding is set as contents margins in polish.
      case PM_ToolTipLabelFrameWidth: return 0;
      default: return QProxyStyle::pixelMetric(m, op, w);
    }
  }
  void polish(QWidget* w) override {
    QProxyStyle::polish(w);
    // The tip's border and padding; QTipLabel sets its own margin after polishing, so the
    // padding goes in the contents margins.
    if (w->inherits("QTipLabel")) w->setContentsMargins(6, 4, 6, 4);
  }
  void drawPrimitive(PrimitiveElement e, const QStyleOption* op, QPainter* p, const QWidget* w) const override {
    switch (e) {
      case PE_FrameFocusRect: return;  // the kit draws its own focus marks
      case PE_PanelLineEdit:
      case PE_FrameLineEdit:
        if (ehCampoDoKit(w)) return;  // the kit's field draws its own box
        break;
      case PE_PanelTipLabel:
        p->save();
        p->fillRect(op->rect, T::noite());
        p->setPen(T::tinta15());
        p->setBrush(Qt::NoBrush);
        // A one pixel outline from drawRect lands one pixel past the rect's width and height, so
        // the rect is shrunk to keep the right and bottom edges inside the tip.
        p->drawRect(op->rect.adjusted(0, 0, -1, -1));
        p->restore();
        return;
      case PE_IndicatorCheckBox:
        // Only menus get the kit's box; check boxes on other widgets, or drawn without a widget,
        // go on to Fusion.
        if (qobject_cast<const QMenu*>(w)) {
          // Fusion's box is drawn in shades of the window colour: invisible on a dark menu.
          pintarCaixaDoMenu(op, p);
          return;
        }
        break;
      default: break;
    }
    QProxyStyle::drawPrimitive(e, op, p, w);
  }
  void drawComplexControl(ComplexControl c, const QStyleOptionComplex* op, QPainter* p, const QWidget* w) const override {
    if (c == CC_ScrollBar)
      if (const auto* sb = qstyleoption_cast<const QStyleOptionSlider*>(op)) return pintarBarra(sb, p);
    QProxyStyle::drawComplexControl(c, op, p, w);
  }
  QRect subControlRect(ComplexControl c, const QStyleOptionComplex* op, SubControl sc, const QWidget* w) const override {
    if (c == CC_ScrollBar)
      if (const auto* sb = qstyleoption_cast<const QStyleOptionSlider*>(op)) {
        // Same geometry as the painting. The page areas are what remains on either side of the
        // handle, and QRect's two-point form includes both corners, hence the 1 px steps: a handle
        // covering 200 to 299 leaves 0 to 199 before it and 300 onwards after it. With the handle
        // at the very start, the first area has zero width or height and is empty.
        const QRect alca = alcaDaBarra(sb);
        const bool horizontal = sb->orientation == Qt::Horizontal;
        switch (sc) {
          case SC_ScrollBarSlider: return alca;
          // The groove is the whole bar because no arrows take space from it, matching the full
          // length alcaDaBarra uses for the handle's travel.
          case SC_ScrollBarGroove: return sb->rect;
          case SC_ScrollBarSubPage:
            return horizontal ? QRect(sb->rect.topLeft(), QPoint(alca.left() - 1, sb->rect.bottom()))
                              : QRect(sb->rect.topLeft(), QPoint(sb->rect.right(), alca.top() - 1));
          case SC_ScrollBarAddPage:
            return horizontal ? QRect(QPoint(alca.right() + 1, sb->rect.top()), sb->rect.bottomRight())
                              : QRect(QPoint(sb->rect.left(), alca.bottom() + 1), sb->rect.bottomRight());
          default: return QRect();  // no arrows, no first/last buttons
        }
      }
    return QProxyStyle::subControlRect(c, op, sc, w);
  }
};

}  // namespace

namespace tokens {

TemaOndrel temaOndrel() {
  TemaOndrel t;
  QPalette& p = t.paleta;
  // All three groups get the same colours first, so an inactive window looks like an active one;
  // the loop over the disabled text roles must stay after this one or its dimmer colours would be
  // overwritten.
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
  t.fonteDica = fontePx(12);
  return t;
}

void aplicarNaAplicacao() {
  if (!qApp) return;
  // Runs before temaOndrel, which asks for the kit's fonts.
  registrarFontesDoKit();
  // The style is installed on the first call only. It holds no colours of its own, so later
  // palette changes need just a new QPalette and a repaint, not a new style.
  static bool estilo = false;
  if (!estilo) {
    estilo = true;
    QApplication::setStyle(new EstiloOndrel);
  }
  const TemaOndrel t = temaOndrel();
  QApplication::setPalette(t.paleta);
  QApplication::setFont(t.fonte);
  QToolTip::setFont(t.fonteDica);
  QToolTip::setPalette(t.paleta);
  // Painted controls read the tokens at paint time; a repaint is all they need.
  for (QWidget* w : QApplication::allWidgets()) w->update();
}

void acompanharPaleta() {
  static bool feito = false;
  // Applied before the flag is checked, so a repeated call still refreshes the theme but does not
  // add a second listener.
  aplicarNaAplicacao();
  if (feito) return;
  feito = true;
  T::paleta().ouvir(qApp, [](const Paleta&) { aplicarNaAplicacao(); });
}

}  // namespace tokens
