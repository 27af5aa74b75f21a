#pragma once
// The SFU client of one room, as the room engine sees it. Until the SFU is built every
// connection attempt fails, and a room in SFU mode reports "voz-sem-resposta".
#include <QString>
#include <optional>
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

  // What the room's phase, convergence and latency read: the connections' combined state, the
  // send session's id, the relay application new sessions ask for, the round trip in ms.
  virtual QString estado() const { return QStringLiteral("new"); }
  virtual std::optional<QString> idDaSessaoEnvio() const { return std::nullopt; }
  virtual void definirApp(QString app) { (void)app; }
  virtual QCoro::Task<std::optional<int>> rtt() { co_return std::nullopt; }
};
