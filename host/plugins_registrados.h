#pragma once
#include "engine/contexto_plugin.h"
#include "engine/registro_plugins.h"

namespace hospedeiro {
// Registers the native services in their fixed order: deep links, audio player, WebRTC,
// hotkeys, notifications, screen, URL launcher, browser, window manager.
void registrarPlugins(engine::RegistroPlugins* registro, const engine::ContextoPlugin& ctx);
}
