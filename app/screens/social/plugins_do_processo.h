#pragma once
// Binds the plug-in browser to each sign-in's plug-in unit: its closer and what it shows feed
// the access checks, a sign-in's end drops its web storage, and refreshed tokens reach the page.
namespace social {
void ligarPluginsDoProcesso();
}  // namespace social
