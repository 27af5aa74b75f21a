#pragma once
// Diagnostic files (microphone recordings, the WebRTC log) live in one private folder,
// $XDG_STATE_HOME/ondrel/diag (~/.local/state/ondrel/diag), and callers give a file name only:
// a caller can never choose a path, follow a link or clobber a file elsewhere.
#include <string>

namespace diagnostico {

// A plain file name: not empty, at most 255 bytes, no '/', no NUL, not "." or "..".
bool nomeValido(const std::string& nome);
// The folder, without creating it.
std::string pasta();
// Creates the folder (0700) when needed and opens `nome` in it for writing, truncated:
// O_NOFOLLOW, O_CLOEXEC, mode 0600. Answers the descriptor or -1.
int criarArquivo(const std::string& nome);

}  // namespace diagnostico
