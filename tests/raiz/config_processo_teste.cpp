// The voice settings of a running `ondrel` under Xvfb, as a person uses them in a call: Ana and
// Bruno are in the demo world's voice room, each hearing the other's tone. A second microphone
// appears on Ana's sound server (a source hearing another tone); Ana picks it in the settings the
// call bar opens, and Bruno hears the new tone. Ana's microphone test plays her microphone on her
// own output through the processor while the room's microphone is paused (Bruno hears nothing of
// her), and stopping it gives the call her microphone back. Then she turns push-to-talk on and
// sets its key by pressing it (XTest): Bruno hears her only while she holds it.
#include <QDBusConnection>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include "tests/screens/leitor_de_tela.h"
#include "tests/screens/processo_suporte.h"
#include "tests/support/no_demo.h"
#include "tests/support/teclado_x.h"

using namespace leitor;
using namespace processo;

namespace {

constexpr double kTomA = 440, kTomB = 660, kSegundo = 550;

// Runs pactl on `p`'s sound server; true when it succeeds.
bool pactl(const Pessoa& p, const QStringList& args) {
  QProcess c;
  c.setProcessEnvironment(p.pulse.ambiente());
  c.start(QStringLiteral("pactl"), args);
  return c.waitForFinished(10000) && c.exitStatus() == QProcess::NormalExit && c.exitCode() == 0;
}

// A source named `nome` that hears a sine at `hz`, made as the sound server's first tone is.
bool novaFonte(const Pessoa& p, const QString& nome, const QString& descricao, double hz) {
  const QString gerado = nome + QStringLiteral("_gerado");
  return pactl(p, {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + gerado}) &&
         pactl(p, {QStringLiteral("load-module"), QStringLiteral("module-sine"), QStringLiteral("sink=") + gerado,
                   QStringLiteral("frequency=%1").arg(hz)}) &&
         pactl(p, {QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("master=") + gerado + QStringLiteral(".monitor"),
                   QStringLiteral("source_name=") + nome,
                   QStringLiteral("source_properties=device.description=") + descricao});
}

// What `p`'s output plays, until `aceita` holds or `ms` pass; the last hearing either way.
Escuta ouvirAte(const Pessoa& p, const std::function<bool(const Escuta&)>& aceita, int ms, bool* ok) {
  Escuta e;
  *ok = teste::ate([&] {
    e = escutar(p.pulse, {kTomA, kTomB, kSegundo});
    return aceita(e);
  }, ms);
  return e;
}

bool so(const Escuta& e, int i) {
  if (e.rms <= 0.01) return false;
  for (int j = 0; j < int(e.parcelas.size()); ++j)
    if (j == i ? e.parcelas[j] < 0.5 : e.parcelas[j] > 0.05) return false;
  return true;
}
// Nothing of `i` (silence, or other sounds).
bool sem(const Escuta& e, int i) { return e.rms <= 0.01 || e.parcelas[i] < 0.05; }

}  // namespace

using ConfigProcesso = teste::NoDemo;

TEST_F(ConfigProcesso, OutroMicrofoneNaChamadaETesteDoMicrofone) {
  // A desktop without a keyring: the keyring daemon the bus would start asks for a new keyring's
  // password in a prompt that takes the keyboard, and the typed keys would go to it.
  ASSERT_TRUE(QDBusConnection::sessionBus().registerService(QStringLiteral("org.freedesktop.secrets")));
  Pessoa a, b;
  ASSERT_TRUE(iniciarAnaEBruno(a, b, site.origem(), senhas, kTomA, kTomB));
  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  for (Pessoa* p : {&a, &b}) ASSERT_TRUE(entrarPeloCartao(leitor, *p)) << "the sign-in card of " << p->email.toStdString();
  for (Pessoa* p : {&a, &b}) {
    std::optional<RefAcessivel> comunidade, canal;
    ASSERT_TRUE(teste::ate([&] { return (comunidade = leitor.botao(QStringLiteral("Comunidade Demo"), p->app)).has_value(); }, 30000));
    EXPECT_TRUE(leitor.apertar(*comunidade));
    ASSERT_TRUE(teste::ate([&] { return (canal = leitor.botao(QStringLiteral("Sala de voz"), p->app)).has_value(); }, 20000));
    EXPECT_TRUE(leitor.apertar(*canal));
  }
  bool ok = false;
  Escuta e = ouvirAte(b, [](const Escuta& x) { return so(x, 0); }, 60000, &ok);
  ASSERT_TRUE(ok) << "Bruno hears Ana's first microphone: " << texto(e);

  // The second microphone is plugged in while the program runs; the settings list it.
  ASSERT_TRUE(novaFonte(a, QStringLiteral("segundo"), QStringLiteral("Segundo_microfone"), kSegundo));
  const auto mostrado = [&](const RefAcessivel& r) { return leitor.mostrado(r); };
  std::optional<RefAcessivel> config, microfone, segundo;
  ASSERT_TRUE(teste::ate([&] { return (config = leitor.botao(QStringLiteral("Configurações"), a.app)).has_value(); }, 10000));
  EXPECT_TRUE(leitor.apertar(*config));
  ASSERT_TRUE(teste::ate([&] { return (microfone = leitor.achar(QStringLiteral("Microfone"), mostrado, *a.app)).has_value(); }, 15000))
      << "the voice section's microphone selector";
  // The list loads once the section opens: the selector is opened until it offers the new device.
  ASSERT_TRUE(teste::ate([&] {
    if (!leitor.achar(QStringLiteral("Padrão do sistema"), mostrado, *a.app)) leitor.apertar(*microfone);
    return (segundo = leitor.achar(QStringLiteral("Segundo_microfone"), mostrado, *a.app)).has_value();
  }, 20000)) << "the new microphone in the list";
  EXPECT_TRUE(leitor.apertar(*segundo));
  e = ouvirAte(b, [](const Escuta& x) { return so(x, 2); }, 30000, &ok);
  EXPECT_TRUE(ok) << "Bruno hears Ana's second microphone: " << texto(e);

  // The microphone test: Ana hears her own microphone, Bruno hears nothing of her meanwhile.
  std::optional<RefAcessivel> testar, parar;
  ASSERT_TRUE(teste::ate([&] { return (testar = leitor.botao(QStringLiteral("Teste do microfone"), a.app)).has_value(); }, 10000));
  EXPECT_TRUE(leitor.apertar(*testar));
  ASSERT_TRUE(teste::ate([&] { return (parar = leitor.botao(QStringLiteral("Parar teste"), a.app)).has_value(); }, 15000));
  e = ouvirAte(a, [](const Escuta& x) { return so(x, 2); }, 30000, &ok);
  EXPECT_TRUE(ok) << "Ana hears her microphone in the test (and not Bruno): " << texto(e);
  e = ouvirAte(b, [](const Escuta& x) { return sem(x, 2); }, 15000, &ok);
  EXPECT_TRUE(ok) << "Bruno hears Ana during her test: " << texto(e);

  EXPECT_TRUE(leitor.apertar(*parar));
  e = ouvirAte(b, [](const Escuta& x) { return so(x, 2); }, 30000, &ok);
  EXPECT_TRUE(ok) << "Bruno hears Ana again after the test: " << texto(e);
  e = ouvirAte(a, [](const Escuta& x) { return so(x, 1); }, 30000, &ok);
  EXPECT_TRUE(ok) << "Ana hears Bruno again after the test: " << texto(e);

  // Push-to-talk: its key is the next one pressed in Ana's window, which takes keys once it is active: the
  // focus is given again until the press lands.
  teste::TecladoX teclado;
  ASSERT_TRUE(teclado) << "no X server";
  std::optional<RefAcessivel> ptt, tecla;
  ASSERT_TRUE(teste::ate([&] { return (tecla = leitor.botao(QStringLiteral("Tecla"), a.app)).has_value(); }, 10000));
  bool capturou = false;
  for (int i = 0; i < 5 && !capturou; ++i) {
    if (leitor.descricao(*tecla) != QStringLiteral("Pressione uma tecla…")) EXPECT_TRUE(leitor.apertar(*tecla));
    ASSERT_TRUE(teclado.focar(a.ondrel.processId()));
    ASSERT_TRUE(teclado.teclar({QStringLiteral("F9")}));
    capturou = teste::ate([&] { return leitor.descricao(*tecla) == QStringLiteral("F9"); }, 3000);
  }
  ASSERT_TRUE(capturou) << "the key row shows " << leitor.descricao(*tecla).toStdString();
  // Switched on: silent until the key is held.
  ASSERT_TRUE(teste::ate([&] { return (ptt = leitor.achar(QStringLiteral("Apertar para falar"), mostrado, *a.app)).has_value(); }, 10000));
  EXPECT_TRUE(leitor.apertar(*ptt));
  e = ouvirAte(b, [](const Escuta& x) { return sem(x, 2); }, 15000, &ok);
  EXPECT_TRUE(ok) << "Bruno hears Ana with push-to-talk on and no key held: " << texto(e);
  for (int vez = 0; vez < 2; ++vez) {
    SCOPED_TRACE(vez);
    ASSERT_TRUE(teclado.mudar(QStringLiteral("F9"), true));
    e = ouvirAte(b, [](const Escuta& x) { return so(x, 2); }, 15000, &ok);
    EXPECT_TRUE(ok) << "Bruno hears Ana while she holds the key: " << texto(e);
    ASSERT_TRUE(teclado.mudar(QStringLiteral("F9"), false));
    e = ouvirAte(b, [](const Escuta& x) { return sem(x, 2); }, 15000, &ok);
    EXPECT_TRUE(ok) << "Bruno hears Ana after she let the key go: " << texto(e);
  }
}
