// The room's production microphone and output seam through the site: one engine with a host
// that records what it is asked, one with no host at all; each hears the other's tone from the
// device its "micId" names, and the host gets the processor's settings and push-to-talk while
// the room lasts.
#include <gtest/gtest.h>

#include <QVariantMap>
#include <gst/gst.h>

#include "app/calls/midia_da_sala_real.h"
#include "engine/motor.h"
#include "plugins/webrtc/erro_webrtc.h"
#include "plugins/webrtc/gancho_captura.h"
#include "tests/calls/sala_apoio.h"

using namespace teste;

namespace {

// Runs the production microphone and output seam on real media engines, with an engine messenger
// handler in the host's place that stores each call as one of these records. Whether a session has
// a host depends on its audio channel being given that messenger. The main test sets preferences,
// installs the seam, creates the room and then joins, in that order, since the preferences choose
// the devices and the first settings sent. The others use a seam that throws, call the seam
// directly with a capture hook, or just read the constraints.
struct Chamada {
  QString metodo;
  QVariant argumento;
};

// The realtime world is built once and shared by the suite, while the engine and the list of
// recorded calls are new for each test, so call counts start at zero.
class MidiaDaSalaRealTeste : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before the world exists and before a test opens a device, so the fake devices are in
    // place from the start.
    qputenv("ONDREL_APARELHOS_FALSOS", "1");
    mundo = new MundoRealtime(MundoRealtime::criar(SiteDeTeste::i()));
  }
  void SetUp() override {
    // The replies matter as much as the record: the processor and push-to-talk are accepted with
    // true, and ducking answers 1, which the main test needs to see no ducking report for the
    // session with a host. Other methods get an empty string.
    _motor.mensageiro()->definirManipulador(QString::fromLatin1(kCanalAudioApp),
                                            [this](const QString& m, const QVariant& a, engine::Resposta r) {
                                              chamadas << Chamada{m, a};
                                              if (m == QLatin1String("processadorMic") || m == QLatin1String("apertarParaFalar"))
                                                r.responder(true);
                                              else if (m == QLatin1String("sairDoDucking"))
                                                r.responder(1);
                                              else
                                                r.responder(QString());
                                            });
  }
  // `s` on the production seam, through `canal`.
  static void usarSeamReal(Sessao& s, CanalAudioCliente* canal, const QString& mic) {
    // The device is named by preference, not passed to the seam, which reads it from the same
    // preferences object. Later changes made through that object therefore reach the seam as well.
    s.prefs->mapa.insert(QStringLiteral("micId"), mic);
    s.ctx.midia = std::make_shared<MidiaDaSalaReal>(canal, s.prefs, s.ctx.registrar);
  }
  // Without a messenger the channel has nobody to ask, which is how the case with no host is
  // built. The reader lambda shares ownership of the preferences and looks a key up at each call,
  // so it sees changes made after the channel was created.
  std::unique_ptr<CanalAudioCliente> cliente(const std::shared_ptr<PrefsEmMemoria>& prefs, bool comHost) {
    DependenciasCanalAudio d;
    if (comHost) d.mensageiro = _motor.mensageiro();
    d.pref = [prefs](QString chave) { return prefs->valor(chave); };
    return std::make_unique<CanalAudioCliente>(std::move(d));
  }
  // Keeps the order of the calls, so the size tells how often the host was asked and the last
  // element is the newest request.
  QList<QVariant> argumentosDe(const QString& metodo) const {
    QList<QVariant> r;
    for (const Chamada& c : chamadas)
      if (c.metodo == metodo) r << c.argumento;
    return r;
  }
  // The argument expected for push-to-talk, compared as a whole map.
  static QVariantMap ptt(bool ligado, const QString& tecla) {
    return {{QStringLiteral("ligado"), ligado}, {QStringLiteral("tecla"), tecla}};
  }

  static MundoRealtime* mundo;
  engine::Motor _motor{QStringList(), nullptr};
  QList<Chamada> chamadas;
};
MundoRealtime* MidiaDaSalaRealTeste::mundo = nullptr;

TEST_F(MidiaDaSalaRealTeste, AbreOMicrofoneEscolhidoComESemHostEEntregaAoHostOQueASalaPede) {
  // No tone in the test seam: a capture can only come from the production one.
  Sessao a(mundo->ana, QStringLiteral("ana"), QString());
  Sessao b(mundo->bia, QStringLiteral("bia"), QString());
  // Set before joining, so the first settings the host receives must already carry them.
  a.prefs->mapa.insert(QStringLiteral("apertarParaFalar"), true);
  a.prefs->mapa.insert(QStringLiteral("teclaFalar"), QStringLiteral("KeyJ"));
  a.prefs->mapa.insert(QStringLiteral("volumeMic"), 80);
  std::unique_ptr<CanalAudioCliente> canalA = cliente(a.prefs, true);
  std::unique_ptr<CanalAudioCliente> canalB = cliente(b.prefs, false);
  // Both outputs go to the null device, so the levels measured below are taken without a real
  // speaker.
  for (Sessao* s : {&a, &b}) s->prefs->mapa.insert(QStringLiteral("saidaId"), QStringLiteral("ondrel.nulo"));
  usarSeamReal(a, canalA.get(), QStringLiteral("ondrel.tom.440"));
  usarSeamReal(b, canalB.get(), QStringLiteral("ondrel.tom.660"));

  a.criar(mundo->sala);
  esperar(a.sala->entrar());
  b.criar(mundo->sala);
  esperar(b.sala->entrar());
  EXPECT_TRUE(a.sala->micOn());
  EXPECT_TRUE(b.sala->micOn());
  // Waits for both directions at once, up to 15 seconds, since sound has to travel from each
  // capture through the connection to the other side.
  ASSERT_TRUE(ate([&] { return a.nivelDe(b.ctx.peerId) > kComSom && b.nivelDe(a.ctx.peerId) > kComSom; }, 15000));

  // The output is pinned on the engine; the input went with the constraints.
  const QJsonObject fixados{{QStringLiteral("sala"), mundo->sala}, {QStringLiteral("entrada"), false}, {QStringLiteral("saida"), true}};
  for (Sessao* s : {&a, &b}) {
    const auto r = std::find_if(s->registros.cbegin(), s->registros.cend(),
                                [](const Registro& r) { return r.mensagem == QLatin1String("Audio: aparelhos fixados por indice"); });
    ASSERT_NE(r, s->registros.cend()) << s->apelido.toStdString();
    EXPECT_EQ(r->contexto, fixados) << s->apelido.toStdString();
  }
  // Only where no host answers is ducking reported left on.
  EXPECT_FALSE(a.registrou(QStringLiteral("Ducking do Windows nao desligado")));
  EXPECT_TRUE(b.registrou(QStringLiteral("Ducking do Windows nao desligado")));

  const auto pref = [&](QString chave) { return a.prefs->valor(chave); };
  // Built by the same function as production code, from the same preferences. Comparing with a
  // list of one also proves that joining sent the settings exactly once.
  EXPECT_EQ(argumentosDe(QStringLiteral("processadorMic")), QList<QVariant>{argumentosProcessadorMic(pref)});
  EXPECT_EQ(argumentosDe(QStringLiteral("apertarParaFalar")), QList<QVariant>{ptt(true, QStringLiteral("KeyJ"))});

  // Settings the room resends while the microphone is on.
  a.prefs->definir(QStringLiteral("volumeMic"), 50);
  a.prefs->definir(QStringLiteral("teclaFalar"), QStringLiteral("KeyL"));
  // Waits on the second change, the key. By then the volume change has reached the host too, so
  // the processor's list can be read without a wait of its own.
  ASSERT_TRUE(ate([&] { return argumentosDe(QStringLiteral("apertarParaFalar")).size() == 2; }, 2000));
  const QList<QVariant> processador = argumentosDe(QStringLiteral("processadorMic"));
  // Two in total: the volume change resent the processor's settings, and the key change did not.
  ASSERT_EQ(processador.size(), 2);
  // The percentage becomes a factor, so 50 arrives as 0.5.
  EXPECT_EQ(processador.last().toMap().value(QStringLiteral("ganho")).toDouble(), 0.5);
  EXPECT_EQ(argumentosDe(QStringLiteral("apertarParaFalar")).last(), QVariant(ptt(true, QStringLiteral("KeyL"))));

  // Leaving takes push-to-talk back from the host.
  esperar(a.sala->sair());
  // The third call turns push-to-talk off and clears the key; without it the host would go on
  // holding a key for a room that has ended.
  ASSERT_TRUE(ate([&] { return argumentosDe(QStringLiteral("apertarParaFalar")).size() == 3; }, 2000));
  EXPECT_EQ(argumentosDe(QStringLiteral("apertarParaFalar")).last(), QVariant(ptt(false, QString())));
}

// A capture the system refuses: the room joins without the microphone and says why.
class MicrofoneRecusado : public MidiaDaSala {
 public:
  QCoro::Task<webrtc::MediaStream*> abrirMicrofone(webrtc::MotorMidia*) override {
    throw webrtc::ErroWebrtc(webrtc::erros::naoPermitido, QStringLiteral("recusado"));
    // Not reached, but it makes this function a coroutine, so the error is carried by the task and
    // surfaces where it is awaited instead of at the call.
    co_return nullptr;
  }
};

TEST_F(MidiaDaSalaRealTeste, MicrofoneQueFalhaDeixaASalaSemMicEAvisa) {
  Sessao a(mundo->ana, QStringLiteral("ana"), QString());
  a.ctx.midia = std::make_shared<MicrofoneRecusado>();
  a.criar(mundo->sala);
  // Joining has to finish normally: the refusal is no failure of the room, only a warning in its
  // log.
  esperar(a.sala->entrar());
  EXPECT_EQ(a.sala->falha.valor(), std::nullopt);
  EXPECT_FALSE(a.sala->micOn());
  const auto r = std::find_if(a.registros.cbegin(), a.registros.cend(),
                              [](const Registro& r) { return r.mensagem == QLatin1String("Microfone nao ligou"); });
  ASSERT_NE(r, a.registros.cend());
  EXPECT_EQ(r->nivel, QStringLiteral("warn"));
  // The error text is the error's name, a colon and the message given to the exception.
  EXPECT_EQ(r->contexto.value(QLatin1String("erro")).toString(), QStringLiteral("NotAllowedError: recusado"));
}

TEST_F(MidiaDaSalaRealTeste, OPrimeiroMicrofoneJaPassaPeloProcessador) {
  // The host hooks its processor into the engine when it first gets the settings, as the real one
  // does: the session's first microphone must be opened after that, or it is sent unprocessed.
  int processadores = 0;
  // Replaces the handler from SetUp, so calls are not recorded in this test.
  _motor.mensageiro()->definirManipulador(QString::fromLatin1(kCanalAudioApp),
                                          [&](const QString& m, const QVariant&, engine::Resposta r) {
                                            if (m == QLatin1String("processadorMic")) {
                                              // The hook is installed only once the settings
                                              // arrive. If the microphone opened first, the
                                              // capture would find no hook and the count would
                                              // stay at 0.
                                              webrtc::definirGanchoCaptura([&processadores] {
                                                ++processadores;
                                                // The identity element passes audio through
                                                // unchanged; only its creation is counted.
                                                return gst_element_factory_make("identity", nullptr);
                                              });
                                              r.responder(true);
                                            } else {
                                              r.responder(m == QLatin1String("sairDoDucking") ? QVariant(1) : QVariant(QString()));
                                            }
                                          });
  auto prefs = std::make_shared<PrefsEmMemoria>();
  prefs->mapa.insert(QStringLiteral("micId"), QStringLiteral("ondrel.tom.440"));
  prefs->mapa.insert(QStringLiteral("saidaId"), QStringLiteral("ondrel.nulo"));
  std::unique_ptr<CanalAudioCliente> canal = cliente(prefs, true);
  MidiaDaSalaReal midia(canal.get(), prefs, {});
  std::unique_ptr<webrtc::MotorMidia> motor(esperar(webrtc::MotorMidia::criar()));
  ASSERT_TRUE(motor);
  webrtc::MediaStream* mic = esperar(midia.abrirMicrofone(motor.get()));
  // Removed before the assertions, because the hook is set outside the engine object and refers to
  // a local counter: a failed ASSERT would leave the test with the hook still pointing at it.
  webrtc::definirGanchoCaptura({});
  ASSERT_TRUE(mic);
  EXPECT_EQ(processadores, 1);
  mic->pararTudo();
}

// Echo cancellation is on when the preference is absent. Turning it off leaves noise suppression
// and gain control on, and comparing the whole map also catches a key that should not be there.
TEST_F(MidiaDaSalaRealTeste, RestricoesDoMicrofoneSeguemOCancelamentoDeEco) {
  PrefsEmMemoria prefs;
  EXPECT_TRUE(restricoesDoMicrofone(&prefs).value(QStringLiteral("echoCancellation")).toBool());
  prefs.mapa.insert(QStringLiteral("cancelamentoEco"), false);
  const QVariantMap r = restricoesDoMicrofone(&prefs);
  EXPECT_EQ(r, (QVariantMap{{QStringLiteral("echoCancellation"), false},
                            {QStringLiteral("noiseSuppression"), true},
                            {QStringLiteral("autoGainControl"), true},
                            {QStringLiteral("highpassFilter"), false}}));
}

}  // namespace
