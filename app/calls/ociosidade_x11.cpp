#include <QGuiApplication>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include "app/calls/ociosidade.h"
#include "app/calls/ociosidade_x11.h"

namespace ociosidade {
namespace {

// A connection of our own: Qt's is xcb, and libX11 calls on a display another thread uses
// would contend for its lock.
Display* conexao() {
  static Display* d = [] {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return static_cast<Display*>(nullptr);
    return XOpenDisplay(nullptr);
  }();
  return d;
}

}  // namespace

std::optional<int> segundos() { return segundosDe(conexao()); }

std::optional<int> segundosDe(Display* d) {
  int evento = 0, erro = 0;
  if (!d || !XScreenSaverQueryExtension(d, &evento, &erro)) return std::nullopt;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (!info) return std::nullopt;
  std::optional<int> r;
  if (XScreenSaverQueryInfo(d, DefaultRootWindow(d), info)) r = int(info->idle / 1000);
  XFree(info);
  return r;
}

}  // namespace ociosidade

std::optional<int> OciosidadeWindows::segundos() { return std::nullopt; }
