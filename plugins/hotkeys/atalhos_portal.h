#pragma once
// Global hotkeys in a Wayland session through the GlobalShortcuts portal: one portal session
// per registration, so each can be bound and released on its own.
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

#include "plugins/hotkeys/atalho_portal.h"
#include "plugins/hotkeys/atalhos_globais.h"

namespace plugins {

class AtalhosPortal : public QObject, public AtalhosGlobais {
  Q_OBJECT
  Q_INTERFACES(plugins::AtalhosGlobais)
 public:
  explicit AtalhosPortal(QDBusConnection barramento = QDBusConnection::sessionBus(), QObject* pai = nullptr);

  // True once the desktop bound the shortcut; false when it refused or the user declined.
  QCoro::Task<bool> registrar(QString id, Qt::Key tecla, Qt::KeyboardModifiers modificadores,
                              std::function<void()> aoPressionar) override;
  QCoro::Task<> cancelar(QString id) override;

 private:
  QDBusConnection _bus;
  QHash<QString, QPointer<AtalhoPortal>> _registros;
};

}  // namespace plugins
