#pragma once
// The host's factory for this service.
#include <QObject>

#include "engine/contexto_plugin.h"

namespace plugins::screen {
QObject* criar(const engine::ContextoPlugin& ctx);
}
