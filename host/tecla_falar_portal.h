#pragma once
// Global keys in a Wayland session: the desktop portal's GlobalShortcuts. XWayland only sees
// the keys of X11 clients, so the X11 source would install and never hear a key there. The
// portal binds one shortcut; the desktop chooses (and may let the user change) its trigger,
// and reports it held (Activated) and released (Deactivated).
#include <QDBusConnection>
#include <memory>

#include "host/tecla_falar.h"

namespace tecla_falar {

// Installing fails at once when the bus has no GlobalShortcuts portal; a refusal that comes
// later (the user declines, the session fails) is reported through `aoFalhar`.
std::unique_ptr<FonteTeclas> criarFontePortal(QDBusConnection barramento = QDBusConnection::sessionBus());

// Whether this process runs in a Wayland session.
bool sessaoWayland();

}  // namespace tecla_falar
