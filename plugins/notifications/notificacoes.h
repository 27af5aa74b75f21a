#pragma once
// Desktop notifications: what the application asks of the "notifications" service.
#include <QObject>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

namespace plugins {

class Notificacoes {
 public:
  virtual ~Notificacoes() = default;
  // Shows a silent notice; `corpo` is plain text. `aoClicar` runs when the user activates it.
  // False when no notification service took it.
  virtual QCoro::Task<bool> mostrar(QString titulo, QString corpo, std::function<void()> aoClicar) = 0;
};

}  // namespace plugins

Q_DECLARE_INTERFACE(plugins::Notificacoes, "ondrel.plugins.Notificacoes/1")
