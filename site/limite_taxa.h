#pragma once
// Request budgets per key (a client address, an e-mail): a token bucket of `limite` requests
// refilled evenly over `janelaS` seconds. Thread-safe: request threads share one.
#include <QByteArray>
#include <QHash>
#include <functional>
#include <mutex>

class LimiteTaxa {
 public:
  // limite <= 0: no limit. `agoraMs`: a monotonic clock in ms (replaceable for tests).
  LimiteTaxa(int limite, double janelaS, std::function<qint64()> agoraMs = {});

  // Takes one request from the key's budget; false when it is spent.
  bool permitir(const QByteArray& chave);
  // Whether the key's budget has a request left, taking none (budgets spent by failures only).
  bool resta(const QByteArray& chave);
  // Takes one request from the key's budget, whatever is left.
  void gastar(const QByteArray& chave);

 private:
  struct Balde {
    double fichas;
    qint64 em;
  };
  void podar(qint64 agora);
  // The key's bucket refilled to now; under _m.
  Balde& balde(const QByteArray& chave, qint64 agora);

  int _limite;
  double _porMs;
  std::function<qint64()> _agoraMs;
  std::mutex _m;
  QHash<QByteArray, Balde> _baldes;
};
