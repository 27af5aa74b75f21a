// The voice settings: the level bar and meter rules, the device and resolution selectors, the
// push-to-talk key capture, and the microphone test over the real WebRTC engine with the
// engine's test devices (a tone for a microphone, a discarding output).
#include <QLineEdit>
#include <atomic>
#include <memory>

#include <gst/gst.h>

#include "app/screens/community/blocos_config.h"
#include "app/screens/community/secao_voz.h"
#include "app/screens/community/tecla_falar_config.h"
#include "app/screens/community/teste_mic.h"
#include "app/ui/controles.h"
#include "plugins/webrtc/aparelhos_falsos.h"
#include "plugins/webrtc/motor_midia.h"
#include "tests/screens/config_suporte.h"

using namespace config_teste;
using namespace configuracoes;

namespace {

// The expected fractions follow (voz + 100) / 100 held to 0..1: -45 gives 0.55, -150 gives 0 and
// 20 gives 1. The threshold itself passes (-60 against -60), automatic mode reports no pass
// whatever the level, and NaN must come out as an empty bar that does not pass.
TEST(Voz, BarraDeSensibilidadeESegmentosDoMedidor) {
  struct Barra {
    double voz;
    bool automatica;
    int limiar;
    double fracao;
    bool passa;
  };
  for (const Barra& c : {Barra{-45, false, -60, 0.55, true}, Barra{-70, false, -60, 0.30, false}, Barra{-45, true, -60, 0.55, false},
                         Barra{-60, false, -60, 0.40, true}, Barra{-150, false, -60, 0, false}, Barra{20, false, 0, 1, true},
                         Barra{std::nan(""), false, -60, 0, false}}) {
    const BarraSensibilidade b = barraSensibilidade(c.voz, c.automatica, c.limiar);
    EXPECT_NEAR(b.fracao, c.fracao, 1e-9) << c.voz;
    EXPECT_EQ(b.passa, c.passa) << c.voz;
  }
  struct Medidor {
    double nivel;
    int volume, acesos;
  };
  // Volume scales the level before the segments are counted, and 28 is the ceiling in these cases.
  // 0.125 at full volume already lights all 28, so 0.1 at volume 50 is 0.05, or 40% of that: 11.2,
  // shown as 11. Zero volume, NaN and a negative level light none.
  for (const Medidor& c : {Medidor{0.1, 50, 11}, Medidor{0.125, 100, 28}, Medidor{0.9, 100, 28}, Medidor{0, 100, 0},
                           Medidor{0.1, 0, 0}, Medidor{std::nan(""), 100, 0}, Medidor{-1, 100, 0}}) {
    EXPECT_EQ(segmentosAcesos(nivelDoMedidor(c.nivel, c.volume)), c.acesos) << c.nivel << " " << c.volume;
  }
}

TEST(Voz, CodigosDasTeclas) {
  struct Caso {
    int tecla;
    QString rotulo;
    // The native key code, used where the label cannot name the key: 16 gives Digit7 whether the
    // layout prints "7" or "è" there.
    quint32 fisico;
    // Empty for a key that may not be used for push-to-talk, such as Shift, Return, the arrows or
    // F25.
    std::optional<QString> nome;
    QString mostrado;
  };
  const QList<Caso> casos = {
      {Qt::Key_A, "a", 38, "KeyA", "A"},
      {Qt::Key_A, "A", 38, "KeyA", "A"},  // caps lock or shift
      {Qt::Key_Space, " ", 65, "Space", "Espaço"},
      {Qt::Key_7, "7", 16, "Digit7", "7"},
      // An AZERTY digit row prints symbols unshifted: the key's place names it.
      {Qt::Key_Egrave, "è", 16, "Digit7", "7"},
      {Qt::Key_Ampersand, "&", 10, "Digit1", "1"},
      {Qt::Key_F13, "", 191, "F13", "F13"},
      {Qt::Key_F24, "", 202, "F24", "F24"},
      {Qt::Key_F25, "", 0, std::nullopt, ""},
      {Qt::Key_CapsLock, "", 66, "CapsLock", "CapsLock"},
      {Qt::Key_QuoteLeft, "`", 49, "Backquote", "Backquote"},
      {Qt::Key_Shift, "", 50, std::nullopt, ""},
      {Qt::Key_Return, "\r", 36, std::nullopt, ""},
      {Qt::Key_Left, "", 113, std::nullopt, ""},
  };
  for (const Caso& c : casos) {
    const std::optional<QString> n = codigoDe(c.tecla, c.rotulo, c.fisico);
    EXPECT_EQ(n, c.nome) << c.rotulo.toStdString() << " " << c.tecla;
    // The shown name is derived from the stored code, not from the key event, so it is checked
    // just for keys that have a code.
    if (n) EXPECT_EQ(nomeDaTecla(*n), c.mostrado);
  }
  EXPECT_EQ(nomeDaTecla(QStringLiteral("KeyK")), "K");
}

TEST(Voz, CapturarATeclaDeFalar) {
  Mundo m;
  // The section is replaced by the capture row alone, so the panel's content is the TeclaFalar
  // itself and the cast below can find it.
  m.servicos.secoes.insert(QStringLiteral("voz"), [](const ContextoSecao&, QWidget* pai) -> QWidget* { return new TeclaFalar(pai); });
  PainelConfiguracoes* p = m.abrir(QStringLiteral("voz"));
  auto* linha = qobject_cast<TeclaFalar*>(p->conteudo());
  ASSERT_NE(linha, nullptr);
  EXPECT_EQ(linha->botao()->opcoes().texto, "K");  // the default before any capture

  // Sends the press straight to whatever holds the focus, or to the panel if nothing does, as a
  // real key would arrive. With `fisico` left at 0, the code has to come from the key and its
  // text.
  auto pressionar = [&](int tecla, const QString& texto, bool repetida = false, quint32 fisico = 0) {
    // `fisico` goes in the native scan code slot and `repetida` in the auto-repeat flag, which is
    // what tells a held key from a fresh press.
    QKeyEvent e(QEvent::KeyPress, tecla, Qt::NoModifier, fisico, 0, 0, texto, repetida);
    QWidget* alvo = QApplication::focusWidget() ? QApplication::focusWidget() : p;
    QApplication::sendEvent(alvo, &e);
    QCoreApplication::processEvents();
  };
  clicar(linha->botao());
  EXPECT_EQ(linha->botao()->opcoes().texto, "Pressione uma tecla…");
  // A key held when capture started repeats: ignored; the next press is taken.
  pressionar(Qt::Key_B, "b", true);
  EXPECT_TRUE(linha->capturando());
  pressionar(Qt::Key_B, "b");
  EXPECT_EQ(Prefs::i().s(QStringLiteral("teclaFalar")), "KeyB");
  EXPECT_EQ(linha->botao()->opcoes().texto, "B");

  // Escape keeps the key, and the dialog does not see it (it would close).
  clicar(linha->botao());
  // The capture must consume this Escape: had it travelled on to the dialog, the checks below
  // would find the panel closing or gone from the open modals.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : p, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_FALSE(linha->capturando());
  EXPECT_EQ(Prefs::i().s(QStringLiteral("teclaFalar")), "KeyB");
  EXPECT_EQ(configuracoes::painelAberto(), p);
  EXPECT_FALSE(p->property("fechando").toBool());
  EXPECT_EQ(modal::abertos().size(), 1);

  // Shift alone ends the capture without a change.
  clicar(linha->botao());
  pressionar(Qt::Key_Shift, "");
  EXPECT_FALSE(linha->capturando());
  EXPECT_EQ(Prefs::i().s(QStringLiteral("teclaFalar")), "KeyB");

  // Leaving the section mid-capture ends it: the next key goes to the page as usual.
  clicar(linha->botao());
  clicar(achar(p, QStringLiteral("Sobre")));
  // Runs pending deleteLater deletions now, since processEvents alone can leave them queued. The
  // next key must meet the state after the old section is gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  pressionar(Qt::Key_C, "c");
  // Still KeyB: a capture that outlived its section would have stored KeyC here.
  EXPECT_EQ(Prefs::i().s(QStringLiteral("teclaFalar")), "KeyB");
}

// A room engine that records the test's pause and resume, each optionally held.
class SalaDoTeste : public SalaFalsa {
 public:
  // Calls in the order they happen. "pausar" and "pausado" are separate entries so that a test can
  // tell a pause that was asked for from one that finished.
  QStringList log;
  // Borrowed, and null means the pause completes at once. The held object must outlive the
  // coroutine waiting on it.
  Retida<bool>* segurarPausa = nullptr;
  QCoro::Task<> pausarParaTesteDeMic() override {
    log << QStringLiteral("pausar");
    if (segurarPausa) co_await segurarPausa->esperar();
    log << QStringLiteral("pausado");
  }
  QCoro::Task<> retomarAposTesteDeMic() override {
    log << QStringLiteral("retomar");
    co_return;
  }
};

// Points the preferences at the engine's test devices before each test body. The member is built
// before SetUp runs, so these values are written after its constructor and are the ones a test
// starts with.
class TesteDoMic : public ::testing::Test {
 protected:
  void SetUp() override {
    Prefs::i().definir(QStringLiteral("micId"), webrtc::falsos::tomPadrao);
    Prefs::i().definir(QStringLiteral("saidaId"), webrtc::falsos::saidaNula);
  }
  Mundo m;
};

// Whether the tone reached `sink` (an engine's output element): a 16-bit sample above 0.1.
std::shared_ptr<std::atomic<bool>> ouvirNaSaida(GstElement* sink) {
  // Shared ownership, because the probe runs on a GStreamer streaming thread and may outlive the
  // caller's copy; atomic, because the test thread reads the flag meanwhile.
  auto ouviu = std::make_shared<std::atomic<bool>>(false);
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer d) {
        auto& ouviu = *static_cast<std::shared_ptr<std::atomic<bool>>*>(d);
        GstMapInfo map;
        // A buffer that cannot be mapped is skipped; a later one can still set the flag.
        if (gst_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), &map, GST_MAP_READ)) {
          const auto* a = reinterpret_cast<const gint16*>(map.data);
          // The map size is in bytes and a sample takes two, hence the halving. The limit is 0.1
          // of full scale: 0.1 × 32768 = 3276.8, rounded up to 3277.
          for (gsize i = 0; i < map.size / 2; ++i)
            if (std::abs(a[i]) > 3277) ouviu->store(true);
          gst_buffer_unmap(GST_PAD_PROBE_INFO_BUFFER(info), &map);
        }
        // Lets the buffer through unchanged and keeps the probe installed for the next one.
        return GST_PAD_PROBE_OK;
      },
      new std::shared_ptr<std::atomic<bool>>(ouviu),
      [](gpointer d) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(d); });
  // Drops just the reference taken by gst_element_get_static_pad. The probe stays on the pad, and
  // its destroy callback frees the heap-held shared_ptr when the probe goes.
  gst_object_unref(pad);
  return ouviu;
}

TEST_F(TesteDoMic, OTesteTocaOTomEDevolveAChamadaAoParar) {
  // Test after test the two local connections meet and the tone comes out of the output (their
  // candidates race their descriptions; a lost race left the test silent).
  for (int vez = 1; vez <= 3; ++vez) {
    SCOPED_TRACE(vez);
    SalaDoTeste sala;
    QList<double> niveis;
    QPointer<webrtc::MotorMidia> motor;
    DependenciasTesteMic d;
    // Builds the normal engine but keeps a pointer to it, as the test needs the engine's output
    // element to listen at. The QPointer turns null by itself once the engine is destroyed.
    d.criarMotor = [&motor](QObject* dono) -> QCoro::Task<webrtc::MotorMidia*> {
      webrtc::MotorMidia* mm = co_await webrtc::MotorMidia::criar(dono);
      motor = mm;
      co_return mm;
    };
    // The level list and the room are declared earlier, so they are destroyed after the test
    // object that refers to them.
    TesteMic t(&sala, [&](double n) { niveis << n; }, d);
    ASSERT_TRUE(teste::esperar(t.iniciar()));
    ASSERT_TRUE(motor);
    const auto ouviu = ouvirNaSaida(motor->elementoDeSaida());
    EXPECT_EQ(sala.log, (QStringList{"pausar", "pausado"}));
    // The tone is measured after capture: some segments light up.
    ASSERT_TRUE(teste::ate([&] { return !niveis.isEmpty() && segmentosAcesos(niveis.last()) > 0; }, 15000));
    EXPECT_TRUE(teste::ate([&] { return ouviu->load(); }, 15000));
    teste::esperar(t.parar());
    // Stopping reports a final level of 0, so a meter fed by this callback does not stay lit at
    // its last reading.
    EXPECT_EQ(niveis.last(), 0);
    EXPECT_FALSE(t.seguraAlgo());
    EXPECT_EQ(sala.log, (QStringList{"pausar", "pausado", "retomar"}));
    // Stopping again changes nothing.
    teste::esperar(t.parar());
    EXPECT_EQ(sala.log.count("retomar"), 1);
  }
}

TEST_F(TesteDoMic, PararEnquantoIniciaNaoDeixaNadaRodando) {
  // The stop lands while the call's pause is still under way, and then while the engine is made.
  {
    SalaDoTeste sala;
    Retida<bool> pausa;
    sala.segurarPausa = &pausa;
    TesteMic t(&sala, {});
    // `ok` starts as true so that the later EXPECT_FALSE can pass only if iniciar() really
    // returned false.
    bool fim = false, ok = true;
    // Kept in a named variable: a coroutine lambda's captures live in the closure object, not in
    // the coroutine frame, so the closure must last until the coroutine ends.
    auto conduzir = [&]() -> QCoro::Task<> {
      ok = co_await t.iniciar();
      fim = true;
    };
    // The task runs at once up to its first suspension, so on return the room has logged "pausar"
    // and the start is parked in the held pause.
    auto c = conduzir();
    teste::esperar(t.parar());
    EXPECT_EQ(sala.log, (QStringList{"pausar"}));  // resumed only once the pause ends
    pausa.soltar(true);
    ASSERT_TRUE(teste::ate([&] { return fim; }));
    EXPECT_FALSE(ok);
    EXPECT_EQ(sala.log, (QStringList{"pausar", "pausado", "retomar"}));
    EXPECT_FALSE(t.seguraAlgo());
  }
  {
    SalaDoTeste sala;
    Retida<bool> motor;
    DependenciasTesteMic d;
    QPointer<webrtc::MotorMidia> feito;
    d.criarMotor = [&](QObject* dono) -> QCoro::Task<webrtc::MotorMidia*> {
      co_await motor.esperar();
      webrtc::MotorMidia* mm = co_await webrtc::MotorMidia::criar(dono);
      feito = mm;
      co_return mm;
    };
    TesteMic t(&sala, {}, d);
    bool fim = false, ok = true;
    auto conduzir = [&]() -> QCoro::Task<> {
      ok = co_await t.iniciar();
      fim = true;
    };
    auto c = conduzir();
    // Wait until the engine has been asked for, so that the stop lands in that stage and not in
    // the pause before it.
    ASSERT_TRUE(teste::ate([&] { return motor.pedida; }));
    teste::esperar(t.parar());
    // The factory goes on to create a real engine although the stop has already returned; the
    // start must notice this when it resumes.
    motor.soltar(true);
    ASSERT_TRUE(teste::ate([&] { return fim; }, 15000));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(feito.isNull());  // the engine made after the stop is gone too
    EXPECT_FALSE(t.seguraAlgo());
    EXPECT_EQ(sala.log, (QStringList{"pausar", "pausado", "retomar"}));
  }
}

TEST_F(TesteDoMic, MicrofoneQueFalhaVoltaEmSilencio) {
  SalaDoTeste sala;
  Prefs::i().definir(QStringLiteral("micId"), QStringLiteral("ondrel.naoexiste"));
  TesteMic t(&sala, {});
  // A failed start cleans up after itself: the log ends in "retomar" although the test never calls
  // parar().
  EXPECT_FALSE(teste::esperar(t.iniciar()));
  EXPECT_FALSE(t.seguraAlgo());
  EXPECT_EQ(sala.log, (QStringList{"pausar", "pausado", "retomar"}));
}

TEST_F(TesteDoMic, NaSecaoTrocarMicrofoneOuRuidoReiniciaESaidaNao) {
  // Counts the TesteMic objects built. A restart creates a new one, so this number tells a restart
  // from a change applied to the running test.
  int testes = 0;
  ServicosVoz servicos = ServicosVoz::padrao();
  // The positions matter to the choices made below: 0 is the system default in each list, and
  // microphone 2 is the higher tone.
  servicos.listarDispositivos = [](QString tipo, QString) -> QCoro::Task<QList<room::Dispositivo>> {
    QList<room::Dispositivo> r{{QString(), QStringLiteral("Padrão do sistema")}};
    if (tipo == QLatin1String("audioinput")) r << room::Dispositivo{webrtc::falsos::tomPadrao, QStringLiteral("Tom")}
                                                << room::Dispositivo{QStringLiteral("ondrel.tom.880"), QStringLiteral("Tom agudo")};
    if (tipo == QLatin1String("audiooutput")) r << room::Dispositivo{webrtc::falsos::saidaNula, QStringLiteral("Nula")};
    co_return r;
  };
  servicos.processadorMicStats = []() -> QCoro::Task<QVariantMap> { co_return QVariantMap{{QStringLiteral("vozDb"), -45.0}}; };
  servicos.criarTeste = [&](SalaDoLobby* sala, std::function<void(double)> aoNivel, QObject* dono) {
    ++testes;
    return new TesteMic(sala, std::move(aoNivel), {}, dono);
  };
  // Manual mode is needed for passa() to become true, since automatic mode reports no pass.
  Prefs::i().definir(QStringLiteral("sensibilidadeAuto"), false);
  m.servicos.secoes.insert(QStringLiteral("voz"), [&](const ContextoSecao& c, QWidget* pai) -> QWidget* { return new SecaoVoz(c, &servicos, pai); });
  PainelConfiguracoes* p = m.abrir(QStringLiteral("voz"));
  auto* voz = qobject_cast<SecaoVoz*>(p->conteudo());
  ASSERT_TRUE(teste::ate([&] { return voz->listasProntas(); }));
  clicar(achar(p, QStringLiteral("Teste do microfone")));
  ASSERT_TRUE(teste::ate([&] { return voz->teste() && voz->teste()->rodando(); }, 15000));
  EXPECT_EQ(voz->botaoTeste()->opcoes().texto, "Parar teste");
  ASSERT_TRUE(teste::ate([&] { return voz->segmentos() > 0 && voz->passa(); }, 15000));
  EXPECT_EQ(voz->vozDb(), -45);

  // A failed ASSERT leaves just this lambda, not the test, and it needs a lambda that returns
  // nothing.
  auto escolher = [&](const QString& rotulo, int indice) {
    auto* s = achar<SeletorBase>(p, rotulo);
    ASSERT_NE(s, nullptr) << rotulo.toStdString();
    s->escolher(indice);
  };
  escolher(QStringLiteral("Alto-falante"), 0);
  // Gives a wrongly queued restart the chance to run before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(testes, 1);
  escolher(QStringLiteral("Microfone"), 2);
  ASSERT_TRUE(teste::ate([&] { return testes == 2 && voz->teste() && voz->teste()->rodando(); }, 15000)) << testes << voz->testando() << Prefs::i().s("micId").toStdString();
  escolher(QStringLiteral("Redução de ruído"), 0);
  ASSERT_TRUE(teste::ate([&] { return testes == 3 && voz->teste() && voz->teste()->rodando(); }, 15000));
  EXPECT_EQ(Prefs::i().s(QStringLiteral("reducaoRuido")), "desligado");

  QPointer<TesteMic> ultimo = voz->teste();
  clicar(achar(p, QStringLiteral("Parar teste")));
  ASSERT_TRUE(teste::ate([&] {
    // Each poll also flushes deferred deletions; otherwise the finished test object could stay
    // alive and the QPointer would not clear.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !voz->testando() && ultimo.isNull();
  }, 10000));
  EXPECT_EQ(voz->segmentos(), 0);
  // -100 is the bottom of the bar's scale, where the fraction is 0, so the -45 reading does not
  // linger after the stop.
  EXPECT_EQ(voz->vozDb(), -100);
  EXPECT_EQ(voz->botaoTeste()->opcoes().texto, "Teste do microfone");
}

TEST(Voz, SeletoresMostramOPadraoParaOQueNaoExisteMais) {
  Mundo m;
  // An id that the device list below does not contain, like a microphone that was unplugged.
  Prefs::i().definir(QStringLiteral("micId"), QStringLiteral("desligado-da-usb"));
  Prefs::i().definir(QStringLiteral("qualidadeTela"), QStringLiteral("720p60"));
  Prefs::i().definir(QStringLiteral("sensibilidadeAuto"), true);
  ServicosVoz servicos = ServicosVoz::padrao();
  servicos.listarDispositivos = [](QString, QString) -> QCoro::Task<QList<room::Dispositivo>> {
    co_return QList<room::Dispositivo>{{QString(), QStringLiteral("Padrão do sistema")}, {QStringLiteral("a"), QStringLiteral("A")}};
  };
  m.servicos.secoes.insert(QStringLiteral("voz"), [&](const ContextoSecao& c, QWidget* pai) -> QWidget* { return new SecaoVoz(c, &servicos, pai); });
  PainelConfiguracoes* p = m.abrir(QStringLiteral("voz"));
  auto* voz = qobject_cast<SecaoVoz*>(p->conteudo());
  ASSERT_TRUE(teste::ate([&] { return voz->listasProntas(); }));
  EXPECT_EQ(achar<SeletorBase>(p, QStringLiteral("Microfone"))->selecionado(), 0);
  // Showing the default must not overwrite the stored choice, so the device can be picked up again
  // when it returns.
  EXPECT_EQ(Prefs::i().s(QStringLiteral("micId")), "desligado-da-usb");
  // The test preset is not offered to this user: four options, "720p" shown.
  EXPECT_EQ(opcoesDeResolucao().size(), 4);
  EXPECT_EQ(achar<SeletorBase>(p, QStringLiteral("Resolução"))->selecionado(), 2);
  // Automatic sensitivity: the slider takes no input.
  auto* sens = achar<DeslizantePref>(p, QStringLiteral("Sensibilidade de entrada"));
  ASSERT_NE(sens, nullptr);
  EXPECT_FALSE(sens->isEnabled());
  // The open section follows the preference without being rebuilt. It also sets up the picture
  // below, which is taken with the slider enabled.
  Prefs::i().definir(QStringLiteral("sensibilidadeAuto"), false);
  EXPECT_TRUE(sens->isEnabled());
  EXPECT_TRUE(igualAGuardada(p->grab().toImage(), QStringLiteral("voz")));
}

}  // namespace
