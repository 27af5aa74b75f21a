/*
 * Finds a process's window on the X server, gives it the input focus and injects key events
 * through XTest, over one display connection opened in the constructor and closed in the
 * destructor. When that connection fails, `_d` stays null and the methods return 0 or false
 * without calling Xlib. The events carry no target window and go where the focus is, so a caller
 * focuses the process first and types afterwards.
 */
#include "tests/support/teclado_x.h"

#include <QList>
#include <vector>

// Xlib last: its macros (None, Bool, Status...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace teste {

namespace {
Display* tela(void* d) { return static_cast<Display*>(d); }
}  // namespace

TecladoX::TecladoX() : _d(XOpenDisplay(nullptr)) {}

TecladoX::~TecladoX() {
  if (_d) XCloseDisplay(tela(_d));
}

unsigned long TecladoX::janelaDe(qint64 pid) const {
  if (!_d) return 0;
  Display* d = tela(_d);
  const Atom atomPid = XInternAtom(d, "_NET_WM_PID", False);
  Window raiz = 0, pai = 0, *filhos = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &raiz, &pai, &filhos, &n)) return 0;
  Window melhor = 0;
  long maiorArea = 0;
  for (unsigned int i = 0; i < n; ++i) {
    Atom tipo = 0;
    int formato = 0;
    unsigned long itens = 0, resto = 0;
    unsigned char* valor = nullptr;
    if (XGetWindowProperty(d, filhos[i], atomPid, 0, 1, False, XA_CARDINAL, &tipo, &formato, &itens, &resto, &valor) != Success)
      continue;
    // Xlib returns format-32 items as C longs, 8 bytes wide on 64-bit Linux, so the value is read
    // as unsigned long and not as a 32-bit integer.
    const bool dele = valor && itens == 1 && formato == 32 && qint64(*reinterpret_cast<unsigned long*>(valor)) == pid;
    if (valor) XFree(valor);
    XWindowAttributes atr;
    if (!dele || !XGetWindowAttributes(d, filhos[i], &atr) || atr.map_state != IsViewable || atr.override_redirect) continue;
    const long area = long(atr.width) * atr.height;
    if (area > maiorArea) {
      maiorArea = area;
      melhor = filhos[i];
    }
  }
  if (filhos) XFree(filhos);
  return melhor;
}

bool TecladoX::focar(qint64 pid) {
  const Window w = janelaDe(pid);
  if (!w) return false;
  XSetInputFocus(tela(_d), w, RevertToParent, CurrentTime);
  XSync(tela(_d), False);
  return true;
}

bool TecladoX::teclar(const QStringList& teclas) {
  if (!_d) return false;
  Display* d = tela(_d);
  std::vector<KeyCode> codigos;
  for (const QString& t : teclas) {
    const KeySym s = XStringToKeysym(t.toLatin1().constData());
    const KeyCode k = s == NoSymbol ? 0 : XKeysymToKeycode(d, s);
    // All names are resolved before the first press, so an unknown one returns with no key left
    // held down.
    if (!k) return false;
    codigos.push_back(k);
  }
  for (KeyCode k : codigos) XTestFakeKeyEvent(d, k, True, 0);
  for (auto it = codigos.rbegin(); it != codigos.rend(); ++it) XTestFakeKeyEvent(d, *it, False, 0);
  XSync(d, False);
  return true;
}

bool TecladoX::mudar(const QString& tecla, bool baixo) {
  if (!_d) return false;
  Display* d = tela(_d);
  const KeySym s = XStringToKeysym(tecla.toLatin1().constData());
  const KeyCode k = s == NoSymbol ? 0 : XKeysymToKeycode(d, s);
  if (!k) return false;
  XTestFakeKeyEvent(d, k, baixo ? True : False, 0);
  // Key events wait in Xlib's output buffer; XSync flushes them and waits until the server has
  // handled them.
  XSync(d, False);
  return true;
}

}  // namespace teste
