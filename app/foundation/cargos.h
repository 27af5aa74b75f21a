#pragma once
// Community roles and the lowest role each action needs. These only decide what the application
// offers; the site's rules decide what it accepts.
#include <QHash>
#include <QString>
#include <optional>

struct Cargo {
  int nivel = 0;
  QString rotulo;
  QString icone;  // icon name of the icon set
};

namespace dados {

// "dono" 4, "admin" 3, "moderador" 2, "membro" 1.
const QHash<QString, Cargo>& tabelaCargos();
// Action → lowest role allowed to do it.
const QHash<QString, QString>& cargoMinimo();

// 0 for nothing or a key not in the table (keys are lower case).
int nivelCargo(const std::optional<QString>& cargo);
bool peloMenos(const std::optional<QString>& cargo, const QString& minimo);
// False for an action not in the table.
bool pode(const std::optional<QString>& cargo, const QString& acao);

}  // namespace dados
