/*
 * Spreads socket writes over worker threads plus the calling one, in numbered rounds. enviar()
 * publishes the list and raises the round number, every thread writes its own share, and the
 * caller returns when the last worker reports. The list is shared state, so only one enviar() may
 * run at a time.
 */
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
  std::vector<Vaga>& vagas = *_vagas;
  // Strided shares never overlap, so slots need no lock: with 3 workers `partes` is 4, and worker
  // 1 takes slots 1, 5, 9.
  for (size_t i = size_t(indice); i < vagas.size(); i += size_t(partes)) {
    Vaga& v = vagas[i];
    for (; v.parado < v.quadros.size(); ++v.parado) {
      const QByteArray& q = v.quadros[v.parado];
      v.feitos = 0;
      while (v.feitos < q.size()) {
        const ssize_t n = ::send(v.fd, q.constData() + v.feitos, size_t(q.size() - v.feitos), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) v.feitos += n;
        else if (n < 0 && errno == EINTR) continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        else {
          v.feitos = -1;
          break;
        }
      }
      // A partial or failed frame ends this socket's turn; sending the next one would corrupt the
      // stream.
      if (v.feitos != q.size()) break;
      v.feitos = 0;
    }
  }
}

void Difusor::laco(int indice) {
  quint64 vista = 0;
  for (;;) {
    {
      std::unique_lock l(_m);
      // Comparing round numbers lets a worker that was not yet waiting still see the round.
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
  std::vector<Vaga> vagas(fds.size());
  for (size_t i = 0; i < fds.size(); ++i) {
    vagas[i].fd = fds[i];
    vagas[i].quadros.push_back(quadro);  // shared, not copied
  }
  enviar(vagas);
  feitos.assign(fds.size(), 0);
  for (size_t i = 0; i < vagas.size(); ++i) feitos[i] = vagas[i].parado == 1 ? quadro.size() : vagas[i].feitos;
}

void Difusor::enviar(std::vector<Vaga>& vagas) {
  {
    std::lock_guard l(_m);
    _vagas = &vagas;
    _pendentes = int(_fios.size());
    ++_rodada;
  }
  _cv.notify_all();
  parte(0, int(_fios.size()) + 1);
  std::unique_lock l(_m);
  _fim.wait(l, [&] { return _pendentes == 0; });
}

}  // namespace realtime
