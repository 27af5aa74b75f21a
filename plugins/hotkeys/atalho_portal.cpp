/*
 * Drives a portal session through CreateSession and then BindShortcuts, both asynchronous. Either
 * call is answered twice: the method reply is used only to catch errors, while the outcome comes
 * as a Response signal handled in _resposta. _etapa records which answer is awaited, and _geracao
 * makes errors from an abandoned attempt harmless. Once bound, Activated and Deactivated pass
 * through _sinal, which turns them into changes of _apertado. Failures meet in _falhou, which
 * closes everything before it reports.
 */
#include "plugins/hotkeys/atalho_portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QRandomGenerator>
#include <QStringList>

namespace plugins {

namespace {

const QString kServico = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kCaminho = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kPedido = QStringLiteral("org.freedesktop.portal.Request");

// One entry of the list BindShortcuts takes. The two stream operators must keep the same field
// order, since D-Bus structures are positional: a string, then a map of options.
struct Atalho {
  QString id;
  QVariantMap opcoes;
};

QDBusArgument& operator<<(QDBusArgument& a, const Atalho& s) {
  a.beginStructure();
  a << s.id << s.opcoes;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Atalho& s) {
  a.beginStructure();
  a >> s.id >> s.opcoes;
  a.endStructure();
  return a;
}

// A fresh token such as "ondrel123". The random number keeps the request and session paths of
// successive attempts apart.
QString ficha() { return QStringLiteral("ondrel%1").arg(QRandomGenerator::global()->generate()); }

}  // namespace

}  // namespace plugins

Q_DECLARE_METATYPE(plugins::Atalho)

namespace plugins {

AtalhoPortal::AtalhoPortal(QDBusConnection barramento, QString id, QString descricao, QObject* pai)
    : QObject(pai), _bus(std::move(barramento)), _id(std::move(id)), _descricao(std::move(descricao)) {
  // Both the structure and its list need registering before QtDBus can marshal the QVariant built
  // in _vincularNaSessao.
  qDBusRegisterMetaType<Atalho>();
  qDBusRegisterMetaType<QList<Atalho>>();
  _bus.connect(kServico, kCaminho, kInterface, QStringLiteral("Activated"), this, SLOT(_ativado(QDBusMessage)));
  _bus.connect(kServico, kCaminho, kInterface, QStringLiteral("Deactivated"), this, SLOT(_desativado(QDBusMessage)));
}

AtalhoPortal::~AtalhoPortal() { fechar(); }

bool AtalhoPortal::existe(QDBusConnection barramento) {
  QDBusMessage m =
      QDBusMessage::createMethodCall(kServico, kCaminho, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  m << kInterface << QStringLiteral("version");
  // Short: asked on the UI thread, and an absent portal answers at once anyway.
  return barramento.isConnected() && barramento.call(m, QDBus::Block, 1500).type() == QDBusMessage::ReplyMessage;
}

bool AtalhoPortal::sessaoWayland() {
  return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString AtalhoPortal::gatilho(const QString& tecla, bool ctrl, bool shift, bool alt) {
  QStringList partes;
  if (ctrl) partes << QStringLiteral("CTRL");
  if (shift) partes << QStringLiteral("SHIFT");
  if (alt) partes << QStringLiteral("ALT");
  partes << tecla;
  return partes.join(u'+');
}

// Starts over: an earlier session or pending attempt is dropped first. The Response subscription
// is made before the call is sent, so a quick answer cannot slip by.
void AtalhoPortal::vincular(const QString& gatilho) {
  fechar();
  _gatilho = gatilho;
  const QString token = ficha();
  _pedido(token);
  _etapa = Etapa::sessao;
  QDBusMessage m = QDBusMessage::createMethodCall(kServico, kCaminho, kInterface, QStringLiteral("CreateSession"));
  m << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), ficha()}};
  _chamar(m);
}

// Can be called at any stage, also when nothing is open. Raising _geracao disowns calls still in
// flight, and a key held at this moment is reset without emitting mudou.
void AtalhoPortal::fechar() {
  ++_geracao;
  _etapa = Etapa::parado;
  _apertado = false;
  _soltarPedido();
  if (_sessao.isEmpty()) return;
  _bus.asyncCall(QDBusMessage::createMethodCall(kServico, _sessao, QStringLiteral("org.freedesktop.portal.Session"),
                                                QStringLiteral("Close")));
  _sessao.clear();
}

// Every portal request answers by a Response signal on a request object named after our token.
void AtalhoPortal::_pedido(const QString& token) {
  _soltarPedido();
  // The request path holds our unique bus name without its colon and with dots replaced: ":1.42"
  // becomes "1_42", giving ".../request/1_42/ondrel123".
  const QString remetente = _bus.baseService().mid(1).replace(u'.', u'_');
  _pedidoAtual = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(remetente, token);
  _bus.connect(kServico, _pedidoAtual, kPedido, QStringLiteral("Response"), this, SLOT(_resposta(QDBusMessage)));
}

void AtalhoPortal::_soltarPedido() {
  if (_pedidoAtual.isEmpty()) return;
  _bus.disconnect(kServico, _pedidoAtual, kPedido, QStringLiteral("Response"), this, SLOT(_resposta(QDBusMessage)));
  _pedidoAtual.clear();
}

// Watches for a failed call only; a successful reply is ignored because the result comes through
// _resposta. The generation taken here is compared on completion, so an error from before a fechar
// cannot bring down a newer attempt.
void AtalhoPortal::_chamar(const QDBusMessage& m) {
  auto* w = new QDBusPendingCallWatcher(_bus.asyncCall(m), this);
  const int g = _geracao;
  connect(w, &QDBusPendingCallWatcher::finished, this, [this, w, g] {
    w->deleteLater();
    if (!w->isError() || g != _geracao) return;
    qWarning("atalhos do portal: %s", qPrintable(w->error().message()));
    _falhou();
  });
}

void AtalhoPortal::_resposta(const QDBusMessage& m) {
  // Drops a Response for another request, or one that comes when no answer is awaited.
  if (m.path() != _pedidoAtual || (_etapa != Etapa::sessao && _etapa != Etapa::vinculo)) return;
  _soltarPedido();
  const QList<QVariant> args = m.arguments();
  // Code 0 is success; other codes, such as a refusal by the user, end the attempt. A missing
  // argument reads as 0 here, but in the session stage the empty handle then fails below.
  if (args.value(0).toUInt() != 0) return _falhou();
  if (_etapa == Etapa::sessao) {
    const QVariant h = qdbus_cast<QVariantMap>(args.value(1)).value(QStringLiteral("session_handle"));
    // Accepts the handle either as an object path or as a plain string.
    _sessao = h.canConvert<QDBusObjectPath>() ? h.value<QDBusObjectPath>().path() : h.toString();
    if (_sessao.isEmpty()) return _falhou();
    _vincularNaSessao();
  } else {
    _etapa = Etapa::pronto;
    Q_EMIT vinculado();
    Q_EMIT terminou(true);
  }
}

// Second step, which needs _sessao already filled. It listens on a new request path, since the one
// used for CreateSession was released when its answer came.
void AtalhoPortal::_vincularNaSessao() {
  const QString token = ficha();
  _pedido(token);
  _etapa = Etapa::vinculo;
  const QList<Atalho> atalhos{{_id, {{QStringLiteral("description"), _descricao}, {QStringLiteral("preferred_trigger"), _gatilho}}}};
  QDBusMessage m = QDBusMessage::createMethodCall(kServico, kCaminho, kInterface, QStringLiteral("BindShortcuts"));
  m << QVariant::fromValue(QDBusObjectPath(_sessao)) << QVariant::fromValue(atalhos) << QString()
    << QVariantMap{{QStringLiteral("handle_token"), token}};
  _chamar(m);
}

// Signals for other sessions or shortcut ids are filtered out, and a repeat of the current state
// is dropped, so mudou strictly alternates between pressed and released within a session.
void AtalhoPortal::_sinal(const QDBusMessage& m, bool apertado) {
  const QList<QVariant> args = m.arguments();
  if (_sessao.isEmpty() || args.size() < 2) return;
  if (qvariant_cast<QDBusObjectPath>(args[0]).path() != _sessao || args[1].toString() != _id) return;
  if (apertado == _apertado) return;
  _apertado = apertado;
  Q_EMIT mudou(apertado);
}

void AtalhoPortal::_falhou() {
  // Read before fechar, which resets the stage to parado; otherwise the failure would never be
  // reported.
  const bool avisar = _etapa == Etapa::sessao || _etapa == Etapa::vinculo;
  fechar();
  if (!avisar) return;
  Q_EMIT falhou();
  Q_EMIT terminou(false);
}

}  // namespace plugins
