#pragma once
// Internal. Whether an X11 window still exists, asked over Qt's own xcb connection (never
// libX11: ximagesrc holds libX11's locks from its streaming thread). True when it cannot tell
// (not on X11).
#include <QtGlobal>

namespace webrtc::detalhe {

bool janelaExiste(quint64 xid);

}  // namespace webrtc::detalhe
