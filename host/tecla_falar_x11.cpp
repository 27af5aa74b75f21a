/*
 * Listens for one key through raw events on a private X connection. Installing opens the
 * connection and selects the events; a socket notifier then wakes ler, which drains the queue and
 * reports presses and releases of the current keycode. Removing closes the connection, possibly
 * from inside a report, so ler and fechar are written to survive that.
 */
#include "host/tecla_falar_x11.h"

#include <QSocketNotifier>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace tecla_falar {

unsigned long keysymDe(int c) {
  if (c >= 'A' && c <= 'Z') return XK_a + (c - 'A');
  if (c >= '0' && c <= '9') return XK_0 + (c - '0');
  // The function keysyms are consecutive, so 116 gives XK_F1 + 4, which is F5.
  if (c >= 112 && c <= 135) return XK_F1 + (c - 112);
  switch (c) {
    case 32: return XK_space;
    case 20: return XK_Caps_Lock;
    case 192: return XK_grave;
    case 160: return XK_Shift_L;
    case 162: return XK_Control_L;
    case 164: return XK_Alt_L;
    default: return XK_k;
  }
}

namespace {

class FonteX11 final : public FonteTeclas {
 public:
  ~FonteX11() override { fechar(); }

  bool instalar(int codigo) override {
    // An open connection is reused, so a second call only changes the key being watched.
    if (!_d && !abrir()) return false;
    _codigo = codigo;
    _keycode = XKeysymToKeycode(_d, keysymDe(codigo));
    selecionar(true);
    return true;
  }

  // Unselects the events and closes the connection.
  void remover() override {
    if (!_d) return;
    selecionar(false);
    fechar();
  }

  bool apertada() override {
    // Keycode 0 means the current layout has no key for this keysym.
    if (!_d || !_keycode) return false;
    char mapa[32];
    XQueryKeymap(_d, mapa);
    // The map holds one bit for each of 256 keycodes: keycode 45 is byte 5, bit 5.
    return (mapa[_keycode / 8] >> (_keycode % 8)) & 1;
  }

 private:
  bool abrir() {
    _d = XOpenDisplay(nullptr);
    if (!_d) return false;
    // maior and menor go in as the version wanted and come back as the version the server grants,
    // which the check below reads.
    int evento = 0, erro = 0, maior = 2, menor = 1;
    if (!XQueryExtension(_d, "XInputExtension", &_opcode, &evento, &erro) ||
        XIQueryVersion(_d, &maior, &menor) != Success || (maior == 2 && menor < 1)) {
      fechar();
      return false;
    }
    _notificador = std::make_unique<QSocketNotifier>(ConnectionNumber(_d), QSocketNotifier::Read);
    QObject::connect(_notificador.get(), &QSocketNotifier::activated, [this] { ler(); });
    return true;
  }

  void fechar() {
    // It may be this notifier's own signal that got us here.
    if (_notificador) {
      // Disabled before the display closes, so it never watches a closed descriptor.
      _notificador->setEnabled(false);
      _notificador.release()->deleteLater();
    }
    if (_d) XCloseDisplay(_d);
    _d = nullptr;
  }

  void selecionar(bool ligar) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (ligar) {
      XISetMask(bits, XI_RawKeyPress);
      XISetMask(bits, XI_RawKeyRelease);
    }
    // With no bits set, the same request cancels the earlier selection.
    XIEventMask m{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(_d, DefaultRootWindow(_d), &m, 1);
    // Sends the request now; otherwise it could sit in Xlib's buffer while the program waits for
    // events.
    XFlush(_d);
  }

  void ler() {
    // Drains everything, because events Xlib has already read no longer wake the socket notifier.
    // _d is tested again each round since a callback may have closed it.
    while (_d && XPending(_d)) {
      XEvent ev;
      XNextEvent(_d, &ev);
      if (ev.type == MappingNotify) {
        // A new keyboard layout may put the key on another keycode.
        XRefreshKeyboardMapping(&ev.xmapping);
        _keycode = XKeysymToKeycode(_d, keysymDe(_codigo));
        continue;
      }
      if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != _opcode || !XGetEventData(_d, &ev.xcookie))
        continue;
      const auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
      const int tipo = ev.xcookie.evtype;
      // Worked out before the event data is freed, as raw points into it.
      const bool nossa = (tipo == XI_RawKeyPress || tipo == XI_RawKeyRelease) && raw->detail == int(_keycode);
      // Freed before the callback, after which the connection may be gone.
      XFreeEventData(_d, &ev.xcookie);
      // The callback may remove the source, closing the connection.
      if (nossa && aoMudar) aoMudar(tipo == XI_RawKeyPress);
    }
  }

  Display* _d = nullptr;
  int _opcode = 0;
  int _codigo = kTeclaPadrao;
  KeyCode _keycode = 0;
  std::unique_ptr<QSocketNotifier> _notificador;
};

}  // namespace

std::unique_ptr<FonteTeclas> criarFonteX11() { return std::make_unique<FonteX11>(); }

}  // namespace tecla_falar
