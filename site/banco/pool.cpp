/*
 * Runs queued tasks on a fixed set of threads, each tied to one connection. enfileirar and the
 * laco loops share _fila and _parando under _m, with _cv waking the sleepers.
 */
#include "site/banco/pool.h"

#include <QThread>

#include "site/banco/conexao.h"

namespace banco {

Pool::Pool(QByteArray conninfo, int trabalhadores) : _conninfo(std::move(conninfo)), _n(qMax(1, trabalhadores)) {}

Pool::~Pool() { parar(); }

bool Pool::iniciar(QString* erro) {
  // Connections are all opened before a thread starts, so a failure here returns with no worker to
  // join.
  for (int i = 0; i < _n; ++i) {
    auto c = std::make_unique<Conexao>(_conninfo);
    if (!c->aberta()) {
      *erro = c->erroConexao();
      return false;
    }
    _conexoes.push_back(std::move(c));
  }
  for (auto& c : _conexoes) {
    Conexao* p = c.get();
    QThread* t = QThread::create([this, p] { laco(*p); });
    t->setObjectName(QStringLiteral("banco"));
    t->start();
    _threads << t;
  }
  return true;
}

void Pool::enfileirar(Tarefa t) {
  {
    std::lock_guard l(_m);
    _fila.push_back(std::move(t));
  }
  _cv.notify_one();
}

void Pool::laco(Conexao& c) {
  for (;;) {
    Tarefa t;
    {
      std::unique_lock l(_m);
      _cv.wait(l, [&] { return _parando || !_fila.empty(); });
      // An empty queue past the wait means _parando is set; tasks still queued at that point are
      // run first.
      if (_fila.empty()) return;
      t = std::move(_fila.front());
      _fila.pop_front();
    }
    // Outside the lock, so a slow task does not hold up enfileirar or the other workers.
    executar(c, t);
  }
}

void Pool::executar(Conexao& c, const Tarefa& t) {
  c.garantir();
  t(c);
  // A request's role and claims are transaction-local: never let the next one inherit them.
  if (c.emTransacao()) c.script("rollback");
}

void Pool::parar() {
  {
    std::lock_guard l(_m);
    _parando = true;
  }
  _cv.notify_all();
  // Workers are joined before _conexoes is cleared, because each uses its connection through a raw
  // pointer. A second call finds both lists empty.
  for (QThread* t : _threads) {
    t->wait();
    delete t;
  }
  _threads.clear();
  _conexoes.clear();
}

}  // namespace banco
