#pragma once
// The kit's bundled faces: the text face behind "FamiljenGrotesk" and the twelve decorative
// fonts a profile picks for its display name ("fonte_nome") and its chat messages ("fonte_chat").
#include <QJsonObject>
#include <QString>
#include <QVector>
#include <optional>

#include "app/ui/texto.h"

struct FonteZumel {
  QString codigo, nome, familia;
  qreal escala = 1;
  bool peso600 = false;
};

enum class UsoFonteZumel { nome, chat };

namespace fontes {
// Registers the text face once; later calls do nothing. The profile faces are registered when
// `familiaReal` is first asked for one.
void registrar();
const QVector<FonteZumel>& lista();
// The family the toolkit registered for a profile family ("ZumelCaveat" → "Caveat"); empty
// when its file did not load.
QString familiaReal(const QString& familia);
}  // namespace fontes

// The profile's font for that use: a text that is a code of the list, else none.
std::optional<FonteZumel> fonteZumelDe(const std::optional<QJsonObject>& perfil, UsoFonteZumel uso);
// A copy of `estilo` in the font: family (falling back to the kit family), size × escala (none
// stays none), weight 600 or 400.
EstiloTexto aplicarFonteZumel(const EstiloTexto& estilo, const FonteZumel& fonte);
EstiloTexto comFonteZumel(const EstiloTexto& estilo, const std::optional<QJsonObject>& perfil, UsoFonteZumel uso);
