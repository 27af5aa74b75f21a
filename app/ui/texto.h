#pragma once
// Text styles. Sizes are fractional logical px; colours default to the palette at call time.
#include <QColor>
#include <QFont>
#include <QStaticText>
#include <QString>
#include <optional>

class QPainter;

inline constexpr auto kFamilia = "FamiljenGrotesk";

// A font of the kit family at a fractional pixel size (QFont::setPixelSize takes only ints),
// with `espacamento` px of letter spacing. Shared copies of one QFont per style, so painters
// find the font engine already resolved.
QFont fontePx(qreal px, int peso = 400, qreal espacamento = 0);
// For text that is only emoji (the picker, reaction pills): the colour faces first, so no emoji
// comes from the text fallback's monochrome glyphs.
QFont fonteEmoji(qreal px);

struct EstiloTexto {
  QFont fonte;
  QColor cor;
  std::optional<qreal> alturaLinha;  // multiple of the size; none = the font's own
  qreal tamanho() const;
};

struct OpcoesCorpo {
  std::optional<qreal> altura;
  std::optional<QColor> cor;
  int peso = 400;
};

struct OpcoesRotulo {
  std::optional<QColor> cor;
  qreal tamanho = 11.2;
};

namespace Tx {
EstiloTexto cartaz(qreal tamanho);
EstiloTexto corpo(qreal tamanho, const OpcoesCorpo& op = {});
inline EstiloTexto corpo(qreal tamanho, const QColor& cor, int peso = 400) { return corpo(tamanho, OpcoesCorpo{std::nullopt, cor, peso}); }
EstiloTexto rotulo(const OpcoesRotulo& op = {});
EstiloTexto dica();
}  // namespace Tx

// One line of plain text shaped once and drawn on every repaint; draws exactly what
// QPainter::drawText(r, Qt::AlignLeft | Qt::AlignVCenter, exibido()) would.
class LinhaPronta {
 public:
  // Shapes again only when the text, the font or the width limit changed; the text is
  // elided at the right to `larguraMax` (none when negative).
  void preparar(const QString& texto, const QFont& fonte, qreal larguraMax);
  const QString& exibido() const { return _exibido; }
  qreal largura() const { return _largura; }  // horizontal advance of exibido()
  void pintar(QPainter& p, const QRectF& r) const;
  // What drawText(QPointF(x, linhaDeBase), exibido()) would draw.
  void pintarNaBase(QPainter& p, QPointF base) const;

 private:
  QString _texto, _exibido;
  QFont _fonte;
  qreal _larguraMax = 0;
  qreal _largura = 0;
  qreal _alturaLinha = 0;
  qreal _ascendente = 0;
  qreal _larguraNatural = 0;
  bool _pronta = false;
  QStaticText _estatico;
};

// Makes the kit family resolve to an installed face (until the brand font is bundled).
void registrarFontesDoKit();
