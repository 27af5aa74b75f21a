#pragma once
#include <QString>

#include "engine/motor.h"

namespace hospedeiro {

// Loads "<dir of the program>/data/libapp.so" by absolute path and calls its entry.
// Returns "" on success, else a message for stderr.
QString iniciarApp(const QString& dirPrograma, engine::Motor* motor);

}  // namespace hospedeiro
