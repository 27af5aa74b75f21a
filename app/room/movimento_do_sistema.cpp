/*
 * Answers whether animations should be off, from one long-lived object that holds the system's
 * last known choice. Its constructor starts from Qt's setting, lets the portal's reply replace it,
 * and then subscribes to changes. semAnimacoes() combines that flag with the kit's own switch on
 * each call, so either one is enough to stop motion.
 */
#include "app/room/movimento_do_sistema.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

#include "app/ui/foco.h"

namespace room {

namespace {

const QString kServico = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kCaminho = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kEspaco = QStringLiteral("org.gnome.desktop.interface");
const QString kChave = QStringLiteral("enable-animations");

// Unwraps the portal's answer (a variant, or a variant inside a variant from "Read").
std::optional<bool> booleano(QVariant v) {
  while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  // Another type counts as no answer, so callers keep the value they had.
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  return std::nullopt;
}

class Seguidor : public QObject {
  Q_OBJECT
 public:
  bool desligado = false;
  Seguidor() {
    desligado = !QApplication::isEffectEnabled(Qt::UI_General);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus, Qt's setting stays in force for the whole run.
    if (!bus.isConnected()) return;
    // Older portals lack ReadOne, hence the second try with Read. Each call blocks for at most 300
    // ms, so the first use can wait about 600 ms.
    for (const char* metodo : {"ReadOne", "Read"}) {
      QDBusMessage m = QDBusMessage::createMethodCall(kServico, kCaminho, kInterface, QString::fromLatin1(metodo));
      m << kEspaco << kChave;
      const QDBusMessage r = bus.call(m, QDBus::Block, 300);
      if (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty()) {
        if (auto b = booleano(r.arguments().first())) {
          desligado = !*b;
          break;
        }
      }
    }
    bus.connect(kServico, kCaminho, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(mudou(QString, QString, QDBusVariant)));
  }

 public Q_SLOTS:
  void mudou(QString espaco, QString chave, QDBusVariant valor) {
    // The portal sends this signal for its other settings too.
    if (espaco != kEspaco || chave != kChave) return;
    if (auto b = booleano(valor.variant())) desligado = !*b;
  }
};

}  // namespace

bool semAnimacoes() {
  // Created on first use and kept until the process ends, so the signal has a receiver throughout.
  static Seguidor* s = new Seguidor;
  return s->desligado || movimentoReduzido().valor();
}

}  // namespace room

#include "movimento_do_sistema.moc"
