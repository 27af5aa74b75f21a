#include "host/tecla_falar_portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <X11/Xlib.h>

#include "host/tecla_falar_x11.h"

namespace tecla_falar {

namespace {

const QString kServico = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kCaminho = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kAtalho = QStringLiteral("falar");

struct Atalho {
  QString id;
  QVariantMap opcoes;
};
using Atalhos = QList<Atalho>;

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

}  // namespace

}  // namespace tecla_falar

Q_DECLARE_METATYPE(tecla_falar::Atalho)
Q_DECLARE_METATYPE(tecla_falar::Atalhos)

namespace tecla_falar {

bool sessaoWayland() {
  return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

namespace {

// The trigger named as the shortcuts format writes keys (X keysym names).
QString gatilhoDe(int codigo) {
  const char* nome = XKeysymToString(keysymDe(codigo));
  return nome ? QString::fromLatin1(nome) : QStringLiteral("k");
}

QString ficha() { return QStringLiteral("ondrel%1").arg(QRandomGenerator::global()->generate()); }

class FontePortal final : public QObject, public FonteTeclas {
  Q_OBJECT
 public:
  explicit FontePortal(QDBusConnection barramento) : _bus(std::move(barramento)) {
    qDBusRegisterMetaType<Atalho>();
    qDBusRegisterMetaType<Atalhos>();
    _bus.connect(kServico, kCaminho, kInterface, QStringLiteral("Activated"), this, SLOT(_ativado(QDBusMessage)));
    _bus.connect(kServico, kCaminho, kInterface, QStringLiteral("Deactivated"), this, SLOT(_desativado(QDBusMessage)));
  }
  ~FontePortal() override { remover(); }

  bool instalar(int codigo) override {
    if (!existe()) return false;
    remover();
    _pedindo = true;
    _gatilho = gatilhoDe(codigo);
    ++_geracao;
    criarSessao();
    return true;
  }

  void remover() override {
    ++_geracao;
    _pedindo = false;
    _apertada = false;
    if (!_pedidoAtual.isEmpty()) {
      _bus.disconnect(kServico, _pedidoAtual, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                      this, SLOT(_resposta(QDBusMessage)));
      _pedidoAtual.clear();
    }
    if (_sessao.isEmpty()) return;
    _bus.asyncCall(QDBusMessage::createMethodCall(kServico, _sessao, QStringLiteral("org.freedesktop.portal.Session"),
                                                  QStringLiteral("Close")));
    _sessao.clear();
  }

  // The portal offers no query of the key; its last report stands.
  bool apertada() override { return _apertada; }

 private Q_SLOTS:
  void _ativado(const QDBusMessage& m) { sinal(m, true); }
  void _desativado(const QDBusMessage& m) { sinal(m, false); }
  void _resposta(const QDBusMessage& m) { resposta(m); }

 private:
  bool existe() {
    QDBusMessage m = QDBusMessage::createMethodCall(kServico, kCaminho, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m << kInterface << QStringLiteral("version");
    // Short: asked on the UI thread, and an absent portal answers at once anyway.
    return _bus.call(m, QDBus::Block, 1500).type() == QDBusMessage::ReplyMessage;
  }

  // Every portal request answers by a Response signal on a request object of our token.
  QString pedido(const QString& token) {
    QString remetente = _bus.baseService().mid(1).replace(u'.', u'_');
    const QString caminho = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(remetente, token);
    _bus.connect(kServico, caminho, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                 SLOT(_resposta(QDBusMessage)));
    _pedidoAtual = caminho;
    return caminho;
  }

  void criarSessao() {
    const QString token = ficha();
    pedido(token);
    _etapa = Etapa::sessao;
    QDBusMessage m = QDBusMessage::createMethodCall(kServico, kCaminho, kInterface, QStringLiteral("CreateSession"));
    m << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), ficha()}};
    chamar(m);
  }

  void vincular() {
    const QString token = ficha();
    pedido(token);
    _etapa = Etapa::vinculo;
    const Atalhos atalhos{{kAtalho,
                           {{QStringLiteral("description"), QStringLiteral("Apertar para falar")},
                            {QStringLiteral("preferred_trigger"), _gatilho}}}};
    QDBusMessage m = QDBusMessage::createMethodCall(kServico, kCaminho, kInterface, QStringLiteral("BindShortcuts"));
    m << QVariant::fromValue(QDBusObjectPath(_sessao)) << QVariant::fromValue(atalhos) << QString()
      << QVariantMap{{QStringLiteral("handle_token"), token}};
    chamar(m);
  }

  void chamar(const QDBusMessage& m) {
    auto* w = new QDBusPendingCallWatcher(_bus.asyncCall(m), this);
    const int g = _geracao;
    QObject::connect(w, &QDBusPendingCallWatcher::finished, this, [this, w, g] {
      w->deleteLater();
      if (w->isError()) qWarning("atalhos do portal: %s", qPrintable(w->error().message()));
      if (g == _geracao && w->isError()) falhou();
    });
  }

  void resposta(const QDBusMessage& m) {
    if (m.path() != _pedidoAtual || !_pedindo) return;
    _bus.disconnect(kServico, _pedidoAtual, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                    this, SLOT(_resposta(QDBusMessage)));
    _pedidoAtual.clear();
    const QList<QVariant> args = m.arguments();
    const uint codigo = args.value(0).toUInt();
    const QVariantMap resultado = qdbus_cast<QVariantMap>(args.value(1));
    if (codigo != 0) return falhou();
    if (_etapa == Etapa::sessao) {
      const QVariant h = resultado.value(QStringLiteral("session_handle"));
      _sessao = h.canConvert<QDBusObjectPath>() ? h.value<QDBusObjectPath>().path() : h.toString();
      if (_sessao.isEmpty()) return falhou();
      vincular();
    } else {
      _pedindo = false;  // bound: from now on only Activated / Deactivated
    }
  }

  void sinal(const QDBusMessage& m, bool apertada) {
    const QList<QVariant> args = m.arguments();
    if (_sessao.isEmpty() || args.size() < 2) return;
    if (qvariant_cast<QDBusObjectPath>(args[0]).path() != _sessao || args[1].toString() != kAtalho) return;
    _apertada = apertada;
    if (aoMudar) aoMudar(apertada);
  }

  void falhou() {
    const bool avisar = _pedindo;
    remover();
    if (avisar && aoFalhar) aoFalhar();
  }

  enum class Etapa { sessao, vinculo };
  QDBusConnection _bus;
  QString _sessao, _pedidoAtual, _gatilho;
  Etapa _etapa = Etapa::sessao;
  bool _pedindo = false, _apertada = false;
  int _geracao = 0;
};

}  // namespace

std::unique_ptr<FonteTeclas> criarFontePortal(QDBusConnection barramento) {
  return std::make_unique<FontePortal>(std::move(barramento));
}

}  // namespace tecla_falar

#include "tecla_falar_portal.moc"
