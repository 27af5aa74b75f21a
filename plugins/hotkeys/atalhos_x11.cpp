/*
 * Registers hotkeys as passive key grabs on the root window and receives their presses through a
 * native event filter. registrar translates the Qt key to a keycode and a modifier mask, grabs
 * that pair and stores it in _registros; nativeEventFilter looks up the same pair when a press
 * arrives and queues the callback. Without an xcb connection no filter is installed and registrar
 * answers false. The factory at the end chooses between this class and the portal one.
 */
#include "plugins/hotkeys/atalhos_x11.h"

#include <QGuiApplication>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include "plugins/hotkeys/atalho_portal.h"
#include "plugins/hotkeys/atalhos_portal.h"

namespace plugins {

namespace {

// The lock modifiers a grab must ignore: CapsLock and NumLock (Mod2 on every usual keymap).
constexpr quint16 kTravas[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

quint16 modsX(Qt::KeyboardModifiers m) {
  quint16 r = 0;
  if (m & Qt::ControlModifier) r |= XCB_MOD_MASK_CONTROL;
  if (m & Qt::ShiftModifier) r |= XCB_MOD_MASK_SHIFT;
  if (m & Qt::AltModifier) r |= XCB_MOD_MASK_1;
  if (m & Qt::MetaModifier) r |= XCB_MOD_MASK_4;
  return r;
}

// Maps by offset within three contiguous ranges: Qt::Key_C is 2 past Key_A, so it gives XK_a + 2,
// the lowercase c. Keys outside letters, digits and F1 to F12 give NoSymbol, which registrar
// refuses.
KeySym simboloDe(Qt::Key k) {
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return XK_a + (k - Qt::Key_A);
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return XK_0 + (k - Qt::Key_0);
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return XK_F1 + (k - Qt::Key_F1);
  return NoSymbol;
}

}  // namespace

AtalhosX11::AtalhosX11(QObject* pai) : QObject(pai) {
  auto* x11 = qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")
                  ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                  : nullptr;
  if (x11 && x11->connection() && x11->display()) {
    _conexao = x11->connection();
    _display = x11->display();
    _raiz = xcb_setup_roots_iterator(xcb_get_setup(_conexao)).data->root;
    qGuiApp->installNativeEventFilter(this);
  }
}

AtalhosX11::~AtalhosX11() {
  if (qGuiApp && _conexao) qGuiApp->removeNativeEventFilter(this);
  // Without a connection the table is empty, because registrar stores nothing then, so _soltar
  // never runs on a null connection.
  for (const Registro& r : std::as_const(_registros)) _soltar(r.codigo, r.mods);
}

// Takes the key under all four lock combinations or not at all. The requests are sent together and
// checked afterwards, and the loop runs to the end even after an error so that each cookie is
// consumed and each error freed.
bool AtalhosX11::_agarrar(quint8 codigo, quint16 mods) {
  xcb_void_cookie_t cookies[4];
  for (int i = 0; i < 4; ++i)
    cookies[i] = xcb_grab_key_checked(_conexao, 1, _raiz, mods | kTravas[i], codigo, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  bool ok = true;
  for (auto& c : cookies) {
    if (xcb_generic_error_t* e = xcb_request_check(_conexao, c)) {
      ok = false;
      free(e);
    }
  }
  if (!ok) _soltar(codigo, mods);  // leave no half-made grab behind
  return ok;
}

void AtalhosX11::_soltar(quint8 codigo, quint16 mods) {
  for (quint16 trava : kTravas) xcb_ungrab_key(_conexao, codigo, _raiz, mods | trava);
  // A round trip, so the key is free for other programs once this returns.
  free(xcb_get_input_focus_reply(_conexao, xcb_get_input_focus(_conexao), nullptr));
}

QCoro::Task<bool> AtalhosX11::registrar(QString id, Qt::Key tecla, Qt::KeyboardModifiers modificadores,
                                        std::function<void()> aoPressionar) {
  if (!_conexao || _registros.contains(id)) co_return false;
  const KeySym s = simboloDe(tecla);
  const quint8 codigo = s == NoSymbol ? 0 : quint8(XKeysymToKeycode(static_cast<Display*>(_display), s));
  if (codigo == 0) co_return false;
  const quint16 mods = modsX(modificadores);
  // The server lets one client grab the same combination again, so a duplicate under another id
  // has to be caught here.
  for (const Registro& r : std::as_const(_registros))
    if (r.codigo == codigo && r.mods == mods) co_return false;
  if (!_agarrar(codigo, mods)) co_return false;
  _registros.insert(id, Registro{codigo, mods, std::move(aoPressionar)});
  co_return true;
}

QCoro::Task<> AtalhosX11::cancelar(QString id) {
  const auto it = _registros.constFind(id);
  if (it == _registros.constEnd()) co_return;
  // Released before the erase, while the iterator still points at the record.
  _soltar(it->codigo, it->mods);
  _registros.erase(it);
}

bool AtalhosX11::nativeEventFilter(const QByteArray& tipo, void* mensagem, qintptr*) {
  if (tipo != "xcb_generic_event_t") return false;
  auto* ev = static_cast<xcb_generic_event_t*>(mensagem);
  // The top bit only marks events sent by another client, so it is masked off before comparing the
  // type.
  if ((ev->response_type & 0x7f) != XCB_KEY_PRESS) return false;
  auto* tecla = reinterpret_cast<xcb_key_press_event_t*>(ev);
  if (tecla->event != _raiz) return false;
  // Removes the lock bits and the mouse button bits above 0xff, leaving what modsX produces.
  // Ctrl+Shift with NumLock on arrives as 0x15 and becomes 0x05.
  const quint16 mods = tecla->state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2) & 0xff;
  for (auto it = _registros.cbegin(); it != _registros.cend(); ++it) {
    if (it->codigo == tecla->detail && it->mods == mods) {
      // Queued: the handler may cancel registrations, which edits the table walked here.
      QMetaObject::invokeMethod(this, [f = it->aoPressionar] { if (f) f(); }, Qt::QueuedConnection);
      // Stops Qt from handling the key press any further.
      return true;
    }
  }
  return false;
}

}  // namespace plugins

#include "plugins/hotkeys/plugin.h"
namespace plugins::hotkeys {
QObject* criar(const engine::ContextoPlugin&) {
  // XWayland only sees the keys of X11 clients: a Wayland session needs the portal.
  if (AtalhoPortal::sessaoWayland() && AtalhoPortal::existe(QDBusConnection::sessionBus())) return new AtalhosPortal;
  return new AtalhosX11;
}
}  // namespace plugins::hotkeys
