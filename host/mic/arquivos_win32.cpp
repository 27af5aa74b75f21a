#include "host/mic/arquivos_win32.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "host/mic/wav.h"
#include "engine/texto_win32.h"

namespace arquivos_win32 {
namespace {

HANDLE criar(const std::string& caminho) {
  const std::wstring w = texto_win32::utf16(caminho);
  if (w.empty()) return INVALID_HANDLE_VALUE;
  return CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool gravar(const std::string& caminho, const std::vector<uint8_t>& bytes) {
  HANDLE h = criar(caminho);
  if (h == INVALID_HANDLE_VALUE) return false;
  size_t feito = 0;
  bool ok = true;
  while (ok && feito < bytes.size()) {
    DWORD k = 0;
    ok = WriteFile(h, bytes.data() + feito, DWORD(bytes.size() - feito), &k, nullptr) && k > 0;
    feito += k;
  }
  CloseHandle(h);
  return ok;
}

bool gravarWav(const std::string& caminho, const float* amostras, int n, int taxa) {
  return gravar(caminho, gravacao::wav(amostras, n, taxa));
}

bool abrirLog(const std::string& caminho) {
  if (caminho.size() >= 260) return false;
  HANDLE h = criar(caminho);
  if (h == INVALID_HANDLE_VALUE) return false;
  // SetStdHandle alone leaves the C runtime's descriptor 2 where it was.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return false;
  }
  std::fflush(stderr);
  if (_dup2(fd, 2) != 0) {
    _close(fd);
    return false;
  }
  _close(fd);
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  return true;
}

}  // namespace arquivos_win32
