#pragma once
// The host's factory for this service.
#include <QObject>

#include "engine/contexto_plugin.h"

namespace plugins::urllauncher {
QObject* criar(const engine::ContextoPlugin& ctx);
}
