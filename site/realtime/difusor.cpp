#include "site/realtime/difusor.h"

#include <cerrno>
#include <sys/socket.h>

namespace realtime {

Difusor::Difusor(int fios) {
  for (int i = 0; i < fios; ++i) _fios.emplace_back([this, i] { laco(i + 1); });
}

Difusor::~Difusor() {
  {
    std::lock_guard l(_m);
    _parando = true;
  }
  _cv.notify_all();
  for (auto& t : _fios) t.join();
}

void Difusor::parte(int indice, int partes) {
  const QByteArray& q = *_quadro;
  const std::vector<int>& fds = *_fds;
  for (size_t i = size_t(indice); i < fds.size(); i += size_t(partes)) {
    qsizetype feitos = 0;
    while (feitos < q.size()) {
      const ssize_t n = ::send(fds[i], q.constData() + feitos, size_t(q.size() - feitos), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) feitos += n;
      else if (n < 0 && errno == EINTR) continue;
      else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      else {
        feitos = -1;
        break;
      }
    }
    (*_feitos)[i] = feitos;
  }
}

void Difusor::laco(int indice) {
  quint64 vista = 0;
  for (;;) {
    {
      std::unique_lock l(_m);
      _cv.wait(l, [&] { return _parando || _rodada != vista; });
      if (_parando) return;
      vista = _rodada;
    }
    parte(indice, int(_fios.size()) + 1);
    {
      std::lock_guard l(_m);
      if (--_pendentes == 0) _fim.notify_one();
    }
  }
}

void Difusor::enviar(const QByteArray& quadro, const std::vector<int>& fds, std::vector<qsizetype>& feitos) {
  feitos.assign(fds.size(), 0);
  {
    std::lock_guard l(_m);
    _quadro = &quadro;
    _fds = &fds;
    _feitos = &feitos;
    _pendentes = int(_fios.size());
    ++_rodada;
  }
  _cv.notify_all();
  parte(0, int(_fios.size()) + 1);
  std::unique_lock l(_m);
  _fim.wait(l, [&] { return _pendentes == 0; });
}

}  // namespace realtime
