/*
 * Gives the test program two roles. Started normally it runs the Google Test cases; started with
 * --filho and a name it runs the function registered under that name and returns its result as the
 * exit code. A test calls executar to start this same executable in the second role, which lets it
 * check behaviour that depends on the state at process start.
 */
#include <gtest/gtest.h>

#include "tests/win32/filho.h"

#include <shellapi.h>

namespace filho {

std::map<std::wstring, Funcao>& registro() {
  // Built on first call, so static objects in other files can register before main in whatever
  // order they are initialized.
  static std::map<std::wstring, Funcao> r;
  return r;
}

std::wstring programa() {
  std::wstring r(32768, L'\0');
  r.resize(GetModuleFileNameW(nullptr, r.data(), DWORD(r.size())));
  return r;
}

std::wstring pastaTemporaria() {
  wchar_t base[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, base);
  for (int i = 0;; ++i) {
    std::wstring p = std::wstring(base) + L"ondrel-teste-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(i);
    // Creation fails if the name exists, so the loop moves on to the next suffix.
    if (CreateDirectoryW(p.c_str(), nullptr)) return p;
  }
}

int executar(const std::wstring& nome, const std::wstring& cauda, const std::map<std::wstring, std::wstring>& ambiente) {
  // The child inherits these variables; afterwards they are removed, not restored to earlier
  // values.
  for (const auto& [k, v] : ambiente) SetEnvironmentVariableW(k.c_str(), v.c_str());
  std::wstring linha = L"\"" + programa() + L"\" --filho " + nome + (cauda.empty() ? L"" : L" " + cauda);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessW(nullptr, linha.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  for (const auto& [k, v] : ambiente) SetEnvironmentVariableW(k.c_str(), nullptr);
  if (!ok) return -1;
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD codigo = DWORD(-1);
  GetExitCodeProcess(pi.hProcess, &codigo);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return int(codigo);
}

}  // namespace filho

int main(int argc, char** argv) {
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  if (w && n >= 3 && std::wstring(w[1]) == L"--filho") {
    auto it = filho::registro().find(w[2]);
    // 99 marks an unregistered name.
    return it == filho::registro().end() ? 99 : it->second(n, w);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
