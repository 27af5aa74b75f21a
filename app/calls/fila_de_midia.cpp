/*
 * Runs coroutine steps one at a time by ticket: executar takes the next number, waits until
 * `_atual` reaches it, runs its step, then advances `_atual` and wakes the holder of that number.
 */
#include "app/calls/fila_de_midia.h"

#include <QCoreApplication>
#include <QPointer>

struct FilaDeMidia::Vez {
  FilaDeMidia* fila;
  quint64 numero;
  bool await_ready() const noexcept { return fila->_atual == numero; }
  void await_suspend(std::coroutine_handle<> h) { fila->_esperando.insert(numero, h); }
  void await_resume() const noexcept {}
};

void FilaDeMidia::retomar(std::coroutine_handle<> h) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
}

FilaDeMidia::~FilaDeMidia() {
  // Each finds the chain gone and ends without running its step.
  for (std::coroutine_handle<> h : std::exchange(_esperando, {})) retomar(h);
}

QCoro::Task<> FilaDeMidia::executar(Passo passo) {
  QPointer<FilaDeMidia> eu(this);
  const quint64 minha = _proxima++;
  co_await Vez{this, minha};
  if (!eu) co_return;
  try {
    co_await passo();
  } catch (...) {
  }
  // The chain may have been destroyed while the step was suspended, so members are touched only
  // after this check.
  if (!eu) co_return;
  ++_atual;
  if (_esperando.contains(_atual)) retomar(_esperando.take(_atual));
  Q_EMIT avancou();
}
