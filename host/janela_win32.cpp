/*
 * Creates a top-level Win32 window whose title bar follows the user's light or dark app theme and
 * whose size follows the monitor's DPI. Messages enter through a static procedure, which stores
 * the object in the window's user data during WM_NCCREATE and forwards later ones to aoMensagem.
 * Live objects share one window class, registered on first creation and unregistered when the last
 * object is destroyed. The two replaceable functions, for DPI and title bar, default to the real
 * Windows calls.
 */
#include "host/janela_win32.h"

#include <windows.h>
#include <dwmapi.h>

#include <atomic>

namespace hospedeiro {
namespace {

constexpr wchar_t kClasse[] = L"HOST_WIN32_WINDOW";
constexpr DWORD kTituloEscuro = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
std::atomic<int> gVivas{0};
bool gRegistrada = false;

// Gives the DPI of the monitor nearest the point. GetDpiForMonitor is looked up at run time
// because older Windows lacks it; the screen's LOGPIXELSX and then 96 are the fallbacks.
unsigned dpiPadrao(int x, int y) {
  HMONITOR m = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
  using Fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  unsigned dpi = 0;
  if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
    if (auto f = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))) {
      UINT dx = 0, dy = 0;
      if (SUCCEEDED(f(m, 0 /* MDT_EFFECTIVE_DPI */, &dx, &dy))) dpi = dx;
    }
    FreeLibrary(shcore);
  }
  if (dpi == 0) {
    HDC dc = GetDC(nullptr);
    dpi = unsigned(GetDeviceCaps(dc, LOGPIXELSX));
    ReleaseDC(nullptr, dc);
  }
  return dpi ? dpi : 96;
}

long tituloEscuroPadrao(HWND h, bool escuro) {
  const BOOL v = escuro ? TRUE : FALSE;
  return DwmSetWindowAttribute(h, kTituloEscuro, &v, sizeof v);
}

}  // namespace

Win32Window::Win32Window() : Win32Window(Seams{}) {}

Win32Window::Win32Window(Seams s) : _seams(std::move(s)) {
  if (!_seams.dpiEm) _seams.dpiEm = dpiPadrao;
  if (!_seams.definirTituloEscuro) _seams.definirTituloEscuro = tituloEscuroPadrao;
  ++gVivas;
}

Win32Window::~Win32Window() {
  destruir();
  if (--gVivas == 0 && gRegistrada) {
    UnregisterClassW(kClasse, GetModuleHandleW(nullptr));
    gRegistrada = false;
  }
}

bool Win32Window::criar(const std::wstring& titulo, int x, int y, int largura, int altura) {
  destruir();
  HINSTANCE inst = GetModuleHandleW(nullptr);
  if (!gRegistrada) {
    WNDCLASSW c{};
    c.style = CS_HREDRAW | CS_VREDRAW;
    c.lpfnWndProc = reinterpret_cast<WNDPROC>(&procedimento);
    c.hInstance = inst;
    c.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(101));
    c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    c.lpszClassName = kClasse;
    gRegistrada = RegisterClassW(&c) != 0;
  }
  // Position and size come in as logical units at 96 DPI: on a 144 DPI monitor the factor is 1.5,
  // so a width of 1280 becomes 1920.
  const double fator = _seams.dpiEm(x, y) / 96.0;
  HWND h = CreateWindowExW(0, kClasse, titulo.c_str(), WS_OVERLAPPEDWINDOW, int(x * fator), int(y * fator),
                           int(largura * fator), int(altura * fator), nullptr, nullptr, inst, this);
  if (!h) return false;
  aplicarTema();
  return aoCriar();
}

void Win32Window::destruir() {
  // The WM_DESTROY handler runs inside this call and clears _hwnd, so a second call does nothing.
  if (_hwnd) DestroyWindow(_hwnd);
}

// Returns -1 for a missing or unreadable setting, on which aplicarTema leaves the title bar alone;
// 0 means dark.
long Win32Window::temaClaroDoRegistro() {
  DWORD v = 0, tam = sizeof v;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &v, &tam) != ERROR_SUCCESS)
    return -1;
  return long(v);
}

void Win32Window::aplicarTema() {
  const long claro = temaClaroDoRegistro();
  if (claro < 0 || !_hwnd) return;
  _seams.definirTituloEscuro(_hwnd, claro == 0);
}

long long Win32Window::aoMensagem(unsigned msg, unsigned long long w, long long l) {
  switch (msg) {
    case WM_DESTROY: {
      _hwnd = nullptr;
      aoDestruir();
      if (_sairAoFechar) PostQuitMessage(0);
      return 0;
    }
    case WM_DPICHANGED: {
      // Windows suggests this rectangle, already scaled for the new DPI, so no factor is applied
      // here.
      const auto* r = reinterpret_cast<const RECT*>(l);
      SetWindowPos(_hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      aplicarTema();
      return 0;
    default:
      return DefWindowProcW(_hwnd, msg, WPARAM(w), LPARAM(l));
  }
}

long long __stdcall Win32Window::procedimento(HWND h, unsigned msg, unsigned long long w, long long l) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
    auto* eu = static_cast<Win32Window*>(cs->lpCreateParams);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(eu));
    if (HMODULE u = LoadLibraryA("User32.dll")) {
      using Fn = BOOL(WINAPI*)(HWND);
      if (auto f = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(u, "EnableNonClientDpiScaling")))) f(h);
      FreeLibrary(u);
    }
    // Set here, before CreateWindowExW returns, so later messages sent during creation already
    // reach aoMensagem.
    eu->_hwnd = h;
    return DefWindowProcW(h, msg, WPARAM(w), LPARAM(l));
  }
  if (auto* eu = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(h, GWLP_USERDATA)); eu && eu->_hwnd == h)
    return eu->aoMensagem(msg, w, l);
  return DefWindowProcW(h, msg, WPARAM(w), LPARAM(l));
}

}  // namespace hospedeiro
