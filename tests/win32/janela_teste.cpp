// The hidden main window: its rectangle scaled by the monitor's DPI, and the title bar
// following "AppsUseLightTheme" (Wine's dwmapi does nothing with the attribute, so the call
// itself is checked through the seam).
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "host/janela_win32.h"
#include "tests/win32/filho.h"

namespace {

constexpr wchar_t kPersonalizar[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// A negative value deletes the registry value, so the window finds no preference; 0 or above is
// stored as a DWORD. The setting belongs to the user and outlives the process, so a test that
// writes it must finish with -1.
void definirTemaClaro(long valor) {
  HKEY k = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalizar, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
  if (valor < 0) {
    RegDeleteValueW(k, L"AppsUseLightTheme");
  } else {
    const DWORD v = DWORD(valor);
    RegSetValueExW(k, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  }
  RegCloseKey(k);
}

RECT retangulo(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

}  // namespace

TEST(JanelaWin32, OcultaComRetanguloEscalado) {
  for (unsigned dpi : {96u, 144u}) {
    hospedeiro::Win32Window::Seams s;
    // Answering through the seam keeps the result independent of the monitor the test runs on.
    s.dpiEm = [dpi](int, int) { return dpi; };
    hospedeiro::Win32Window j(s);
    ASSERT_TRUE(j.criar(L"Ondrel", 10, 10, 1280, 800));
    EXPECT_FALSE(IsWindowVisible(j.handle()));
    const RECT r = retangulo(j.handle());
    // The requested numbers are in units of 96 DPI, and position scales as well as size: at 144
    // the factor is 1.5, so 10 becomes 15, 1280 becomes 1920 and 800 becomes 1200.
    const std::vector<long> esperado = dpi == 96 ? std::vector<long>{10, 10, 1280, 800} : std::vector<long>{15, 15, 1920, 1200};
    EXPECT_EQ((std::vector<long>{r.left, r.top, r.right - r.left, r.bottom - r.top}), esperado) << dpi;
    wchar_t classe[64];
    GetClassNameW(j.handle(), classe, 64);
    EXPECT_STREQ(classe, L"HOST_WIN32_WINDOW");
  }
}

// The real DPI query, in a process started after LogPixels was set to 144.
static const filho::Registrar kDpi(L"dpi", [](int, wchar_t**) {
  // No seams here, so the DPI comes from the system. Exit code 2 means the window could not be
  // created, 1 that its rectangle is wrong.
  hospedeiro::Win32Window j;
  if (!j.criar(L"Ondrel", 10, 10, 1280, 800)) return 2;
  RECT r{};
  GetWindowRect(j.handle(), &r);
  return (r.left == 15 && r.top == 15 && r.right - r.left == 1920 && r.bottom - r.top == 1200) ? 0 : 1;
});

TEST(JanelaWin32, DpiDoSistema) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const DWORD v = 144;
  RegSetValueExW(k, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  // executar waits for the child, so LogPixels must stay set until it returns. The value is
  // removed before the check, so a failed expectation does not leave it behind.
  const int r = filho::executar(L"dpi");
  RegDeleteValueW(k, L"LogPixels");
  RegCloseKey(k);
  EXPECT_EQ(r, 0) << "the window was not scaled for 144 DPI";
}

TEST(JanelaWin32, TemaDoRegistro) {
  // Declared before the window because the seam holds a reference to it; destruction runs in
  // reverse order, so the list outlives the window.
  std::vector<bool> chamadas;
  hospedeiro::Win32Window::Seams s;
  s.dpiEm = [](int, int) { return 96u; };
  s.definirTituloEscuro = [&](HWND, bool escuro) {
    chamadas.push_back(escuro);
    return 0L;
  };
  definirTemaClaro(-1);
  hospedeiro::Win32Window j(s);
  ASSERT_TRUE(j.criar(L"Ondrel", 10, 10, 1280, 800));
  EXPECT_TRUE(chamadas.empty()) << "no value: the title bar keeps the system default";

  definirTemaClaro(0);
  // SendMessageW returns only after the window has handled the message, so the 0 is read before
  // the next line overwrites it. Light theme 0 must give dark true, and 1 must give false.
  SendMessageW(j.handle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
  definirTemaClaro(1);
  SendMessageW(j.handle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
  EXPECT_EQ(chamadas, (std::vector<bool>{true, false}));
  EXPECT_EQ(hospedeiro::Win32Window::temaClaroDoRegistro(), 1);
  definirTemaClaro(-1);
}

TEST(JanelaWin32, FecharTerminaOLaco) {
  hospedeiro::Win32Window j;
  ASSERT_TRUE(j.criar(L"Ondrel", 10, 10, 1280, 800));
  j.definirSairAoFechar(true);
  DestroyWindow(j.handle());
  EXPECT_EQ(j.handle(), nullptr);
  MSG m;
  bool saiu = false;
  // PeekMessageW does not block, so the test ends even when no WM_QUIT was posted. Draining the
  // queue also keeps the quit message away from later tests on this thread.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
    if (m.message == WM_QUIT) saiu = true;
  EXPECT_TRUE(saiu);
}
