#pragma once
// Text styles. Sizes are fractional logical px; colours default to the palette at call time.
#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

inline constexpr auto kFamilia = "FamiljenGrotesk";

// A font of the kit family at a fractional pixel size (QFont::setPixelSize takes only ints).
QFont fontePx(qreal px, int peso = 400);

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

// Makes the kit family resolve to an installed face (until the brand font is bundled).
void registrarFontesDoKit();
