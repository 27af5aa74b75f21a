/*
 * Finds and drives another process's widgets through its accessibility tree, one blocking D-Bus
 * call at a time. conectar() must succeed first: it asks the session bus for the accessibility
 * bus's address and opens the connection that the other methods use. A node is just a bus name and
 * an object path, so nothing is cached and each question goes back to its owner. Searches start at
 * the registry, whose children are the applications, or at a given node, and walk down through
 * filhos(). Failed calls come back as empty, zero or false rather than as errors, so callers
 * waiting for a screen to change simply ask again.
 */
#pragma once
// A minimal AT-SPI client for the end-to-end tests: it reads and drives the `ondrel` processes'
// accessibility trees over D-Bus, as an assistive technology would.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>

// Address of one accessible node. Both parts are needed, since an object path means something only
// within the service that owns it.
struct RefAcessivel {
  QString servico;
  QDBusObjectPath caminho;
};
// Makes the type known to QVariant, which QDBusReply needs to carry it; conectar() registers its
// D-Bus form.
Q_DECLARE_METATYPE(RefAcessivel)

inline QDBusArgument& operator<<(QDBusArgument& a, const RefAcessivel& r) {
  a.beginStructure();
  a << r.servico << r.caminho;
  a.endStructure();
  return a;
}
// Must read the fields in the order the writer above puts them, inside one structure, or the
// reply's signature won't match.
inline const QDBusArgument& operator>>(const QDBusArgument& a, RefAcessivel& r) {
  a.beginStructure();
  a >> r.servico >> r.caminho;
  a.endStructure();
  return a;
}

namespace leitor {

inline constexpr uint kPapelBotao = 43;  // ATSPI_ROLE_PUSH_BUTTON
inline const QString kAcessivel = QStringLiteral("org.a11y.atspi.Accessible");

// A minimal AT-SPI client: the registry's applications and their trees.
class LeitorDeTela {
 public:
  // Call once before anything else: the other methods dereference `_con` without a check. Answers
  // false when the session bus gives no address or the accessibility bus can't be reached.
  bool conectar() {
    // The list type is registered as well as the single reference, because GetChildren answers
    // with an array; unregistered, its reply could not be converted.
    qDBusRegisterMetaType<RefAcessivel>();
    qDBusRegisterMetaType<QList<RefAcessivel>>();
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                    QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> endereco = QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
    if (!endereco.isValid()) return false;
    _con = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(endereco.value(), QStringLiteral("a11y")));
    return _con->isConnected();
  }

  // The property arrives wrapped in a variant, hence the double unwrapping. An empty string may
  // mean an unnamed node or a failed call, so it can't tell the two apart.
  QString nome(const RefAcessivel& r) const {
    QDBusMessage m = QDBusMessage::createMethodCall(r.servico, r.caminho.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m << kAcessivel << QStringLiteral("Name");
    const QDBusReply<QDBusVariant> v = _con->call(m, QDBus::Block, 3000);
    return v.isValid() ? v.value().variant().toString() : QString();
  }
  // Zero on failure, which never equals kPapelBotao, so a node that vanished during a search isn't
  // taken for a button.
  uint papel(const RefAcessivel& r) const {
    const QDBusReply<uint> v = _con->call(QDBusMessage::createMethodCall(r.servico, r.caminho.path(), kAcessivel, QStringLiteral("GetRole")),
                                          QDBus::Block, 3000);
    return v.isValid() ? v.value() : 0;
  }
  QStringList interfaces(const RefAcessivel& r) const {
    const QDBusReply<QStringList> v = _con->call(
        QDBusMessage::createMethodCall(r.servico, r.caminho.path(), kAcessivel, QStringLiteral("GetInterfaces")), QDBus::Block, 3000);
    return v.isValid() ? v.value() : QStringList();
  }
  // A failed call gives no children, so a node that disappears mid-walk counts as a leaf and the
  // walk goes on.
  QList<RefAcessivel> filhos(const RefAcessivel& r) const {
    const QDBusReply<QList<RefAcessivel>> v = _con->call(
        QDBusMessage::createMethodCall(r.servico, r.caminho.path(), kAcessivel, QStringLiteral("GetChildren")), QDBus::Block, 3000);
    return v.isValid() ? v.value() : QList<RefAcessivel>();
  }

  // The first node under `raiz` (every application by default), depth first, with that name
  // that `aceita`.
  std::optional<RefAcessivel> achar(const QString& nomeProcurado, const std::function<bool(const RefAcessivel&)>& aceita,
                                    const std::optional<RefAcessivel>& raiz = std::nullopt) const {
    std::optional<RefAcessivel> achado;
    // The name is compared first, so `aceita`, which usually costs more D-Bus calls, runs only on
    // nodes that match. Returning true as soon as one is found ends the walk. `raiz` itself is
    // never tested, only what lies below it.
    percorrer(raiz.value_or(registro()), [&](const RefAcessivel& f) {
      if (nome(f) == nomeProcurado && aceita(f)) achado = f;
      return achado.has_value();
    });
    return achado;
  }
  // Every node under `raiz`, depth first, until `parar` answers true.
  void percorrer(const RefAcessivel& raiz, const std::function<bool(const RefAcessivel&)>& parar) const {
    // A std::function so that the lambda can call itself by name. It answers true once `parar`
    // has, which unwinds all the levels at once.
    std::function<bool(const RefAcessivel&, int)> descer = [&](const RefAcessivel& r, int nivel) {
      // Bounds the recursion should a tree be very deep or refer back to itself. Levels 0 to 40
      // are expanded, so nodes down to 41 steps below `raiz` are visited.
      if (nivel > 40) return false;
      for (const RefAcessivel& f : filhos(r))
        if (parar(f) || descer(f, nivel + 1)) return true;
      return false;
    };
    descer(raiz, 0);
  }
  // The application a process registered, found by the process id behind its bus name.
  std::optional<RefAcessivel> aplicacao(qint64 pid) const {
    for (const RefAcessivel& a : filhos(registro())) {
      // Each reference carries its application's own bus name, so the bus itself can tell which
      // process holds it. Until the process has registered there is no match, and a caller waiting
      // for a start must ask again.
      const QDBusReply<uint> v = _con->interface()->servicePid(a.servico);
      if (v.isValid() && qint64(v.value()) == pid) return a;
    }
    return std::nullopt;
  }
  QString descricao(const RefAcessivel& r) const {
    QDBusMessage m = QDBusMessage::createMethodCall(r.servico, r.caminho.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m << kAcessivel << QStringLiteral("Description");
    const QDBusReply<QDBusVariant> v = _con->call(m, QDBus::Block, 3000);
    return v.isValid() ? v.value().variant().toString() : QString();
  }
  // ATSPI_STATE_SHOWING: mapped and not hidden.
  bool mostrado(const RefAcessivel& r) const {
    const QDBusReply<QList<uint>> v = _con->call(
        QDBusMessage::createMethodCall(r.servico, r.caminho.path(), kAcessivel, QStringLiteral("GetState")), QDBus::Block, 3000);
    // The state set comes as 32-bit words, lowest states first; SHOWING is state 25, so it is bit
    // 25 of word 0. The emptiness check guards at(0).
    return v.isValid() && !v.value().isEmpty() && (v.value().at(0) & (1u << 25));
  }

  // Where the node is on the screen (empty when the node has no place).
  QRect extensao(const RefAcessivel& r) const {
    QDBusMessage m = QDBusMessage::createMethodCall(r.servico, r.caminho.path(), QStringLiteral("org.a11y.atspi.Component"),
                                                    QStringLiteral("GetExtents"));
    m << uint(0);  // ATSPI_COORD_TYPE_SCREEN
    // Kept as a raw message because the reply is a structure of four integers with no registered
    // type; it is taken apart by hand below.
    const QDBusMessage v = _con->call(m, QDBus::Block, 3000);
    // An error reply, for example from a node without the Component interface, ends here as an
    // empty rectangle.
    if (v.type() != QDBusMessage::ReplyMessage || v.arguments().isEmpty()) return {};
    const QDBusArgument a = v.arguments().first().value<QDBusArgument>();
    int x = 0, y = 0, w = 0, h = 0;
    a.beginStructure();
    a >> x >> y >> w >> h;
    a.endStructure();
    return QRect(x, y, w, h);
  }

  // Recognises a field by its being editable rather than by its role, so any kind of text entry
  // with that label is found.
  std::optional<RefAcessivel> campo(const QString& rotulo, const std::optional<RefAcessivel>& raiz = std::nullopt) const {
    return achar(rotulo, [this](const RefAcessivel& r) { return interfaces(r).contains(QStringLiteral("org.a11y.atspi.EditableText")); },
                 raiz);
  }
  std::optional<RefAcessivel> botao(const QString& texto, const std::optional<RefAcessivel>& raiz = std::nullopt) const {
    return achar(texto, [this](const RefAcessivel& r) { return papel(r) == kPapelBotao; }, raiz);
  }

  // The whole text of a node with the Text interface (a field's contents).
  QString texto(const RefAcessivel& r) const {
    QDBusMessage m = QDBusMessage::createMethodCall(r.servico, r.caminho.path(), QStringLiteral("org.a11y.atspi.Text"),
                                                    QStringLiteral("GetText"));
    // Start and end offsets; -1 as the end stands for the end of the text.
    m << 0 << -1;
    const QDBusReply<QString> v = _con->call(m, QDBus::Block, 3000);
    return v.isValid() ? v.value() : QString();
  }
  // Replaces the whole contents instead of inserting. True only if the node itself reports
  // success.
  bool escrever(const RefAcessivel& r, const QString& texto) const {
    QDBusMessage m = QDBusMessage::createMethodCall(r.servico, r.caminho.path(), QStringLiteral("org.a11y.atspi.EditableText"),
                                                    QStringLiteral("SetTextContents"));
    m << texto;
    const QDBusReply<bool> v = _con->call(m, QDBus::Block, 3000);
    return v.isValid() && v.value();
  }
  // Runs the node's action of that name (e.g. "ShowMenu", a secondary click's menu).
  bool acionar(const RefAcessivel& r, const QString& acao) const {
    // DoAction takes an index, not a name, so the count is read first and the names are then
    // looked through for the matching index.
    QDBusMessage p = QDBusMessage::createMethodCall(r.servico, r.caminho.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    p << QStringLiteral("org.a11y.atspi.Action") << QStringLiteral("NActions");
    const QDBusReply<QDBusVariant> n = _con->call(p, QDBus::Block, 3000);
    if (!n.isValid()) return false;
    for (int i = 0; i < n.value().variant().toInt(); ++i) {
      QDBusMessage m = QDBusMessage::createMethodCall(r.servico, r.caminho.path(), QStringLiteral("org.a11y.atspi.Action"),
                                                      QStringLiteral("GetName"));
      m << i;
      const QDBusReply<QString> nome = _con->call(m, QDBus::Block, 3000);
      // Ignores case, and an action whose name can't be read is passed over instead of ending the
      // search.
      if (!nome.isValid() || nome.value().compare(acao, Qt::CaseInsensitive) != 0) continue;
      QDBusMessage f = QDBusMessage::createMethodCall(r.servico, r.caminho.path(), QStringLiteral("org.a11y.atspi.Action"),
                                                      QStringLiteral("DoAction"));
      f << i;
      const QDBusReply<bool> v = _con->call(f, QDBus::Block, 3000);
      // The first match decides: if it fails, no later action is tried.
      return v.isValid() && v.value();
    }
    return false;
  }
  // Sets a slider's value through its Value interface.
  bool definirValor(const RefAcessivel& r, double valor) const {
    QDBusMessage m = QDBusMessage::createMethodCall(r.servico, r.caminho.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Set"));
    // Set expects its third argument as a variant; without the QDBusVariant wrapper a bare double
    // would be sent and the signature would not match.
    m << QStringLiteral("org.a11y.atspi.Value") << QStringLiteral("CurrentValue") << QVariant::fromValue(QDBusVariant(valor));
    // Set returns no value, so true means the call was accepted, not that the slider now holds
    // exactly `valor`.
    return _con->call(m, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
  }
  // Runs an action by index, the first by default. Where the first action isn't the press, as with
  // a web page's button, look up the index with acoes() and pass it.
  bool apertar(const RefAcessivel& r, int acao = 0) const {
    QDBusMessage m = QDBusMessage::createMethodCall(r.servico, r.caminho.path(), QStringLiteral("org.a11y.atspi.Action"),
                                                    QStringLiteral("DoAction"));
    m << acao;
    const QDBusReply<bool> v = _con->call(m, QDBus::Block, 3000);
    return v.isValid() && v.value();
  }
  // A node's action names, in DoAction's order (a web page's button lists its focus first).
  QStringList acoes(const RefAcessivel& r) const {
    QStringList nomes;
    // Asks for names one index after another without reading the count, stopping at the first
    // error or empty name and after eight at most. Positions in the list therefore equal
    // DoAction's indexes.
    for (int i = 0; i < 8; ++i) {
      QDBusMessage m = QDBusMessage::createMethodCall(r.servico, r.caminho.path(), QStringLiteral("org.a11y.atspi.Action"),
                                                      QStringLiteral("GetName"));
      m << i;
      const QDBusReply<QString> v = _con->call(m, QDBus::Block, 3000);
      if (!v.isValid() || v.value().isEmpty()) break;
      nomes << v.value();
    }
    return nomes;
  }

 private:
  // The registry's fixed name and root path on the accessibility bus; its children are the running
  // applications.
  static RefAcessivel registro() {
    return {QStringLiteral("org.a11y.atspi.Registry"), QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
  }
  // Null until conectar(). Held by pointer because QDBusConnection has no default constructor, and
  // the const methods can still make calls through it.
  std::unique_ptr<QDBusConnection> _con;
};

}  // namespace leitor
