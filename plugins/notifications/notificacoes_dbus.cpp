/*
 * Sends Notify calls and routes clicks back to their callbacks. The id the server returns is the
 * key in _cliques; ActionInvoked takes the callback out and runs it, and NotificationClosed
 * discards one that was never used.
 */
#include "plugins/notifications/notificacoes_dbus.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QPointer>
#include <qcoro/qcorodbuspendingcall.h>

namespace plugins {

namespace {
const QString kServico = QStringLiteral("org.freedesktop.Notifications");
const QString kCaminho = QStringLiteral("/org/freedesktop/Notifications");
}  // namespace

NotificacoesDBus::NotificacoesDBus(QDBusConnection conexao, QObject* pai) : QObject(pai), _conexao(std::move(conexao)) {
  _conexao.connect(kServico, kCaminho, kServico, QStringLiteral("ActionInvoked"), this, SLOT(_acao(uint, QString)));
  _conexao.connect(kServico, kCaminho, kServico, QStringLiteral("NotificationClosed"), this, SLOT(_fechada(uint, uint)));
}

QCoro::Task<bool> NotificacoesDBus::mostrar(QString titulo, QString corpo, std::function<void()> aoClicar) {
  if (!_conexao.isConnected()) co_return false;
  QDBusMessage m = QDBusMessage::createMethodCall(kServico, kCaminho, kServico, QStringLiteral("Notify"));
  const QVariantMap dicas{{QStringLiteral("suppress-sound"), true}, {QStringLiteral("desktop-entry"), QStringLiteral("ondrel")}};
  // Id 0 asks for a new notification instead of replacing one, and the final -1 leaves the display
  // time to the server. Only the body is escaped; the title goes as it is.
  m << QStringLiteral("Ondrel") << uint(0) << QStringLiteral("ondrel") << titulo << corpo.toHtmlEscaped()
    << QStringList{QStringLiteral("default"), QStringLiteral("Abrir")} << dicas << int(-1);
  QPointer<NotificacoesDBus> eu(this);
  QDBusPendingCall chamada = _conexao.asyncCall(m, 5000);
  const QDBusReply<uint> resposta = co_await chamada;
  // This object may be gone after the wait, so the pointer is tested before _cliques is touched.
  // An error or a timeout after 5 seconds also gives false.
  if (!eu || !resposta.isValid()) co_return false;
  if (aoClicar) _cliques.insert(resposta.value(), std::move(aoClicar));
  co_return true;
}

void NotificacoesDBus::_acao(uint id, const QString& chave) {
  if (chave != QLatin1String("default")) return;
  // Taken out before it runs, so a second signal for the same id finds nothing and the callback
  // may safely change the table by showing another notice.
  const auto f = _cliques.take(id);
  if (f) f();
}

void NotificacoesDBus::_fechada(uint id, uint) { _cliques.remove(id); }

}  // namespace plugins

#include "plugins/notifications/plugin.h"
namespace plugins::notifications {
QObject* criar(const engine::ContextoPlugin&) { return new NotificacoesDBus; }
}  // namespace plugins::notifications
