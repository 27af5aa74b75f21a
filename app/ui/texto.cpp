/*
 * Turns pixel sizes into cached fonts, combines them with palette colours into text styles, and
 * shapes single lines for repeated drawing. Each style asks fontePx() for its font, and the first
 * font built also registers the kit family. A LinhaPronta has to go through preparar() before it
 * is drawn; its paint methods use only what was stored there.
 */
#include "app/ui/texto.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>
#include <unordered_map>

#include "app/ui/fontes_perfil.h"
#include "app/ui/paleta.h"

namespace {
qreal dpiLogico() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->logicalDotsPerInchY() : 96.0;
}
// Each step takes the weights from its threshold up to the next: 599 is Medium, 600 is DemiBold.
QFont::Weight peso(int css) {
  if (css >= 700) return QFont::Bold;
  if (css >= 600) return QFont::DemiBold;
  if (css >= 500) return QFont::Medium;
  return QFont::Normal;
}
}  // namespace

QFont fontePx(qreal px, int css, qreal espacamento) {
  struct Chave {
    // The screen's dpi is part of the key because the point size depends on it; after a dpi change
    // the same pixel size gets a new font.
    qreal px, dpi, espacamento;
    int peso;
    bool operator==(const Chave&) const = default;
  };
  struct Hash {
    size_t operator()(const Chave& c) const { return qHashMulti(0, c.px, c.dpi, c.espacamento, c.peso); }
  };
  static std::unordered_map<Chave, QFont, Hash> fontes;
  const qreal dpi = dpiLogico();
  const Chave k{px, dpi, espacamento, css};
  if (auto it = fontes.find(k); it != fontes.end()) return it->second;
  registrarFontesDoKit();
  QFont f(QString::fromLatin1(kFamilia));
  // Points accept fractions: 14.4 px at 96 dpi becomes 10.8 pt, and EstiloTexto::tamanho()
  // reverses the sum.
  f.setPointSizeF(px * 72.0 / dpi);
  f.setWeight(peso(css));
  if (espacamento != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, espacamento);
  return fontes.emplace(k, f).first->second;
}

qreal EstiloTexto::tamanho() const { return fonte.pointSizeF() * dpiLogico() / 72.0; }

namespace Tx {
// Letter spacing grows with the size: a 40 px heading is tightened by 0.6 px per letter.
EstiloTexto cartaz(qreal tamanho) { return {fontePx(tamanho, 700, -0.015 * tamanho), T::tinta(), 1.0}; }
EstiloTexto corpo(qreal tamanho, const OpcoesCorpo& op) {
  return {fontePx(tamanho, op.peso), op.cor.value_or(T::tinta()), op.altura};
}
EstiloTexto rotulo(const OpcoesRotulo& op) {
  return {fontePx(op.tamanho, 600, 0.16 * op.tamanho), op.cor.value_or(T::tinta70()), std::nullopt};
}
EstiloTexto dica() { return {fontePx(14), T::tinta70(), std::nullopt}; }
}  // namespace Tx

void LinhaPronta::preparar(const QString& texto, const QFont& fonte, qreal larguraMax) {
  // The flag matters for the first call, whose arguments could equal the default members although
  // nothing has been shaped yet.
  if (_pronta && larguraMax == _larguraMax && texto == _texto && fonte == _fonte) return;
  _pronta = true;
  _texto = texto;
  _fonte = fonte;
  _larguraMax = larguraMax;
  const QFontMetricsF fm(fonte);
  // Only a negative limit means no limit; zero still elides.
  _exibido = larguraMax < 0 ? texto : fm.elidedText(texto, Qt::ElideRight, larguraMax);
  _largura = fm.horizontalAdvance(_exibido);
  // The line box drawText centres: the laid-out line's ascent + descent (fallback fonts
  // included), without leading.
  QTextLayout layout(_exibido, fonte);
  layout.beginLayout();
  QTextLine linha = layout.createLine();
  // Wide enough that the text stays on one line and the metrics cover all of it.
  if (linha.isValid()) linha.setLineWidth(0x01000000);
  layout.endLayout();
  _alturaLinha = linha.isValid() ? linha.ascent() + linha.descent() : fm.height();
  _ascendente = linha.isValid() ? linha.ascent() : fm.ascent();
  _larguraNatural = linha.isValid() ? linha.naturalTextWidth() : 0;
  _estatico.setTextFormat(Qt::PlainText);
  _estatico.setText(_exibido);
  // Laid out here for the font the paint methods set; drawing with a different one would make
  // QStaticText lay it out again.
  _estatico.prepare(QTransform(), fonte);
}

void LinhaPronta::pintar(QPainter& p, const QRectF& r) const {
  if (_exibido.isEmpty()) return;
  const QPointF topo(r.x(), r.y() + (r.height() - _alturaLinha) / 2);
  p.setFont(_fonte);
  // drawText clips to its rectangle when the text overflows it.
  if (!r.contains(QRectF(topo, QSizeF(_larguraNatural, _alturaLinha)))) {
    p.save();
    // Intersecting keeps a clip the caller has already set.
    p.setClipRect(r, Qt::IntersectClip);
    p.drawStaticText(topo, _estatico);
    p.restore();
    return;
  }
  p.drawStaticText(topo, _estatico);
}

void LinhaPronta::pintarNaBase(QPainter& p, QPointF base) const {
  if (_exibido.isEmpty()) return;
  p.setFont(_fonte);
  // Static text is placed by its top edge, so the ascent comes off: baseline 17 with ascent 14
  // draws from y 3.
  p.drawStaticText(QPointF(base.x(), base.y() - _ascendente), _estatico);
}

QFont fonteEmoji(qreal px) {
  QFont f = fontePx(px);
  // Changes a copy, so the cached font keeps its own families. The kit family comes last, for
  // characters the emoji faces lack.
  f.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"), QStringLiteral("Apple Color Emoji"),
                 QString::fromLatin1(kFamilia)});
  return f;
}

void registrarFontesDoKit() {
  // The static's initialiser runs once, so later calls do nothing.
  static const bool feito = [] {
    // The bundled face carries its own family name; glyphs it lacks come from DejaVu Sans.
    fontes::registrar();
    QStringList por{QStringLiteral("DejaVu Sans")};
    // The real face goes ahead of DejaVu Sans, because substitutes are tried in order.
    if (const QString real = fontes::familiaReal(QString::fromLatin1(kFamilia)); !real.isEmpty()) por.prepend(real);
    QFont::insertSubstitutions(QString::fromLatin1(kFamilia), por);
    return true;
  }();
  (void)feito;
}
