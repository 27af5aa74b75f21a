#pragma once
// The desktop's tray, played by the test over the session bus as a tray host speaks to
// applications: the watcher that their tray icons register with, and the menus they export,
// whose items it clicks as a person clicking in the tray's menu would. Take the watcher's name
// before the applications start: Qt looks for a tray once. Link `ondrel_teste_desktop`.
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QStringList>

namespace teste {

class BandejaDesktop : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistrado)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ itens)
  Q_PROPERTY(int ProtocolVersion READ versao)

 public:
  // Takes the watcher's name and object on the session bus; false when it cannot.
  bool iniciar();

  // The bus name of the icon that process `pid` registered; empty until it has.
  QString itemDe(qint64 pid) const;
  // The labels of that process's tray menu, in order, separators left out; empty without one.
  QStringList rotulos(qint64 pid) const;
  // Clicks its menu item with that label; false when there is no such enabled item.
  bool clicar(qint64 pid, const QString& rotulo);

  bool hostRegistrado() const { return true; }
  QStringList itens() const { return _itens.values(); }
  int versao() const { return 0; }

 public Q_SLOTS:
  Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& servico, const QDBusMessage& pedido);
  Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}

 private:
  struct Item {
    int id = 0;
    QString rotulo;
    bool habilitado = true;
  };
  QList<Item> _menu(const QString& servico) const;
  QHash<qint64, QString> _itens;  // pid → the icon's bus name
};

}  // namespace teste
