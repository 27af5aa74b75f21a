/*
 * Reads the desktop's colour scheme once at construction, then subscribes to its changes. Both
 * routes unwrap the value and end in aplicar, which remembers whether it is dark and sets or
 * deletes a property on the X11 window. The first read blocks the caller, for at most half a
 * second.
 */
#include "host/tema_sistema.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <xcb/xcb.h>

namespace hospedeiro {

namespace {

const QString kServico = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kCaminho = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGrupo = QStringLiteral("org.freedesktop.appearance");
const QString kChave = QStringLiteral("color-scheme");

// The portal wraps the value once or twice in variants depending on its version.
uint desembrulhar(QVariant v) {
  while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  // A value that is not a number gives 0, which aplicar treats as not dark.
  return v.toUInt();
}

void definirVarianteGtk(QWidget* janela, bool escuro) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // The native interface is null when Qt runs on another platform, and the window pointer is null
  // once the window has been destroyed.
  if (!x11 || !janela) return;
  xcb_connection_t* c = x11->connection();
  const auto id = xcb_window_t(janela->winId());
  auto atomo = [c](const char* nome) {
    // The 0 asks the server to create the atom if it doesn't exist yet. Each call waits for a
    // round trip.
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(nome)), nome), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    // xcb allocates replies with malloc and leaves the caller to free them; free accepts the null
    // of a failed request.
    free(r);
    return a;
  };
  const xcb_atom_t prop = atomo("_GTK_THEME_VARIANT");
  if (escuro)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, prop, atomo("UTF8_STRING"), 8, 4, "dark");
  else
    xcb_delete_property(c, id, prop);
  // xcb only queues these requests, and no reply is awaited here that would push them out.
  xcb_flush(c);
}

}  // namespace

TemaSistema::TemaSistema(QWidget* janela, QObject* pai) : QObject(pai), _janela(janela) {
  QDBusConnection sessao = QDBusConnection::sessionBus();
  // Without a session bus _escuro stays empty, which differs from a stored false.
  if (!sessao.isConnected()) return;
  QDBusMessage pedido = QDBusMessage::createMethodCall(kServico, kCaminho, kInterface, QStringLiteral("Read"));
  pedido << kGrupo << kChave;
  // Short: a missing portal must not hold the start-up.
  const QDBusMessage resposta = sessao.call(pedido, QDBus::Block, 500);
  // An error or a timeout skips only this first value; the subscription below is still made, so a
  // later change can fill it in.
  if (resposta.type() == QDBusMessage::ReplyMessage && !resposta.arguments().isEmpty())
    aplicar(desembrulhar(resposta.arguments().first()));
  sessao.connect(kServico, kCaminho, kInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(aoMudarConfiguracao(QString, QString, QDBusVariant)));
}

void TemaSistema::aplicar(uint esquema) {
  // Only 1 counts as dark; 0, 2 and unknown values store false and remove the property.
  _escuro = esquema == 1;
  definirVarianteGtk(_janela, *_escuro);
}

void TemaSistema::aoMudarConfiguracao(const QString& grupo, const QString& chave, const QDBusVariant& valor) {
  // The signal carries changes to every portal setting, so other groups and keys are ignored.
  if (grupo == kGrupo && chave == kChave) aplicar(desembrulhar(valor.variant()));
}

}  // namespace hospedeiro
