#include "site/devolucao_memoria.h"

#include <malloc.h>

DevolucaoMemoria::DevolucaoMemoria(int limiar, int quietoMs, QObject* pai) : QObject(pai), _limiar(limiar) {
  _quieto.setSingleShot(true);
  _quieto.setInterval(quietoMs);
  connect(&_quieto, &QTimer::timeout, this, [this] {
    _fins = 0;
    malloc_trim(0);  // every arena, a few ms; only after a burst, never per connection
  });
}

void DevolucaoMemoria::terminou() {
  if (++_fins >= _limiar) _quieto.start();
}
