#pragma once
// The Windows forms of the desktop integration: the autostart value under the current user's
// Run key (with the migration from the former product's value), the ondrel:// URL class under
// HKCU\Software\Classes, the tray icon and the system-wide hotkeys. Free of Qt; every registry
// error is swallowed, as the callers ignore them.
#include <functional>
#include <string>

typedef struct HWND__* HWND;

namespace desktop_win32 {

inline constexpr wchar_t kValorAutostart[] = L"Ondrel (nativo)";
inline constexpr wchar_t kValorAntigo[] = L"Halvar (nativo)";

// "\"<exe>\" --oculto" and "\"<exe>\" \"%1\"".
std::wstring comandoAutostart(const std::wstring& exe);
std::wstring comandoProtocolo(const std::wstring& exe);
std::wstring executavel();  // the running program's full path

bool iniciaComWindows();
void definirIniciarComWindows(bool ligar, const std::wstring& exe);
// Moves the former product's value to ours; nothing when the former value is absent.
void migrarIniciarComWindows(const std::wstring& exe);
void registrarProtocolo(const std::wstring& exe);

// A notification-area icon owned by a message-only window of its own. Clicks arrive through
// the window procedure on the thread that created it.
class Bandeja {
 public:
  Bandeja();
  ~Bandeja();
  Bandeja(const Bandeja&) = delete;
  Bandeja& operator=(const Bandeja&) = delete;

  bool mostrar(const std::wstring& dica);  // NIM_ADD
  bool definirDica(const std::wstring& dica);  // NIM_MODIFY
  bool remover();  // NIM_DELETE
  HWND janela() const { return _janela; }

  std::function<void()> aoClicar;         // left button
  std::function<void()> aoClicarDireito;  // right button: the menu

 private:
  static long long __stdcall procedimento(HWND, unsigned, unsigned long long, long long);
  HWND _janela = nullptr;
  bool _visivel = false;
};

// The call's hotkeys (Ctrl+Shift+M mute, Ctrl+Shift+D deafen) on one thread's message queue.
struct Atalho {
  int id;
  unsigned modificadores;  // MOD_* values
  unsigned tecla;          // virtual key
  bool registrado = false;
};
// Registers each; one that another program holds stays unregistered and the others still work.
void ligarAtalhos(HWND janela, Atalho* atalhos, int n);
void desligarAtalhos(HWND janela, Atalho* atalhos, int n);

}  // namespace desktop_win32
