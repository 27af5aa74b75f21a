#include "host/mic/diagnostico.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diagnostico {

bool nomeSimples(const std::string& nome) { return nome.find('/') == std::string::npos; }

bool nomeValido(const std::string& nome) {
  if (nome.empty() || nome.find('\0') != std::string::npos) return false;
  return !nomeSimples(nome) || (nome.size() <= 255 && nome != "." && nome != "..");
}

std::string pasta() {
  const char* estado = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (estado && estado[0] == '/') {
    base = estado;
  } else {
    const char* casa = std::getenv("HOME");
    if (!casa || casa[0] != '/') return {};
    base = std::string(casa) + "/.local/state";
  }
  return base + "/ondrel/diag";
}

namespace {
bool criarPastas(const std::string& caminho) {
  for (size_t i = 1; i <= caminho.size(); ++i) {
    if (i < caminho.size() && caminho[i] != '/') continue;
    const std::string parte = caminho.substr(0, i);
    if (::mkdir(parte.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  // The last component must be a real folder of ours, not a link planted in its place.
  return ::lstat(caminho.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}
}  // namespace

int criarArquivo(const std::string& nome) {
  if (!nomeValido(nome)) return -1;
  if (!nomeSimples(nome)) return ::open(nome.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string p = pasta();
  if (p.empty() || !criarPastas(p)) return -1;
  return ::open((p + "/" + nome).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace diagnostico
