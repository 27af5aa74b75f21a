#pragma once
// One chain of media steps of one kind (camera, screen): a step starts only after every step
// queued before it has finished, so a double click or a preference change racing the join never
// opens two captures. UI thread only.
#include <QHash>
#include <QObject>
#include <coroutine>
#include <functional>

#include <qcoro/qcorotask.h>

class FilaDeMidia : public QObject {
  Q_OBJECT
 public:
  using Passo = std::function<QCoro::Task<>()>;
  using QObject::QObject;
  ~FilaDeMidia() override;

  // Completes once `passo` has run (a failure of it is swallowed). Dropped unrun when the chain
  // is destroyed first.
  QCoro::Task<> executar(Passo passo);
  bool ocupada() const { return _proxima != _atual; }

 Q_SIGNALS:
  void avancou();

 private:
  struct Vez;
  // Resumed from the event loop, never inside the step that ends before it.
  static void retomar(std::coroutine_handle<> h);

  quint64 _proxima = 0;
  quint64 _atual = 0;
  // The steps waiting for their turn, by number. Each waits on its own turn: a dozen steps that
  // each waited on one signal were all resumed inside its emission, and the wait of one could
  // be torn down while its slot ran (a coroutine resumed after its frame was gone).
  QHash<quint64, std::coroutine_handle<>> _esperando;
};
