#pragma once
// The host's main window on Windows: a hidden top-level window of the class HOST_WIN32_WINDOW
// whose rectangle is given in logical pixels and scaled by its monitor's DPI, with the title
// bar following the system's light or dark setting. The application shows it.
#include <functional>
#include <string>

typedef struct HWND__* HWND;

namespace hospedeiro {

class Win32Window {
 public:
  struct Seams {
    // DPI of the monitor nearest to a point; 96 when unknown.
    std::function<unsigned(int x, int y)> dpiEm;
    // DwmSetWindowAttribute(DWMWA_USE_IMMERSIVE_DARK_MODE); answers the HRESULT.
    std::function<long(HWND, bool escuro)> definirTituloEscuro;
  };

  Win32Window();
  explicit Win32Window(Seams s);
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window (destroying any earlier one), not shown.
  bool criar(const std::wstring& titulo, int x, int y, int largura, int altura);
  void destruir();
  HWND handle() const { return _hwnd; }
  void definirSairAoFechar(bool sim) { _sairAoFechar = sim; }

  // Reads "AppsUseLightTheme" and sets the title bar; nothing when the value can't be read.
  void aplicarTema();

  // The light-theme value of the current user, or -1 when it can't be read.
  static long temaClaroDoRegistro();

 protected:
  virtual bool aoCriar() { return true; }
  virtual void aoDestruir() {}
  virtual long long aoMensagem(unsigned msg, unsigned long long w, long long l);

 private:
  static long long __stdcall procedimento(HWND, unsigned, unsigned long long, long long);

  Seams _seams;
  HWND _hwnd = nullptr;
  bool _sairAoFechar = false;
};

}  // namespace hospedeiro
