// The `ondrel` process itself under Xvfb against a fresh site: it shows the sign-in card (kept
// as a picture), and a person using a screen reader signs in through it by accessible names
// (AT-SPI over D-Bus, as an assistive technology would) and reaches the app.
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/screens/entrada_suporte.h"
#include "tests/screens/leitor_de_tela.h"
#include "tests/support/barramento_sessao.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

using namespace leitor;

namespace {

QString programa() { return qEnvironmentVariable("ONDREL_BUILD") + QStringLiteral("/ondrel"); }

// Whether a library whose file name starts with `nome` is mapped in the process.
bool mapeada(qint64 pid, const QByteArray& nome) {
  QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return false;
  return f.readAll().contains("/" + nome);
}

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
  // The card needs no TLS: the backend is loaded by the realtime socket, after sign-in.
  EXPECT_FALSE(mapeada(ondrel.processId(), "libssl.so")) << "TLS loaded before the sign-in card";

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
  EXPECT_TRUE(teste::ate([&] { return mapeada(ondrel.processId(), "libssl.so"); }, 10000)) << "signed in, the realtime socket loads TLS";
  ondrel.terminate();
  ondrel.waitForFinished(5000);
}
