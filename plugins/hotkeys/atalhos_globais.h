#pragma once
// System-wide hotkeys: what the application asks of the "hotkeys" service.
#include <QObject>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

namespace plugins {

class AtalhosGlobais {
 public:
  virtual ~AtalhosGlobais() = default;
  // Holds `tecla` with `modificadores` for the whole desktop; false when the system refuses it
  // (typically another program holds it). `aoPressionar` runs on the UI thread.
  virtual QCoro::Task<bool> registrar(QString id, Qt::Key tecla, Qt::KeyboardModifiers modificadores,
                                      std::function<void()> aoPressionar) = 0;
  // Releases a registration; unknown ids are ignored.
  virtual QCoro::Task<> cancelar(QString id) = 0;
};

}  // namespace plugins

Q_DECLARE_INTERFACE(plugins::AtalhosGlobais, "ondrel.plugins.AtalhosGlobais/1")
