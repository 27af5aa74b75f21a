#pragma once
// Writes one frame to many sockets at once, spread over a few threads of its own: on loopback
// a send does the receiving side's work as well (~10–25 µs a socket), so one thread writing to
// hundreds of subscribers is the cost of a broadcast. The caller waits until every socket had
// its turn, so frames keep their order on each socket; sends never block, and what did not fit
// is the caller's to queue.
#include <QByteArray>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace realtime {

class Difusor {
 public:
  explicit Difusor(int fios);
  ~Difusor();

  // For each descriptor, the bytes that went out (-1: the peer is gone).
  void enviar(const QByteArray& quadro, const std::vector<int>& fds, std::vector<qsizetype>& feitos);

  // Frames of their own for each socket, written in order; a socket stops at the first frame
  // that does not go out whole.
  struct Vaga {
    int fd = -1;
    std::vector<QByteArray> quadros;
    size_t parado = 0;     // frames that went out whole
    qsizetype feitos = 0;  // bytes of the next one that went out (-1: the peer is gone)
  };
  void enviar(std::vector<Vaga>& vagas);

 private:
  void laco(int indice);
  void parte(int indice, int partes);

  std::mutex _m;
  std::condition_variable _cv, _fim;
  std::vector<std::thread> _fios;
  std::vector<Vaga>* _vagas = nullptr;
  quint64 _rodada = 0;
  int _pendentes = 0;
  bool _parando = false;
};

}  // namespace realtime
