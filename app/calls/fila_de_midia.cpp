#include "app/calls/fila_de_midia.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

QCoro::Task<> FilaDeMidia::executar(Passo passo) {
  QPointer<FilaDeMidia> eu(this);
  const quint64 minha = _proxima++;
  while (eu && _atual != minha) {
    auto vez = qCoro(this, &FilaDeMidia::avancou);
    co_await std::move(vez);
  }
  if (!eu) co_return;
  try {
    co_await passo();
  } catch (...) {
  }
  if (!eu) co_return;
  ++_atual;
  Q_EMIT avancou();
}
