// The `ondrel` process itself under Xvfb against a fresh site: it shows the sign-in card (kept
// as a picture), and a person using a screen reader signs in through it by accessible names
// (AT-SPI over D-Bus, as an assistive technology would) and reaches the app.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/screens/entrada_suporte.h"
#include "tests/support/barramento_sessao.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

struct RefAcessivel {
  QString servico;
  QDBusObjectPath caminho;
};
Q_DECLARE_METATYPE(RefAcessivel)

QDBusArgument& operator<<(QDBusArgument& a, const RefAcessivel& r) {
  a.beginStructure();
  a << r.servico << r.caminho;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, RefAcessivel& r) {
  a.beginStructure();
  a >> r.servico >> r.caminho;
  a.endStructure();
  return a;
}

namespace {

constexpr uint kPapelBotao = 43;  // ATSPI_ROLE_PUSH_BUTTON
const QString kAcessivel = QStringLiteral("org.a11y.atspi.Accessible");

// A minimal AT-SPI client: the registry's applications and their trees.
class LeitorDeTela {
 public:
  bool conectar() {
    qDBusRegisterMetaType<RefAcessivel>();
    qDBusRegisterMetaType<QList<RefAcessivel>>();
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                    QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> endereco = QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
    if (!endereco.isValid()) return false;
    _con = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(endereco.value(), QStringLiteral("a11y")));
    return _con->isConnected();
  }

  QString nome(const RefAcessivel& r) const {
    QDBusMessage m = QDBusMessage::createMethodCall(r.servico, r.caminho.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m << kAcessivel << QStringLiteral("Name");
    const QDBusReply<QDBusVariant> v = _con->call(m, QDBus::Block, 3000);
    return v.isValid() ? v.value().variant().toString() : QString();
  }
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
  QList<RefAcessivel> filhos(const RefAcessivel& r) const {
    const QDBusReply<QList<RefAcessivel>> v = _con->call(
        QDBusMessage::createMethodCall(r.servico, r.caminho.path(), kAcessivel, QStringLiteral("GetChildren")), QDBus::Block, 3000);
    return v.isValid() ? v.value() : QList<RefAcessivel>();
  }

  // The first node, depth first over every application, with that name that `aceita`.
  std::optional<RefAcessivel> achar(const QString& nomeProcurado, const std::function<bool(const RefAcessivel&)>& aceita) const {
    const RefAcessivel raiz{QStringLiteral("org.a11y.atspi.Registry"), QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    std::function<std::optional<RefAcessivel>(const RefAcessivel&, int)> descer = [&](const RefAcessivel& r, int nivel) -> std::optional<RefAcessivel> {
      if (nivel > 40) return std::nullopt;
      for (const RefAcessivel& f : filhos(r)) {
        if (nome(f) == nomeProcurado && aceita(f)) return f;
        if (auto achado = descer(f, nivel + 1)) return achado;
      }
      return std::nullopt;
    };
    return descer(raiz, 0);
  }
  std::optional<RefAcessivel> campo(const QString& rotulo) const {
    return achar(rotulo, [this](const RefAcessivel& r) { return interfaces(r).contains(QStringLiteral("org.a11y.atspi.EditableText")); });
  }
  std::optional<RefAcessivel> botao(const QString& texto) const {
    return achar(texto, [this](const RefAcessivel& r) { return papel(r) == kPapelBotao; });
  }

  bool escrever(const RefAcessivel& r, const QString& texto) const {
    QDBusMessage m = QDBusMessage::createMethodCall(r.servico, r.caminho.path(), QStringLiteral("org.a11y.atspi.EditableText"),
                                                    QStringLiteral("SetTextContents"));
    m << texto;
    const QDBusReply<bool> v = _con->call(m, QDBus::Block, 3000);
    return v.isValid() && v.value();
  }
  bool apertar(const RefAcessivel& r) const {
    QDBusMessage m = QDBusMessage::createMethodCall(r.servico, r.caminho.path(), QStringLiteral("org.a11y.atspi.Action"),
                                                    QStringLiteral("DoAction"));
    m << 0;
    const QDBusReply<bool> v = _con->call(m, QDBus::Block, 3000);
    return v.isValid() && v.value();
  }

 private:
  std::unique_ptr<QDBusConnection> _con;
};

QString programa() { return qEnvironmentVariable("ONDREL_BUILD") + QStringLiteral("/ondrel"); }

}  // namespace

TEST(EntradaProcesso, CartaoNaTelaEEntradaPorNomesAcessiveis) {
  BarramentoSessao barramento;
  ASSERT_TRUE(barramento.ok());
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const teste::UsuarioTeste ana = site.criarUsuario();
  site.sqlServico(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'ana_leitora')"), {ana.id});

  QTemporaryDir casa;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QStringLiteral("XDG_RUNTIME_DIR"), casa.path());
  e.insert(QStringLiteral("HOME"), casa.path());
  e.insert(QStringLiteral("XDG_DATA_HOME"), casa.filePath(QStringLiteral("dados")));
  e.insert(QStringLiteral("XDG_CONFIG_HOME"), casa.filePath(QStringLiteral("config")));
  e.insert(QStringLiteral("ONDREL_URL"), site.origem());
  e.insert(QStringLiteral("ONDREL_MEDIR_INICIO"), QStringLiteral("1"));
  e.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  QProcess ondrel;
  ondrel.setProcessEnvironment(e);
  ondrel.setProcessChannelMode(QProcess::ForwardedOutputChannel);
  ondrel.start(programa(), {});
  QByteArray saida;
  ASSERT_TRUE(teste::ate([&] {
    saida += ondrel.readAllStandardError();
    return saida.contains("ondrel: entrada pintada") || ondrel.state() == QProcess::NotRunning;
  }, 30000)) << saida.constData();
  ASSERT_EQ(ondrel.state(), QProcess::Running) << saida.constData();

  // The screen as the X server shows it (no window manager: the window sits where the host put
  // it), the card in the default theme.
  QTest::qWait(600);  // past the card's entrance
  const QImage tela = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  entrada_teste::compararComGuardada(tela, QStringLiteral("processo-entrada"));

  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  std::optional<RefAcessivel> email, senha, entrar;
  ASSERT_TRUE(teste::ate([&] {
    email = leitor.campo(QStringLiteral("E-mail"));
    return email.has_value();
  }, 15000)) << "the e-mail field is in the accessibility tree";
  senha = leitor.campo(QStringLiteral("Senha"));
  entrar = leitor.botao(QStringLiteral("Entrar"));
  ASSERT_TRUE(senha && entrar);
  EXPECT_TRUE(leitor.escrever(*email, ana.email));
  EXPECT_TRUE(leitor.escrever(*senha, ana.senha));
  EXPECT_TRUE(leitor.apertar(*entrar));

  // The app shell: its rail, channel column and user panel are buttons a screen reader finds.
  EXPECT_TRUE(teste::ate([&] { return leitor.botao(QStringLiteral("Menu do usuário")).has_value(); }, 20000));
  for (const QString& nome : {QStringLiteral("Início"), QStringLiteral("Criar comunidade"), QStringLiteral("Ver o site do Ondrel"),
                              QStringLiteral("Mercadinho")})
    EXPECT_TRUE(leitor.botao(nome).has_value()) << nome.toStdString();
  ondrel.terminate();
  ondrel.waitForFinished(5000);
}
