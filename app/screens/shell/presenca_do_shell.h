#pragma once
// What the shell reads of presence: who is in each room with which media. The production one
// follows the process's presence service; tests give their own.
#include <QObject>
#include <QPointer>
#include <functional>

#include "app/calls/presenca_tipos.h"

class Presenca;

namespace shell {

class PresencaDoShell : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Room slug → occupants with their media, in presence order.
  virtual MapaOrdenado<QList<OcupanteSala>> midiaPorSala() const = 0;

 Q_SIGNALS:
  void mudou();
};

// Over the presence service `fonte` answers, asked at each call and only then (the process's
// exists once the backend client does); its changes are forwarded from the first call on.
class PresencaDoShellReal : public PresencaDoShell {
  Q_OBJECT
 public:
  explicit PresencaDoShellReal(std::function<Presenca*()> fonte, QObject* pai = nullptr);
  MapaOrdenado<QList<OcupanteSala>> midiaPorSala() const override;

 private:
  Presenca* seguir() const;
  std::function<Presenca*()> _fonte;
  mutable QPointer<QObject> _seguida;
  mutable QMetaObject::Connection _escuta;
};

}  // namespace shell
