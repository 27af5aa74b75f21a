/*
 * Asks the X server for the window's attributes and takes a missing reply as proof that the window
 * is gone; the round trip blocks the caller until the server answers.
 */
#include "plugins/webrtc/janela_x11.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace webrtc::detalhe {

bool janelaExiste(quint64 xid) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return true;
  xcb_generic_error_t* erro = nullptr;
  xcb_get_window_attributes_reply_t* r =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(xid)), &erro);
  const bool existe = r != nullptr;
  free(r);
  free(erro);
  return existe;
}

}  // namespace webrtc::detalhe
