#pragma once
// Whether the system asks for animations to be switched off: the desktop portal's setting
// "enable-animations" of "org.gnome.desktop.interface", or, when no portal answers, Qt's general
// UI effects. Read on first use and followed while the process runs. The skeleton and the tiles
// stand still while it holds (as they do under the kit's own reduced-motion switch).
namespace room {
bool semAnimacoes();
}
