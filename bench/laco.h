#pragma once
// A benchmark's event loop run until a condition holds or a task ends.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "bench/medidas.h"

namespace bench {

// Runs the event loop until `condicao` holds (checked every 2 ms) or `ms` pass.
inline bool aguardar(const std::function<bool()>& condicao, int ms) {
  if (condicao()) return true;
  QEventLoop laco;
  QTimer passo, limite;
  QObject::connect(&passo, &QTimer::timeout, &laco, [&] {
    if (condicao()) laco.quit();
  });
  QObject::connect(&limite, &QTimer::timeout, &laco, &QEventLoop::quit);
  passo.start(2);
  limite.setSingleShot(true);
  limite.start(ms);
  laco.exec();
  return condicao();
}

// Runs the event loop for `ms`, asleep between events (no polling tick): for a benchmark's
// measured stretch, so the wait itself costs no CPU.
inline void rodarPor(int ms) {
  QEventLoop laco;
  QTimer::singleShot(ms, &laco, &QEventLoop::quit);
  laco.exec();
}

// CPU seconds of the process per second while the event loop runs asleep for `ms`.
inline double cpuPorSegundo(int ms) {
  const double c0 = cpuDoProcesso();
  QElapsedTimer t;
  t.start();
  rodarPor(ms);
  return (cpuDoProcesso() - c0) / (double(t.elapsed()) / 1000.0);
}

template <typename T>
T executar(QCoro::Task<T> tarefa) {
  std::optional<T> r;
  auto conduzir = [](QCoro::Task<T> t, std::optional<T>* saida) -> QCoro::Task<> { *saida = co_await std::move(t); }(std::move(tarefa), &r);
  aguardar([&] { return r.has_value(); }, 60000);
  return std::move(*r);
}

inline void executar(QCoro::Task<> tarefa) {
  bool feito = false;
  auto conduzir = [](QCoro::Task<> t, bool* f) -> QCoro::Task<> {
    co_await std::move(t);
    *f = true;
  }(std::move(tarefa), &feito);
  aguardar([&] { return feito; }, 60000);
}

}  // namespace bench
