/*
 * Splits a Windows command line and converts each argument after the program path to UTF-8.
 */
#include "host/argumentos_win32.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string_view>

#include "engine/texto_win32.h"

namespace hospedeiro {

std::vector<std::string> argumentosWin32(const wchar_t* linhaDeComando) {
  constexpr size_t kMaxUnidades = 32767;
  std::vector<std::string> r;
  int n = 0;
  LPWSTR* partes = CommandLineToArgvW(linhaDeComando, &n);
  if (!partes) return r;
  for (int k = 1; k < n; ++k) {
    std::wstring_view w(partes[k]);
    r.push_back(texto_win32::utf8(w.substr(0, std::min(w.size(), kMaxUnidades))));
  }
  // The shell call allocates the array and its strings as one block, so a single LocalFree
  // releases them together.
  LocalFree(partes);
  return r;
}

std::vector<std::string> argumentosWin32() { return argumentosWin32(GetCommandLineW()); }

}  // namespace hospedeiro
