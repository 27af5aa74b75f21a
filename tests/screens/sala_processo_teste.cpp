// Two `ondrel` processes under Xvfb, each with its own home and its own PulseAudio, on one site
// with the demo world: both people join the same voice channel by accessible names, see each
// other on the stage, one mutes and the other's stage says so, then leaves and the tile goes.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/screens/leitor_de_tela.h"
#include "tests/support/barramento_sessao.h"
#include "tests/support/pulse_privado.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

using namespace leitor;

namespace {

// One person's program: its own home, settings and sound server.
struct Pessoa {
  QString email, senha;
  teste::PulsePrivado pulse;
  QTemporaryDir casa;
  QProcess ondrel;
  QByteArray saida;
  std::optional<RefAcessivel> app;

  bool iniciar(const QString& origem) {
    if (!pulse.iniciar(QStringLiteral("alto_falante"))) return false;
    QProcessEnvironment e = pulse.ambiente();
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), casa.path());
    e.insert(QStringLiteral("HOME"), casa.path());
    e.insert(QStringLiteral("XDG_DATA_HOME"), casa.filePath(QStringLiteral("dados")));
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), casa.filePath(QStringLiteral("config")));
    e.insert(QStringLiteral("ONDREL_URL"), origem);
    e.insert(QStringLiteral("ONDREL_MEDIR_INICIO"), QStringLiteral("1"));
    e.insert(QStringLiteral("ONDREL_ICE_ENDERECOS"), QStringLiteral("127.0.0.1"));
    e.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    ondrel.setProcessEnvironment(e);
    ondrel.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    ondrel.start(qEnvironmentVariable("ONDREL_BUILD") + QStringLiteral("/ondrel"), {});
    return teste::ate([&] {
      saida += ondrel.readAllStandardError();
      return saida.contains("ondrel: entrada pintada") || ondrel.state() == QProcess::NotRunning;
    }, 30000) && ondrel.state() == QProcess::Running;
  }
  ~Pessoa() {
    ondrel.terminate();
    if (!ondrel.waitForFinished(5000)) ondrel.kill();
  }
};

// The demo accounts' passwords, which the site writes into its data folder.
QHash<QString, QString> contasDemo(const QString& dados) {
  QFile f(dados + QStringLiteral("/contas-demo.txt"));
  QHash<QString, QString> senhas;
  if (!f.open(QIODevice::ReadOnly)) return senhas;
  for (const QByteArray& l : f.readAll().split('\n')) {
    const QList<QByteArray> p = l.trimmed().split(' ');
    if (p.size() == 2 && p[0].contains('@')) senhas.insert(QString::fromUtf8(p[0]), QString::fromUtf8(p[1]));
  }
  return senhas;
}

// The stage's tiles as "name|description", in the tree's order.
QStringList tiles(const LeitorDeTela& l, const RefAcessivel& app) {
  QStringList r;
  const auto palco = l.achar(QStringLiteral("Participantes da chamada"), [](const RefAcessivel&) { return true; }, app);
  if (!palco) return r;
  l.percorrer(*palco, [&](const RefAcessivel& n) {
    if (l.papel(n) == kPapelBotao && l.mostrado(n) && !l.nome(n).isEmpty() && l.nome(n) != QStringLiteral("Assistir"))
      r << l.nome(n) + QLatin1Char('|') + l.descricao(n);
    return false;
  });
  return r;
}

}  // namespace

TEST(SalaProcesso, DuasPessoasNaSalaDeVozSilencioESaida) {
  BarramentoSessao barramento;
  ASSERT_TRUE(barramento.ok());
  teste::SiteDeTeste::configurar({QStringLiteral("--com-demo")});
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const QHash<QString, QString> senhas = contasDemo(site.diretorio());
  ASSERT_TRUE(senhas.contains(QStringLiteral("ana@demo.ondrel")) && senhas.contains(QStringLiteral("bruno@demo.ondrel")));

  Pessoa a, b;
  a.email = QStringLiteral("ana@demo.ondrel");
  b.email = QStringLiteral("bruno@demo.ondrel");
  for (Pessoa* p : {&a, &b}) {
    p->senha = senhas.value(p->email);
    ASSERT_TRUE(p->iniciar(site.origem())) << p->saida.constData();
  }

  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  for (Pessoa* p : {&a, &b}) {
    std::optional<RefAcessivel> email;
    ASSERT_TRUE(teste::ate([&] {
      if (!p->app) p->app = leitor.aplicacao(p->ondrel.processId());
      if (p->app) email = leitor.campo(QStringLiteral("E-mail"), p->app);
      return email.has_value();
    }, 20000)) << "the sign-in card of " << p->email.toStdString();
    const auto senha = leitor.campo(QStringLiteral("Senha"), p->app);
    const auto entrar = leitor.botao(QStringLiteral("Entrar"), p->app);
    ASSERT_TRUE(senha && entrar);
    EXPECT_TRUE(leitor.escrever(*email, p->email));
    EXPECT_TRUE(leitor.escrever(*senha, p->senha));
    EXPECT_TRUE(leitor.apertar(*entrar));
  }

  // Each opens the community and clicks its voice channel, which joins the call.
  for (Pessoa* p : {&a, &b}) {
    std::optional<RefAcessivel> comunidade, canal;
    ASSERT_TRUE(teste::ate([&] {
      comunidade = leitor.botao(QStringLiteral("Comunidade Demo"), p->app);
      return comunidade.has_value();
    }, 30000)) << "the community in the rail of " << p->email.toStdString();
    EXPECT_TRUE(leitor.apertar(*comunidade));
    ASSERT_TRUE(teste::ate([&] {
      canal = leitor.botao(QStringLiteral("Sala de voz"), p->app);
      return canal.has_value();
    }, 20000)) << "the voice channel of " << p->email.toStdString();
    EXPECT_TRUE(leitor.apertar(*canal));
  }

  // Both stages show both people.
  QStringList naA, naB;
  const auto doisTiles = [&] {
    naA = tiles(leitor, *a.app);
    naB = tiles(leitor, *b.app);
    return naA.size() == 2 && naB.size() == 2 && naB.filter(QRegularExpression(QStringLiteral("^ana\\|"))).size() == 1 &&
           naA.filter(QRegularExpression(QStringLiteral("^bruno\\|"))).size() == 1;
  };
  ASSERT_TRUE(teste::ate(doisTiles, 60000)) << "A: " << naA.join(QStringLiteral(", ")).toStdString()
                                            << "\nB: " << naB.join(QStringLiteral(", ")).toStdString();

  // A's microphone comes on once it is captured; then A mutes from the call bar and B's tile of A
  // says the microphone is off.
  std::optional<RefAcessivel> mutar;
  ASSERT_TRUE(teste::ate([&] {
    naB = tiles(leitor, *b.app);
    mutar = leitor.botao(QStringLiteral("Desligar microfone"), a.app);
    return naB.contains(QStringLiteral("ana|")) && mutar;
  }, 20000)) << "B: " << naB.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(leitor.apertar(*mutar));
  EXPECT_TRUE(teste::ate([&] {
    naB = tiles(leitor, *b.app);
    return naB.contains(QStringLiteral("ana|Microfone desligado"));
  }, 15000)) << "B: " << naB.join(QStringLiteral(", ")).toStdString();

  // A leaves; B's stage is down to one tile, B's own.
  const auto sair = leitor.botao(QStringLiteral("Sair da chamada"), a.app);
  ASSERT_TRUE(sair);
  EXPECT_TRUE(leitor.apertar(*sair));
  EXPECT_TRUE(teste::ate([&] {
    naB = tiles(leitor, *b.app);
    return naB.size() == 1 && naB.value(0).startsWith(QStringLiteral("bruno (você)|"));
  }, 20000)) << "B: " << naB.join(QStringLiteral(", ")).toStdString();
}
