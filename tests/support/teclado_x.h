#pragma once
// Keys typed into a child process's window as the desktop delivers them. Qt runs shortcuts only
// in an active window, and under an X server without a window manager none is: the child's
// window is given the X input focus first. Xlib stays inside teclado_x.cpp (its macros clash with
// Qt's names). Link `ondrel_teste_desktop`.
#include <QStringList>
#include <QtGlobal>

namespace teste {

class TecladoX {
 public:
  TecladoX();
  ~TecladoX();
  TecladoX(const TecladoX&) = delete;
  TecladoX& operator=(const TecladoX&) = delete;
  explicit operator bool() const { return _d != nullptr; }

  // The largest mapped top-level window whose _NET_WM_PID is `pid`; 0 when it has none.
  unsigned long janelaDe(qint64 pid) const;
  // Gives that window the input focus; false when the process has no window on screen.
  bool focar(qint64 pid);
  // Presses the keys in order and releases them in reverse, by their X names: {"Control_L", "q"}.
  // False when a name is unknown.
  bool teclar(const QStringList& teclas);
  // Presses (`baixo`) or releases one key, by its X name: a key held while something is checked.
  bool mudar(const QString& tecla, bool baixo);

 private:
  void* _d;  // Display*
};

}  // namespace teste
