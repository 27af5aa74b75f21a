/*
 * Keeps a token bucket per key and refills it only when the key is next used, from the time passed
 * since the last use, so no timer runs. The public calls read the clock, take _m and go through
 * balde() before looking at the tokens; with a limit of zero or less they return before any of
 * that.
 */
#include "site/limite_taxa.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {
qint64 monotonicoMs() {
  static const QElapsedTimer inicio = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return inicio.elapsed();
}
// Past this many keys the full buckets are forgotten (they hold nothing a new one would not).
constexpr int kMaxChaves = 20000;
}  // namespace

LimiteTaxa::LimiteTaxa(int limite, double janelaS, std::function<qint64()> agoraMs)
    : _limite(limite),
      _porMs(limite > 0 && janelaS > 0 ? limite / (janelaS * 1000.0) : 0),
      _agoraMs(agoraMs ? std::move(agoraMs) : std::function<qint64()>(monotonicoMs)) {}

LimiteTaxa::Balde& LimiteTaxa::balde(const QByteArray& chave, qint64 agora) {
  // Pruned before the lookup, since erasing afterwards could invalidate the reference handed back.
  if (_baldes.size() > kMaxChaves) podar(agora);
  auto it = _baldes.find(chave);
  if (it == _baldes.end()) it = _baldes.insert(chave, Balde{double(_limite), agora});
  // With 60 requests per 60 s, _porMs is 0.001: a bucket left at 0.5 holds 2.5 after 2000 ms, and
  // stops filling at 60.
  it->fichas = std::min(double(_limite), it->fichas + double(agora - it->em) * _porMs);
  it->em = agora;
  return *it;
}

bool LimiteTaxa::permitir(const QByteArray& chave) {
  if (_limite <= 0) return true;
  const qint64 agora = _agoraMs();
  std::lock_guard l(_m);
  Balde& b = balde(chave, agora);
  if (b.fichas < 1) return false;
  b.fichas -= 1;
  return true;
}

bool LimiteTaxa::resta(const QByteArray& chave) {
  if (_limite <= 0) return true;
  const qint64 agora = _agoraMs();
  std::lock_guard l(_m);
  return balde(chave, agora).fichas >= 1;
}

void LimiteTaxa::gastar(const QByteArray& chave) {
  if (_limite <= 0) return;
  const qint64 agora = _agoraMs();
  std::lock_guard l(_m);
  Balde& b = balde(chave, agora);
  // Stops at zero, so repeated failures leave no debt to wait out.
  b.fichas = std::max(0.0, b.fichas - 1);
}

void LimiteTaxa::podar(qint64 agora) {
  for (auto it = _baldes.begin(); it != _baldes.end();)
    it = it->fichas + double(agora - it->em) * _porMs >= _limite ? _baldes.erase(it) : std::next(it);
}
