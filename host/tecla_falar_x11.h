#pragma once
// Global keys on X11: XInput2 raw key events on the root window, on a connection of our own.
// Raw events reach every listener whatever has the focus or a grab, and consuming them is not
// possible, so the key still reaches the focused program. Under Wayland only X11 clients'
// keys reach XWayland, so a Wayland session uses the desktop's GlobalShortcuts portal instead
// (host/tecla_falar_portal.h); where the desktop offers none, push-to-talk can't be switched on.
#include <memory>

#include "host/tecla_falar.h"

namespace tecla_falar {

// Opens its display when installed; installing fails without X or XInput 2.1.
std::unique_ptr<FonteTeclas> criarFonteX11();

// The X keysym the table's virtual-key code stands for (fall-back: k).
unsigned long keysymDe(int codigo);

}  // namespace tecla_falar
