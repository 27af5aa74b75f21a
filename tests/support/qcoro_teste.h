#pragma once
// Runs a coroutine task to completion inside a test, running the event loop meanwhile.
// (QCoro::waitFor never returns when the task throws; this rethrows instead.)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace teste {

namespace detalhe {
template <typename T>
QCoro::Task<> conduzir(QCoro::Task<T> tarefa, std::optional<T>* valor, std::exception_ptr* erro, bool* feito) {
  try {
    *valor = co_await std::move(tarefa);
  } catch (...) {
    *erro = std::current_exception();
  }
  *feito = true;
}
inline QCoro::Task<> conduzir(QCoro::Task<> tarefa, std::exception_ptr* erro, bool* feito) {
  try {
    co_await std::move(tarefa);
  } catch (...) {
    *erro = std::current_exception();
  }
  *feito = true;
}
// processEvents with a time limit never sleeps (Qt drops WaitForMoreEvents from that overload):
// the loops here sleep in the one-argument form and a timer bounds each sleep.
inline void girarAte(const bool& feito) {
  QTimer tique;
  tique.start(20);
  while (!feito) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
}  // namespace detalhe

template <typename T>
T esperar(QCoro::Task<T>&& tarefa) {
  std::optional<T> valor;
  std::exception_ptr erro;
  bool feito = false;
  auto condutor = detalhe::conduzir<T>(std::move(tarefa), &valor, &erro, &feito);
  detalhe::girarAte(feito);
  if (erro) std::rethrow_exception(erro);
  return std::move(*valor);
}

inline void esperar(QCoro::Task<>&& tarefa) {
  std::exception_ptr erro;
  bool feito = false;
  auto condutor = detalhe::conduzir(std::move(tarefa), &erro, &feito);
  detalhe::girarAte(feito);
  if (erro) std::rethrow_exception(erro);
}

// Runs the event loop until `condicao` holds or `ms` pass; returns whether it held. The loop
// sleeps between events (a spinning loop would keep a core busy and skew every CPU figure of
// the benchmarks); a 2 ms tick wakes it to see conditions that other threads change.
inline bool ate(const std::function<bool()>& condicao, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  QTimer tique;
  tique.start(2);
  while (!condicao()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace teste
