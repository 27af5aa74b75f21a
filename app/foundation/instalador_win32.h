#pragma once
// Starts a verified installer on Windows as a process of its own, detached from ours, with the
// silent-install arguments and, when the application should start again after it, "/REABRIR".
#include <string>

namespace atualizacao {

// The command line: the installer's path quoted, then the arguments in their fixed order.
std::wstring linhaDoInstalador(const std::wstring& instalador, bool reabrir);
// False when the process can't be started.
bool iniciarInstaladorWin32(const std::string& caminhoUtf8, bool reabrir);

}  // namespace atualizacao
