#pragma once
// Diagnostic files (microphone recordings, the WebRTC log). A path is used as given, as the
// caller names the file it wants; a bare file name goes into the private folder
// $XDG_STATE_HOME/ondrel/diag (~/.local/state/ondrel/diag), where links are never followed.
#include <string>

namespace diagnostico {

// Something that can name a file: not empty, no NUL; a bare name also not "." or "..".
bool nomeValido(const std::string& nome);
// A bare file name (no '/').
bool nomeSimples(const std::string& nome);
// The folder, without creating it.
std::string pasta();
// Opens the file for writing, truncated, mode 0600, O_CLOEXEC: a path as given, a bare name in
// the folder (made 0700 when needed, opened with O_NOFOLLOW). Answers the descriptor or -1.
int criarArquivo(const std::string& nome);

}  // namespace diagnostico
