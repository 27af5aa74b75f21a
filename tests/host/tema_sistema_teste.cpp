// The main window follows the desktop portal's colour scheme (a stand-in portal on a private bus).
#include "host/tema_sistema.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "tests/support/barramento_sessao.h"
#include "tests/support/qcoro_teste.h"

namespace {

// Plays the desktop's settings portal on a private bus and checks that a window's theme follows
// it. TemaSistema reads the scheme when it is built, so the bus, the portal object and its service
// name must be in place first; later changes reach it as SettingChanged signals. Results are read
// twice, from escuro() and from the X11 property on the window itself, so the test needs Qt's X11
// platform.
class PortalFalso : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  uint esquema = 1;
 public Q_SLOTS:
  QDBusVariant Read(const QString& grupo, const QString& chave) {
    // The value is wrapped in a variant twice, as the real portal's Read answers. Other keys get
    // an empty string instead of an error.
    if (grupo == QLatin1String("org.freedesktop.appearance") && chave == QLatin1String("color-scheme"))
      return QDBusVariant(QVariant::fromValue(QDBusVariant(esquema)));
    return QDBusVariant(QVariant(QString()));
  }
 Q_SIGNALS:
  void SettingChanged(const QString& grupo, const QString& chave, const QDBusVariant& valor);
};

QByteArray varianteGtk(QWidget* w) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11->connection();
  const char* nome = "_GTK_THEME_VARIANT";
  auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(nome)), nome), nullptr);
  // The length is counted in 32-bit units, so 16 allows up to 64 bytes. A property that isn't set
  // gives a length of zero and thus an empty result.
  auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(w->winId()), a->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 16), nullptr);
  QByteArray v(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
  // xcb hands over replies allocated with malloc, to be freed by the caller; the bytes were copied
  // above.
  free(r);
  free(a);
  return v;
}

}  // namespace

TEST(TemaSistema, SegueOPortal) {
  BarramentoSessao barramento;
  ASSERT_TRUE(barramento.ok());
  QDBusConnection sessao = QDBusConnection::sessionBus();
  ASSERT_TRUE(sessao.isConnected());
  PortalFalso portal;
  ASSERT_TRUE(sessao.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
  ASSERT_TRUE(sessao.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

  QWidget janela;
  // Asking for the id creates the native window without showing it, so there is something to carry
  // the property.
  janela.winId();
  auto* tema = new hospedeiro::TemaSistema(&janela);
  ASSERT_EQ(tema->escuro(), true) << "read at start";
  EXPECT_EQ(varianteGtk(&janela), "dark");
  // A change while running is followed.
  Q_EMIT portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QDBusVariant(2u));
  // The portal's own field still says 1, so a light theme can only come from the value 2 in the
  // signal.
  ASSERT_TRUE(teste::ate([&] { return tema->escuro() == false; }));
  EXPECT_EQ(varianteGtk(&janela), QByteArray());
  Q_EMIT portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QDBusVariant(1u));
  ASSERT_TRUE(teste::ate([&] { return tema->escuro() == true; }));
  EXPECT_EQ(varianteGtk(&janela), "dark");
  delete tema;
}

#include "tema_sistema_teste.moc"
