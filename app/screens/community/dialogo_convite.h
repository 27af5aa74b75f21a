#pragma once
// The invite dialog's rules that tests read as tables.
#include <QJsonObject>
#include <QString>

namespace modais_comunidade {

// "expira 07 de mar." (local time) or "sem validade", " · ", "N usos" or "N de M usos".
QString limitesDe(const QJsonObject& link);

}  // namespace modais_comunidade
