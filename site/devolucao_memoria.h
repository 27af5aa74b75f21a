#pragma once
// Gives freed heap back to the system after many connections ended. glibc keeps what its
// per-thread arenas freed: after a storm of realtime sockets the site stayed at 150-200 MB that
// it no longer used (not a leak: malloc_trim brought it back to its size before the storm).
// Once `limiar` ends were counted, the trim runs when none came for `quietoMs`.
#include <QObject>
#include <QTimer>

class DevolucaoMemoria : public QObject {
 public:
  explicit DevolucaoMemoria(int limiar = 256, int quietoMs = 2000, QObject* pai = nullptr);
  void terminou();  // one connection ended

 private:
  QTimer _quieto;
  int _limiar;
  int _fins = 0;
};
