#pragma once
// The named colour themes, their derived palettes, and the per-account choice kept in the
// preference "temaZumel" = {"codigo", "conta"}.
#include <QJsonObject>
#include <QString>
#include <QVector>
#include <optional>

#include "app/ui/paleta.h"

struct TemaZumel {
  QString codigo;
  QString nome;
  bool claro = false;
  QColor fundo;
  std::array<QColor, 3> cores;
  qreal angulo = 0;
};

namespace temas {
const QVector<TemaZumel>& todos();
const TemaZumel* porCodigo(const QString& codigo);
Paleta paletaDoTema(const TemaZumel& tema);
// The theme stored for this profile (the preference must name its "id"), else none.
const TemaZumel* vigente(const std::optional<QJsonObject>& perfil);
// Applies the profile's theme to T::paleta (default palette without one); an unchanged
// theme does nothing.
void aplicarTema(const std::optional<QJsonObject>& perfil);
// Stores and applies a chosen code (none clears the choice). False for an unlisted code, and
// for no profile (there is no account to remember it for).
bool escolherTema(const std::optional<QString>& codigo, const std::optional<QJsonObject>& perfil);
// Forgets which theme was applied last (tests).
void esquecerUltimo();
}  // namespace temas
