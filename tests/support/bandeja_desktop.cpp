/*
 * Acts as the tray side of the StatusNotifierItem protocol on the session bus. iniciar() claims
 * the watcher, each registration then maps a process id to its icon's bus name, and labels and
 * clicks start from that map. The menu is fetched anew for each query, so it shows the
 * application's current state. Calls to applications block for up to 5 s.
 */
#include "tests/support/bandeja_desktop.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace teste {

namespace {
const QString kServico = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kMenu = QStringLiteral("com.canonical.dbusmenu");

// One layout node, (ia{sv}av), and its children depth first.
template <class Item>
void lerNo(const QDBusArgument& a, QList<Item>& itens) {
  // The stream must be read in the order of its signature: id, properties, then children. Item is
  // private to BandejaDesktop, so its type is deduced from the list and not named here.
  int id = 0;
  QVariantMap props;
  a.beginStructure();
  a >> id >> props;
  // Id 0 is the root, a container and not an entry. A missing "enabled" counts as true, the
  // protocol's default.
  if (id != 0 && props.value(QStringLiteral("type")).toString() != QLatin1String("separator"))
    itens.push_back(Item{id, props.value(QStringLiteral("label")).toString(), props.value(QStringLiteral("enabled"), true).toBool()});
  a.beginArray();
  while (!a.atEnd()) {
    // Each child arrives wrapped in a variant and is unwrapped into its own argument before the
    // recursion.
    QDBusVariant filho;
    a >> filho;
    lerNo(qvariant_cast<QDBusArgument>(filho.variant()), itens);
  }
  a.endArray();
  a.endStructure();
}

// The icon's menu object, as its "Menu" property names it.
QString caminhoDoMenu(const QString& servico) {
  QDBusMessage m = QDBusMessage::createMethodCall(servico, QStringLiteral("/StatusNotifierItem"),
                                                  QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  m << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
  const QDBusReply<QDBusVariant> r = QDBusConnection::sessionBus().call(m, QDBus::Block, 5000);
  // An error or a time-out gives an empty path, which callers treat as no menu.
  return r.isValid() ? qvariant_cast<QDBusObjectPath>(r.value().variant()).path() : QString();
}
}  // namespace

bool BandejaDesktop::iniciar() {
  // The object is exported before the name is claimed, so an application that sees the name finds
  // the watcher ready.
  QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() &&
         bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties) &&
         bus.registerService(kServico);
}

// Qt fills in `pedido` with the incoming message; it is not an argument the caller sends.
void BandejaDesktop::RegisterStatusNotifierItem(const QString& servico, const QDBusMessage& pedido) {
  // The icon names its own bus name, or only its object path (then the caller's name is meant).
  const QString nome = servico.startsWith(QLatin1Char('/')) ? pedido.service() : servico;
  const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(nome);
  // A second registration from the same process replaces the first.
  if (pid.isValid()) _itens.insert(qint64(pid.value()), nome);
}

QString BandejaDesktop::itemDe(qint64 pid) const { return _itens.value(pid); }

QList<BandejaDesktop::Item> BandejaDesktop::_menu(const QString& servico) const {
  QList<Item> itens;
  const QString caminho = servico.isEmpty() ? QString() : caminhoDoMenu(servico);
  if (caminho.isEmpty() || caminho == QLatin1String("/NO_DBUSMENU")) return itens;
  QDBusMessage m = QDBusMessage::createMethodCall(servico, caminho, kMenu, QStringLiteral("GetLayout"));
  // Asks from the root (0), at every depth (-1), with all properties (empty list).
  m << 0 << -1 << QStringList();
  const QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, 5000);
  // A good reply holds the layout's revision and then the layout itself.
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().size() != 2) return itens;
  lerNo(qvariant_cast<QDBusArgument>(r.arguments().at(1)), itens);
  return itens;
}

QStringList BandejaDesktop::rotulos(qint64 pid) const {
  QStringList r;
  for (const Item& i : _menu(itemDe(pid))) r << i.rotulo;
  return r;
}

bool BandejaDesktop::clicar(qint64 pid, const QString& rotulo) {
  const QString servico = itemDe(pid);
  const QString caminho = servico.isEmpty() ? QString() : caminhoDoMenu(servico);
  for (const Item& i : _menu(servico)) {
    // A disabled item is passed over, so a later enabled one with the same label can still be
    // clicked.
    if (i.rotulo != rotulo || !i.habilitado) continue;
    // As a tray host does: the menu is about to show, then the item is clicked.
    QDBusMessage abrir = QDBusMessage::createMethodCall(servico, caminho, kMenu, QStringLiteral("AboutToShow"));
    abrir << 0;
    QDBusConnection::sessionBus().call(abrir, QDBus::Block, 5000);
    QDBusMessage m = QDBusMessage::createMethodCall(servico, caminho, kMenu, QStringLiteral("Event"));
    // The event's data and timestamp are filled with zeros, in the types the signature isvu
    // requires.
    m << i.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << uint(0);
    // An application that quits on it may end before it answers.
    QDBusConnection::sessionBus().call(m, QDBus::Block, 5000);
    // True means the click was sent; the reply is not examined.
    return true;
  }
  return false;
}

}  // namespace teste
