// The desktop services' Windows forms: autostart and its migration, the URL class, the tray
// icon and the call's hotkeys, against Wine's registry, shell and window manager.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/foundation/desktop_win32.h"

namespace {

// Calls the desktop functions and then looks at what they left behind: registry values under the
// current user, the tray icon's answers and the hotkeys' registration flags. The registry outlives
// the process, so the autostart tests begin by switching autostart off and end the same way. The
// executable's path has an accent and is expected in quotes in every command.
constexpr wchar_t kRun[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Answers "<nada>" for a value that can't be read, which keeps a missing value apart from an empty
// one such as "URL Protocol". A null name reads the key's default value.
std::wstring ler(const wchar_t* chave, const wchar_t* nome) {
  wchar_t buf[2048];
  DWORD tam = sizeof buf;
  if (RegGetValueW(HKEY_CURRENT_USER, chave, nome, RRF_RT_REG_SZ, nullptr, buf, &tam) != ERROR_SUCCESS) return L"<nada>";
  return buf;
}

void escrever(const wchar_t* nome, const std::wstring& valor) {
  HKEY k = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, kRun, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
  // The size is in bytes and includes the terminator: two bytes per UTF-16 unit, plus one unit.
  RegSetValueExW(k, nome, 0, REG_SZ, reinterpret_cast<const BYTE*>(valor.c_str()), DWORD((valor.size() + 1) * 2));
  RegCloseKey(k);
}

const std::wstring kExe = L"C:\\Users\\Jos\u00e9\\AppData\\Local\\Ondrel\\ondrel.exe";

}  // namespace

TEST(DesktopWin32, Autostart) {
  desktop_win32::definirIniciarComWindows(false, kExe);
  EXPECT_FALSE(desktop_win32::iniciaComWindows());
  desktop_win32::definirIniciarComWindows(true, kExe);
  EXPECT_TRUE(desktop_win32::iniciaComWindows());
  EXPECT_EQ(ler(kRun, desktop_win32::kValorAutostart), L"\"" + kExe + L"\" --oculto");
  desktop_win32::definirIniciarComWindows(false, kExe);
  EXPECT_FALSE(desktop_win32::iniciaComWindows());
  EXPECT_EQ(ler(kRun, desktop_win32::kValorAutostart), L"<nada>");
}

TEST(DesktopWin32, Migracao) {
  desktop_win32::definirIniciarComWindows(false, kExe);
  desktop_win32::migrarIniciarComWindows(kExe);
  EXPECT_FALSE(desktop_win32::iniciaComWindows()) << "nothing to migrate: nothing written";

  // Plants the old entry. Migration must delete it and write the new one with the current path,
  // not carry the old path over.
  escrever(desktop_win32::kValorAntigo, L"\"C:\\velho\\halvar.exe\" --oculto");
  desktop_win32::migrarIniciarComWindows(kExe);
  EXPECT_EQ(ler(kRun, desktop_win32::kValorAntigo), L"<nada>");
  EXPECT_EQ(ler(kRun, desktop_win32::kValorAutostart), L"\"" + kExe + L"\" --oculto");
  desktop_win32::definirIniciarComWindows(false, kExe);
}

TEST(DesktopWin32, ClasseDoProtocolo) {
  desktop_win32::registrarProtocolo(kExe);
  EXPECT_EQ(ler(L"Software\\Classes\\ondrel", nullptr), L"URL:Ondrel");
  EXPECT_EQ(ler(L"Software\\Classes\\ondrel", L"URL Protocol"), L"");
  EXPECT_EQ(ler(L"Software\\Classes\\ondrel\\shell\\open\\command", nullptr), L"\"" + kExe + L"\" \"%1\"");
  desktop_win32::registrarProtocolo(kExe);  // every start: the same values again
  EXPECT_EQ(ler(L"Software\\Classes\\ondrel", nullptr), L"URL:Ondrel");
}

TEST(DesktopWin32, Bandeja) {
  desktop_win32::Bandeja b;
  ASSERT_TRUE(b.janela());
  EXPECT_FALSE(b.definirDica(L"Ondrel")) << "not shown yet";
  EXPECT_TRUE(b.mostrar(L"Ondrel"));
  EXPECT_FALSE(b.mostrar(L"Ondrel")) << "once";
  EXPECT_TRUE(b.definirDica(L"Ondrel \u2014 em chamada"));
  int cliques = 0;
  b.aoClicar = [&] { ++cliques; };
  // Plays the shell's part by sending the icon's callback message. SendMessageW returns after the
  // window has handled it, so the click is counted by the next line.
  SendMessageW(b.janela(), WM_APP + 1, 1, WM_LBUTTONUP);
  EXPECT_EQ(cliques, 1);
  EXPECT_TRUE(b.remover());
  EXPECT_FALSE(b.remover());
}

TEST(DesktopWin32, AtalhoOcupadoNaoImpedeOOutro) {
  // Another program holds Ctrl+Shift+M.
  ASSERT_TRUE(RegisterHotKey(nullptr, 0x7000, MOD_CONTROL | MOD_SHIFT, 'M'));
  // Used here for its window, which receives the hotkeys.
  desktop_win32::Bandeja janela;
  desktop_win32::Atalho atalhos[] = {{1, MOD_CONTROL | MOD_SHIFT, 'M'}, {2, MOD_CONTROL | MOD_SHIFT, 'D'}};
  desktop_win32::ligarAtalhos(janela.janela(), atalhos, 2);
  // A refused hotkey is marked on its own entry and the loop goes on to the next, so Ctrl+Shift+D
  // still works.
  EXPECT_FALSE(atalhos[0].registrado);
  EXPECT_TRUE(atalhos[1].registrado);
  desktop_win32::desligarAtalhos(janela.janela(), atalhos, 2);
  EXPECT_FALSE(atalhos[1].registrado);
  UnregisterHotKey(nullptr, 0x7000);
  // Free again: ours now takes it.
  desktop_win32::ligarAtalhos(janela.janela(), atalhos, 2);
  EXPECT_TRUE(atalhos[0].registrado);
  desktop_win32::desligarAtalhos(janela.janela(), atalhos, 2);
}
