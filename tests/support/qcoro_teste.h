#pragma once
// Runs a coroutine task to completion inside a test, spinning the event loop meanwhile.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <functional>

#include <qcoro/qcorotask.h>

namespace teste {

template <typename T>
T esperar(QCoro::Task<T>&& tarefa) {
  return QCoro::waitFor(std::move(tarefa));
}
inline void esperar(QCoro::Task<>&& tarefa) { QCoro::waitFor(std::move(tarefa)); }

// Spins the event loop until `condicao` holds or `ms` pass; returns whether it held.
inline bool ate(const std::function<bool()>& condicao, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!condicao()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace teste
