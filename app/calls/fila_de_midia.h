#pragma once
// One chain of media steps of one kind (camera, screen): a step starts only after every step
// queued before it has finished, so a double click or a preference change racing the join never
// opens two captures. UI thread only.
#include <QObject>
#include <functional>

#include <qcoro/qcorotask.h>

class FilaDeMidia : public QObject {
  Q_OBJECT
 public:
  using Passo = std::function<QCoro::Task<>()>;
  using QObject::QObject;

  // Completes once `passo` has run (a failure of it is swallowed). Dropped unrun when the chain
  // is destroyed first.
  QCoro::Task<> executar(Passo passo);
  bool ocupada() const { return _proxima != _atual; }

 Q_SIGNALS:
  void avancou();

 private:
  quint64 _proxima = 0;
  quint64 _atual = 0;
};
