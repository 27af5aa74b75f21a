/*
 * Builds the installer's command line and launches it with CreateProcessW, returning as soon as
 * the process exists, without waiting for its outcome.
 */
#include "app/foundation/instalador_win32.h"

#include <windows.h>

#include "engine/texto_win32.h"

namespace atualizacao {

std::wstring linhaDoInstalador(const std::wstring& instalador, bool reabrir) {
  std::wstring r = L"\"" + instalador + L"\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS";
  if (reabrir) r += L" /REABRIR";
  return r;
}

bool iniciarInstaladorWin32(const std::string& caminho, bool reabrir) {
  const std::wstring exe = texto_win32::utf16(caminho);
  // A quote inside the path would end the quoted program name early.
  if (exe.empty() || exe.find(L'"') != std::wstring::npos) return false;
  // CreateProcessW may write into the command-line buffer, so it gets a mutable local string.
  std::wstring linha = linhaDoInstalador(exe, reabrir);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), linha.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &si, &pi))
    return false;
  // Closing the handles only drops our references; the installer keeps running.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace atualizacao
