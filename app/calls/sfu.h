#pragma once
// The SFU client of one room, as the room engine sees it. Until the SFU is built every
// connection attempt fails, and a room in SFU mode reports "voz-sem-resposta".
#include <QString>
#include <stdexcept>

#include <qcoro/qcorotask.h>

struct ErroSfu : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Sfu {
 public:
  virtual ~Sfu() = default;
  virtual QCoro::Task<> conectar() = 0;
  virtual QCoro::Task<> encerrar() = 0;
};
