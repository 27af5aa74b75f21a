// Quitting a signed-in `ondrel` under Xvfb as a person does: the tray menu's "Sair" and Ctrl+Q,
// during a direct call and without one. Each quit ends the process with 0 (not a crash while the
// window tree goes), and quitting from a call leaves it on the site before the process ends.
// Ana is in a call with Carla, whom the test plays over the site's REST API, so nothing but
// Ana's own program can take her out of the call; Bruno is signed in and idle.
#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "tests/screens/leitor_de_tela.h"
#include "tests/screens/processo_suporte.h"
#include "tests/support/bandeja_desktop.h"
#include "tests/support/no_demo.h"
#include "tests/support/teclado_x.h"

using namespace leitor;
using namespace processo;

namespace {

enum class Como { bandeja, ctrlQ };
const char* nome(Como c) { return c == Como::bandeja ? "the tray's Sair" : "Ctrl+Q"; }

class Saida {
 public:
  Saida(LeitorDeTela& l, teste::BandejaDesktop& b, teste::TecladoX& t) : _l(l), _bandeja(b), _teclado(t) {}

  std::optional<RefAcessivel> botao(const Pessoa& p, const QString& nome) const {
    return _l.achar(nome, [&](const RefAcessivel& r) { return _l.papel(r) == kPapelBotao && _l.mostrado(r); }, p.app);
  }
  // Signed in: the home page shows, and the tray icon offers "Sair".
  bool pronta(const Pessoa& p) const {
    return teste::ate([&] { return botao(p, QStringLiteral("Adicionar alguém à call")).has_value(); }, 30000) &&
           teste::ate([&] { return _bandeja.rotulos(p.ondrel.processId()).contains(QStringLiteral("Sair")); }, 10000);
  }
  // Quits `p` as asked and waits for the process to end.
  ::testing::AssertionResult sair(Pessoa& p, Como como) {
    const qint64 pid = p.ondrel.processId();
    const auto terminou = [&](int ms) { return teste::ate([&] { return p.ondrel.state() == QProcess::NotRunning; }, ms); };
    if (como == Como::bandeja) {
      if (!_bandeja.clicar(pid, QStringLiteral("Sair"))) return ::testing::AssertionFailure() << "no Sair in the tray menu";
      if (!terminou(15000)) return ::testing::AssertionFailure() << "still running 15 s after the tray's Sair";
    } else {
      // The focus reaches Qt as an X event of its own: until the window is active the keys are
      // dropped, so they are typed again (a second quit while quitting does nothing).
      bool saiu = false;
      for (int i = 0; i < 5 && !saiu; ++i) {
        if (!_teclado.focar(pid)) return ::testing::AssertionFailure() << "no window of the process on screen";
        if (!_teclado.teclar({QStringLiteral("Control_L"), QStringLiteral("q")})) return ::testing::AssertionFailure() << "no keys";
        saiu = terminou(3000);
      }
      if (!saiu && !terminou(10000)) return ::testing::AssertionFailure() << "still running after Ctrl+Q";
    }
    if (p.ondrel.exitStatus() != QProcess::NormalExit || p.ondrel.exitCode() != 0)
      return ::testing::AssertionFailure() << "ended with " << (p.ondrel.exitStatus() == QProcess::CrashExit ? "a crash" : "code ")
                                           << p.ondrel.exitCode() << "\n" << p.saida.constData();
    return ::testing::AssertionSuccess();
  }

 private:
  LeitorDeTela& _l;
  teste::BandejaDesktop& _bandeja;
  teste::TecladoX& _teclado;
};

}  // namespace

using SairProcesso = teste::NoDemo;

TEST_F(SairProcesso, PelaBandejaEPorCtrlQNaChamadaEFora) {
  ASSERT_TRUE(senhas.contains(QStringLiteral("carla@demo.ondrel")));
  // The tray is there before the programs start: Qt looks for one once.
  teste::BandejaDesktop bandeja;
  ASSERT_TRUE(bandeja.iniciar()) << "the tray watcher's bus name";
  // A desktop without a keyring: the keyring daemon the bus would start asks for a new keyring's
  // password in a prompt that takes the keyboard, and the typed keys would go to it.
  ASSERT_TRUE(QDBusConnection::sessionBus().registerService(QStringLiteral("org.freedesktop.secrets")));
  teste::TecladoX teclado;
  ASSERT_TRUE(teclado) << "no X server";
  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  Saida saida(leitor, bandeja, teclado);

  const QString anaId = site.sqlAdmin(QStringLiteral("select id::text as id from people.profiles where apelido = 'ana'"))
                            .first().toObject().value(QStringLiteral("id")).toString();
  const teste::RespostaSite entrada = site.http(
      "POST", QStringLiteral("/auth/v1/token?grant_type=password"),
      QJsonDocument(QJsonObject{{"email", "carla@demo.ondrel"}, {"password", senhas.value(QStringLiteral("carla@demo.ondrel"))}}).toJson());
  const QString carla = entrada.json().object().value(QStringLiteral("access_token")).toString();
  ASSERT_FALSE(carla.isEmpty()) << entrada.corpo.constData();
  const auto estadoDaAna = [&](const QString& ligacao) {
    const QJsonArray l = site.sqlAdmin(
        QStringLiteral("select estado, saiu_em from public.ligacao_participantes where ligacao_id = $1::uuid and perfil_id = $2::uuid"),
        {ligacao, anaId});
    return l.isEmpty() ? std::string() : l.first().toObject().value(QStringLiteral("estado")).toString().toStdString();
  };

  // Each way out once in a call (Ana) and once signed in without one (Bruno).
  const struct {
    Como ana, bruno;
  } casos[] = {{Como::bandeja, Como::ctrlQ}, {Como::ctrlQ, Como::bandeja}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string("Ana quits by ") + nome(caso.ana) + ", Bruno by " + nome(caso.bruno));
    Pessoa a, b;
    ASSERT_TRUE(iniciarAnaEBruno(a, b, site.origem(), senhas, 440, 660));
    for (Pessoa* p : {&a, &b}) {
      ASSERT_TRUE(entrarPeloCartao(leitor, *p)) << "the sign-in card of " << p->email.toStdString();
      ASSERT_TRUE(saida.pronta(*p)) << "the home page and tray icon of " << p->email.toStdString();
    }

    // Carla calls Ana, who answers on her card.
    const teste::RespostaSite liga = site.http("POST", QStringLiteral("/rest/v1/rpc/iniciar_ligacao"),
                                               QJsonDocument(QJsonObject{{"p_outro", anaId}, {"p_tipo", "voz"}}).toJson(), carla);
    ASSERT_EQ(liga.status, 200) << liga.corpo.constData();
    const QString ligacao = liga.json().object().value(QStringLiteral("id")).toString();
    std::optional<RefAcessivel> atender;
    ASSERT_TRUE(teste::ate([&] { return (atender = saida.botao(a, QStringLiteral("Atender"))).has_value(); }, 20000)) << "Ana's card";
    ASSERT_TRUE(leitor.apertar(*atender));
    ASSERT_TRUE(teste::ate([&] { return saida.botao(a, QStringLiteral("Sair da chamada")).has_value(); }, 20000));
    ASSERT_EQ(estadoDaAna(ligacao), "dentro");

    EXPECT_TRUE(saida.sair(a, caso.ana));
    // Read once the process is gone: only its own quit can have taken her out (Carla sends no
    // heartbeat that would retire her, and that would take a minute).
    EXPECT_EQ(estadoDaAna(ligacao), "fora") << "the call row after Ana quit";
    EXPECT_TRUE(saida.sair(b, caso.bruno));
  }
}
