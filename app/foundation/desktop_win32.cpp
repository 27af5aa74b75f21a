/*
 * Talks directly to Windows for autostart, the URL scheme, the tray icon and global hotkeys. The
 * registry functions open a key under the current user, change it and close it again, and most
 * failures pass silently. The tray class owns a hidden message window whose procedure finds its
 * object through the window's user data and passes clicks to the callbacks. Hotkeys live in a
 * caller-owned array whose flags record what is registered.
 */
#include "app/foundation/desktop_win32.h"

#include <windows.h>
#include <shellapi.h>

namespace desktop_win32 {
namespace {

constexpr wchar_t kRun[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kClasses[] = L"Software\\Classes\\ondrel";
constexpr UINT kMsgBandeja = WM_APP + 1;

bool escrever(HKEY chave, const wchar_t* nome, const std::wstring& valor) {
  // The size is in bytes and includes the terminator: "ab" takes 3 * 2 = 6.
  return RegSetValueExW(chave, nome, 0, REG_SZ, reinterpret_cast<const BYTE*>(valor.c_str()),
                        DWORD((valor.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Opens the key if it exists already. The caller must close a non-null result.
HKEY criarChave(const wchar_t* caminho) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, caminho, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return nullptr;
  return k;
}

bool existe(HKEY k, const wchar_t* nome) {
  // With no output buffers, the query only tells whether the value is there.
  return RegQueryValueExW(k, nome, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace

// The quotes keep a path with spaces as one argument.
std::wstring comandoAutostart(const std::wstring& exe) { return L"\"" + exe + L"\" --oculto"; }
std::wstring comandoProtocolo(const std::wstring& exe) { return L"\"" + exe + L"\" \"%1\""; }

std::wstring executavel() {
  std::wstring r(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, r.data(), DWORD(r.size()));
  // The call returns the length without the terminator, or 0 on failure, which leaves an empty
  // string.
  r.resize(n);
  return r;
}

bool iniciaComWindows() {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRun, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  const bool r = existe(k, kValorAutostart);
  RegCloseKey(k);
  return r;
}

void definirIniciarComWindows(bool ligar, const std::wstring& exe) {
  HKEY k = criarChave(kRun);
  if (!k) return;
  if (ligar)
    escrever(k, kValorAutostart, comandoAutostart(exe));
  else if (existe(k, kValorAutostart))
    RegDeleteValueW(k, kValorAutostart);
  RegCloseKey(k);
}

void migrarIniciarComWindows(const std::wstring& exe) {
  HKEY k = criarChave(kRun);
  if (!k) return;
  // Writes the new entry only in place of an old one, so a user without autostart does not gain
  // it.
  if (existe(k, kValorAntigo)) {
    RegDeleteValueW(k, kValorAntigo);
    escrever(k, kValorAutostart, comandoAutostart(exe));
  }
  RegCloseKey(k);
}

void registrarProtocolo(const std::wstring& exe) {
  HKEY k = criarChave(kClasses);
  if (!k) return;
  escrever(k, nullptr, L"URL:Ondrel");
  // The shell recognises a URL scheme by the presence of this value; its content does not matter.
  escrever(k, L"URL Protocol", L"");
  HKEY cmd = nullptr;
  if (RegCreateKeyExW(k, L"shell\\open\\command", 0, nullptr, 0, KEY_WRITE, nullptr, &cmd, nullptr) == ERROR_SUCCESS) {
    escrever(cmd, nullptr, comandoProtocolo(exe));
    RegCloseKey(cmd);
  }
  RegCloseKey(k);
}

Bandeja::Bandeja() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  // A window class can be registered only once per process, so every instance shares this first
  // result.
  static const bool registrada = [inst] {
    WNDCLASSW c{};
    c.lpfnWndProc = reinterpret_cast<WNDPROC>(&Bandeja::procedimento);
    c.hInstance = inst;
    c.lpszClassName = L"OndrelBandeja";
    return RegisterClassW(&c) != 0;
  }();
  if (!registrada) return;
  _janela = CreateWindowExW(0, L"OndrelBandeja", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);
  if (_janela) SetWindowLongPtrW(_janela, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Bandeja::~Bandeja() {
  // The icon is identified by this window and its id, so it must go before the window does.
  remover();
  if (_janela) DestroyWindow(_janela);
}

static NOTIFYICONDATAW dados(HWND janela, const std::wstring& dica) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = janela;
  d.uID = 1;
  d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  d.uCallbackMessage = kMsgBandeja;
  d.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
  if (!d.hIcon) d.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  // Cuts a long tip to the fixed buffer and still terminates it.
  lstrcpynW(d.szTip, dica.c_str(), int(std::size(d.szTip)));
  return d;
}

bool Bandeja::mostrar(const std::wstring& dica) {
  if (!_janela || _visivel) return false;
  NOTIFYICONDATAW d = dados(_janela, dica);
  _visivel = Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
  return _visivel;
}

bool Bandeja::definirDica(const std::wstring& dica) {
  if (!_visivel) return false;
  NOTIFYICONDATAW d = dados(_janela, dica);
  return Shell_NotifyIconW(NIM_MODIFY, &d) != FALSE;
}

bool Bandeja::remover() {
  if (!_visivel) return false;
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = _janela;
  d.uID = 1;
  // Cleared whatever the shell answers, so a second call does nothing.
  _visivel = false;
  return Shell_NotifyIconW(NIM_DELETE, &d) != FALSE;
}

long long __stdcall Bandeja::procedimento(HWND h, unsigned msg, unsigned long long w, long long l) {
  auto* eu = reinterpret_cast<Bandeja*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (eu && msg == kMsgBandeja) {
    // The low word of `l` carries the mouse message.
    if (LOWORD(l) == WM_LBUTTONUP && eu->aoClicar) eu->aoClicar();
    if (LOWORD(l) == WM_RBUTTONUP && eu->aoClicarDireito) eu->aoClicarDireito();
    return 0;
  }
  return DefWindowProcW(h, msg, WPARAM(w), LPARAM(l));
}

// MOD_NOREPEAT stops a held key from firing repeatedly. Entries already registered are skipped,
// and refused ones are tried again on the next call.
void ligarAtalhos(HWND janela, Atalho* atalhos, int n) {
  for (int i = 0; i < n; ++i)
    if (!atalhos[i].registrado)
      atalhos[i].registrado =
          RegisterHotKey(janela, atalhos[i].id, atalhos[i].modificadores | MOD_NOREPEAT, atalhos[i].tecla) != FALSE;
}

void desligarAtalhos(HWND janela, Atalho* atalhos, int n) {
  for (int i = 0; i < n; ++i)
    if (atalhos[i].registrado) {
      UnregisterHotKey(janela, atalhos[i].id);
      // Clearing the flag makes repeated calls harmless and lets ligarAtalhos register the entry
      // again.
      atalhos[i].registrado = false;
    }
}

}  // namespace desktop_win32
