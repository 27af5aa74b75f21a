// The "ondrel/audio" channel: every method with good, missing and mistyped arguments through
// the engine's messenger, the statistics map, push-to-talk's logic, and the default devices
// against a real PulseAudio daemon with a null sink.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>

#include "host/canal_audio.h"
#include "host/dispositivos_padrao.h"
#include "host/tecla_falar_x11.h"
#include "tests/support/pulse_privado.h"
#include "tests/support/qcoro_teste.h"

#if ONDREL_COM_WEBRTC
#include <gst/gst.h>

#include "plugins/webrtc/gancho_captura.h"
#include "tests/support/ferramenta.h"
#endif

using namespace hospedeiro;
using engine::RespostaCanal;

namespace {

// Checks CanalAudio from both ends: calls go in through the messenger or straight to atender(),
// and the tests compare the answers with the state left in the Processador. The fixture wires in
// this fake key source, which counts installs and removals and lets a test press keys, and
// collects the "ptt" events the channel sends back to the app. Calls within a test build on each
// other, since the processor and the channel keep their settings between them. The tests outside
// the fixture build their own channel, or ask a private PulseAudio daemon for its default devices.
struct FonteFalsa : tecla_falar::FonteTeclas {
  int instalacoes = 0, remocoes = 0, codigo = 0;
  bool fisica = false, aceita = true;
  bool instalar(int c) override {
    ++instalacoes;
    codigo = c;
    return aceita;
  }
  void remover() override { ++remocoes; }
  bool apertada() override { return fisica; }
  // Updates the physical state before firing the event, so a re-check through apertada() agrees
  // with it. Assigning `fisica` directly instead plays a key change whose event got lost.
  void tecla(bool a) {
    fisica = a;
    if (aoMudar) aoMudar(a);
  }
};

class Canal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the channel is built, so that anything it puts under the state directory lands in
    // the temporary one and not in the user's.
    qputenv("XDG_STATE_HOME", _dir.path().toUtf8());
    auto f = std::make_unique<FonteFalsa>();
    // The raw pointer is taken before the move. The channel then owns the source, so `_fonte` is
    // valid only while `_canal` lives.
    _fonte = f.get();
    DependenciasCanal d;
    d.processador = &_p;
    // Stands in for attaching to the capture engine: it counts the attempts and succeeds or fails
    // as `_motorPronto` says.
    d.anexar = [this] {
      ++_anexacoes;
      return _motorPronto;
    };
    d.teclas = std::move(f);
    _canal = std::make_unique<CanalAudio>(&_motor, std::move(d));
    // One channel name gets two handlers, one for each direction: this one answers calls made to
    // the host, the next one, on Lado::app, receives what the host sends and keeps only the "ptt"
    // values.
    _motor.mensageiro()->definirManipulador(QString::fromLatin1(kCanalAudio),
                                            [this](const QString& m, const QVariant& a, engine::Resposta r) {
                                              _canal->atender(m, a, r);
                                            });
    _motor.mensageiro()->definirManipulador(
        QString::fromLatin1(kCanalAudio),
        [this](const QString& m, const QVariant& a, engine::Resposta) {
          if (m == QLatin1String("ptt")) _ptt.append(a.toBool());
        },
        engine::Lado::app);
  }
  RespostaCanal chamar(const QString& metodo, const QVariant& arg = {}) {
    return teste::esperar(_motor.mensageiro()->invocar(QString::fromLatin1(kCanalAudio), metodo, arg));
  }
  // An unimplemented method is recorded as a failure but still returns its value: EXPECT is used
  // because ASSERT can't return from a function that isn't void.
  QVariant valor(const QString& metodo, const QVariant& arg = {}) {
    const RespostaCanal r = chamar(metodo, arg);
    EXPECT_TRUE(r.implementado) << metodo.toStdString();
    return r.valor;
  }

  QTemporaryDir _dir;
  engine::Motor _motor{QStringList(), nullptr};
  // The factory hands back no denoiser, so these tests run the processor without one.
  processador_mic::Processador _p{[] { return std::unique_ptr<processador_mic::Denoiser>(); }};
  FonteFalsa* _fonte = nullptr;
  int _anexacoes = 0;
  bool _motorPronto = true;
  // Declared after `_motor` and `_p`, whose addresses it holds, so it is destroyed before them.
  std::unique_ptr<CanalAudio> _canal;
  QList<bool> _ptt;
};

QVariantMap mapa(std::initializer_list<std::pair<const char*, QVariant>> l) {
  QVariantMap m;
  for (const auto& [k, v] : l) m.insert(QString::fromLatin1(k), v);
  return m;
}

}  // namespace

// The rows run in order on one processor, and each call replaces all the settings. The NaN gain
// comes right after a gain of 1.5 and still expects 1.0: a bad value falls back to the default,
// not to the previous one.
TEST_F(Canal, ProcessadorMicArgumentos) {
  struct Caso {
    QVariant arg;
    double ganho;
    const char* nivel;
    // On for "forte", and also for "desligado" once a sensitivity is given. An unknown name such
    // as "xyz" is stored as it came but turns nothing on.
    bool porta;
    // A linear amplitude, 10^(dB/20): -50 dB gives 0.0031623. 10 dB would give 3.16, but 1.0 is
    // expected, so the value is capped at 0 dB. A NaN or a string leaves "padrao" at 0.005.
    float limiarVoz;
  };
  const Caso casos[] = {
      {QVariant(), 1.0, "desligado", false, 0},
      {QStringLiteral("forte"), 1.0, "desligado", false, 0},  // not a map: an empty one
      {mapa({{"ganho", 1}}), 1.0, "desligado", false, 0},
      {mapa({{"ganho", 2}}), 2.0, "desligado", false, 0},  // an integer converts exactly
      {mapa({{"ganho", qlonglong(3)}}), 3.0, "desligado", false, 0},
      {mapa({{"ganho", 1.5}}), 1.5, "desligado", false, 0},
      {mapa({{"ganho", std::nan("")}}), 1.0, "desligado", false, 0},
      {mapa({{"ganho", HUGE_VAL}}), 1.0, "desligado", false, 0},
      {mapa({{"ganho", QStringLiteral("2")}}), 1.0, "desligado", false, 0},
      {mapa({{"nivel", QStringLiteral("forte")}}), 1.0, "forte", true, 0},
      {mapa({{"nivel", 3}}), 1.0, "desligado", false, 0},
      {mapa({{"nivel", QStringLiteral("xyz")}}), 1.0, "xyz", false, 0},
      {mapa({{"nivel", QStringLiteral("desligado")}, {"sensibilidadeDb", 10}}), 1.0, "desligado", true, 1.0f},
      {mapa({{"nivel", QStringLiteral("leve")}, {"sensibilidadeDb", -50.0}}), 1.0, "leve", true, 0.0031623f},
      {mapa({{"nivel", QStringLiteral("padrao")}, {"sensibilidadeDb", std::nan("")}}), 1.0, "padrao", true, 0.005f},
      {mapa({{"nivel", QStringLiteral("padrao")}, {"sensibilidadeDb", QStringLiteral("-50")}}), 1.0, "padrao", true, 0.005f},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.arg.toString().toStdString() + " " + c.nivel);
    EXPECT_EQ(valor(QStringLiteral("processadorMic"), c.arg), QVariant(true));
    const QVariantMap s = valor(QStringLiteral("processadorMicStats")).toMap();
    EXPECT_EQ(s.value(QStringLiteral("ganho")).toDouble(), c.ganho);
    EXPECT_EQ(s.value(QStringLiteral("nivel")).toString(), QLatin1String(c.nivel));
    EXPECT_EQ(s.value(QStringLiteral("porta")).toBool(), c.porta);
    EXPECT_NEAR(_p.ajustes().limiarVoz, c.limiarVoz, 1e-6);
  }
  // Sixteen calls, one attempt: after a success the channel doesn't attach again.
  EXPECT_EQ(_anexacoes, 1) << "attached once";
}

TEST_F(Canal, ProcessadorMicSemMotorGuardaERetenta) {
  _motorPronto = false;
  EXPECT_EQ(valor(QStringLiteral("processadorMic"), mapa({{"nivel", QStringLiteral("forte")}})), QVariant(false));
  // 5.0 comes from "forte": the settings reach the processor even though the answer was false, so
  // they are in place when the engine turns up.
  EXPECT_EQ(_p.ajustes().fatorRuido, 5.0f);
  EXPECT_FALSE(valor(QStringLiteral("processadorMicStats")).toMap().value(QStringLiteral("instalado")).toBool());
  _motorPronto = true;
  // Any later call retries the attachment, even one without arguments.
  EXPECT_EQ(valor(QStringLiteral("processadorMic")), QVariant(true));
  EXPECT_TRUE(valor(QStringLiteral("processadorMicStats")).toMap().value(QStringLiteral("instalado")).toBool());
}

TEST_F(Canal, OutrosMetodos) {
  EXPECT_EQ(valor(QStringLiteral("sairDoDucking")), QVariant(1));
  // No socket exists at this path, so the lookups fail; the answer is then an empty name and the
  // method still counts as implemented. The stray argument 5 makes no difference.
  qputenv("PULSE_SERVER", "unix:/nonexistent/ondrel/native");
  EXPECT_EQ(valor(QStringLiteral("microfonePadrao")), QVariant(QString()));
  EXPECT_EQ(valor(QStringLiteral("saidaPadrao"), 5), QVariant(QString()));
  qunsetenv("PULSE_SERVER");
  EXPECT_FALSE(chamar(QStringLiteral("volume")).implementado);
  EXPECT_FALSE(chamar(QStringLiteral("processadormic")).implementado) << "names compare exactly";
  // "ptt" travels only from host to app, so the host doesn't answer it.
  EXPECT_FALSE(chamar(QStringLiteral("ptt"), true).implementado);

  // Recording: both arguments required and typed; before any microphone the rate is 0.
  EXPECT_EQ(valor(QStringLiteral("gravarEntradaMic"), mapa({{"caminho", QStringLiteral("a.wav")}, {"segundos", 3}})),
            QVariant(false));
  // Gives the processor a rate; without it even the valid row below would be refused, like the
  // call above.
  _p.inicializar(48000, 1);
  struct Caso {
    QVariant arg;
    bool resposta;
  };
  // The order matters: the seventh row starts a recording, and the eighth, just as valid, is
  // refused because that one is still running. 3.5 seconds is refused, not truncated.
  const Caso gravacoes[] = {
      {mapa({{"caminho", QStringLiteral("a.wav")}}), false},
      {mapa({{"segundos", 3}}), false},
      {mapa({{"caminho", QStringLiteral("a.wav")}, {"segundos", QStringLiteral("3")}}), false},
      {mapa({{"caminho", QStringLiteral("a.wav")}, {"segundos", 3.5}}), false},
      {mapa({{"caminho", QString()}, {"segundos", 3}}), false},
      {QStringLiteral("a.wav"), false},
      {mapa({{"caminho", QStringLiteral("a.wav")}, {"segundos", qlonglong(3)}}), true},
      {mapa({{"caminho", QStringLiteral("b.wav")}, {"segundos", 3}}), false},  // one at a time
  };
  for (const Caso& c : gravacoes) EXPECT_EQ(valor(QStringLiteral("gravarEntradaMic"), c.arg), QVariant(c.resposta));
  std::vector<float> b(480, 0.f);
  // 300 blocks of 480 samples at 48 kHz are exactly the 3 seconds asked for, which completes the
  // recording.
  for (int i = 0; i < 300; ++i) _p.processar(1, 480, 480, b.data());  // the writer frees `_p`'s slot

  // The path is expected as a bare string, so a map is refused. The next call has the right type
  // but names a directory that was never created.
  EXPECT_EQ(valor(QStringLiteral("logWebRTC"), mapa({{"caminho", QStringLiteral("w.log")}})), QVariant(false));
  EXPECT_EQ(valor(QStringLiteral("logWebRTC"), _dir.path() + QStringLiteral("/falta/w.log")), QVariant(false));
  ASSERT_TRUE(teste::ate([&] { return _p.gravacaoAtual() == nullptr; }));
}

TEST_F(Canal, MapaDeEstatisticas) {
  const QVariantMap s = valor(QStringLiteral("processadorMicStats")).toMap();
  const std::pair<const char*, QMetaType::Type> tipos[] = {
      {"instalado", QMetaType::Bool},      {"nivel", QMetaType::QString},     {"porta", QMetaType::Bool},
      {"ganho", QMetaType::Double},        {"taxa", QMetaType::Int},          {"bandas", QMetaType::Int},
      {"quadros", QMetaType::Int},         {"tamanho", QMetaType::Int},       {"canaisApm", QMetaType::Int},
      {"blocos", QMetaType::LongLong},     {"rmsEntrada", QMetaType::Double}, {"rmsSaida", QMetaType::Double},
      {"picoSaida", QMetaType::Double},    {"fechada", QMetaType::Double},    {"ruidoDb", QMetaType::Double},
      {"limiarDb", QMetaType::Double},     {"vozMaxDb", QMetaType::Double},   {"aberturas", QMetaType::Int},
      {"atrasoMs", QMetaType::Double},     {"rnnoiseQuadros", QMetaType::Int}, {"vadMedio", QMetaType::Double},
      {"rnnoiseUs", QMetaType::Double},    {"ganhoAuto", QMetaType::Double},  {"vozDb", QMetaType::Double},
      {"aecWindowsRegistro", QMetaType::LongLong}, {"aecWindowsRecusas", QMetaType::Int},
  };
  // With the loop below this pins the exact set of keys: an extra one breaks the count, a missing
  // one yields an invalid QVariant of the wrong type. Types are checked apart from values because
  // QVariant converts between numbers when comparing.
  EXPECT_EQ(s.size(), 26);
  for (const auto& [k, t] : tipos) EXPECT_EQ(s.value(QLatin1String(k)).typeId(), int(t)) << k;
  EXPECT_EQ(s.value(QStringLiteral("nivel")), QStringLiteral("desligado"));
  EXPECT_EQ(s.value(QStringLiteral("blocos")), qlonglong(0));
  EXPECT_EQ(s.value(QStringLiteral("taxa")), 0);
  EXPECT_EQ(s.value(QStringLiteral("canaisApm")), 1);
  // Before any audio the levels read -120 dB, a finite floor where the logarithm of zero would be
  // minus infinity.
  EXPECT_EQ(s.value(QStringLiteral("ruidoDb")), -120.0);
  EXPECT_EQ(s.value(QStringLiteral("vozDb")), -120.0);
  EXPECT_EQ(s.value(QStringLiteral("ganhoAuto")), 1.0);
  EXPECT_EQ(s.value(QStringLiteral("atrasoMs")), 0.0);
  valor(QStringLiteral("processadorMic"), mapa({{"nivel", QStringLiteral("forte")}}));
  // The delay follows the level as soon as it is configured, before any block is processed: 0 when
  // off, 35 ms for "forte".
  EXPECT_EQ(valor(QStringLiteral("processadorMicStats")).toMap().value(QStringLiteral("atrasoMs")), 35.0);
}

// Letters and digits map to their ASCII codes, and F1 to F24 to 111 plus the number, so F13 is
// 124. Whatever isn't recognised, including wrong case, "F25" and an empty name, gives 75, the
// code of K.
TEST(TeclaFalarTabela, NomesParaCodigos) {
  const std::pair<const char*, int> casos[] = {
      {"KeyA", 65},  {"KeyQ", 81},        {"KeyZ", 90},      {"Digit0", 48},    {"Digit7", 55},      {"Space", 32},
      {"F1", 112},   {"F13", 124},        {"F24", 135},      {"CapsLock", 20},  {"Backquote", 192},  {"ShiftLeft", 160},
      {"ControlLeft", 162}, {"AltLeft", 164}, {"F25", 75},   {"F0", 75},        {"Fx", 75},          {"F", 75},
      {"Keya", 75},  {"Key?", 75},        {"DigitX", 75},    {"KeyAB", 75},     {"", 75},            {"ShiftRight", 75},
  };
  for (const auto& [nome, codigo] : casos) EXPECT_EQ(tecla_falar::codigoDe(QString::fromLatin1(nome)), codigo) << nome;
}

TEST_F(Canal, ApertarParaFalarTransicoes) {
  EXPECT_EQ(valor(QStringLiteral("apertarParaFalar"), mapa({{"ligado", true}, {"tecla", QStringLiteral("KeyQ")}})),
            QVariant(true));
  EXPECT_EQ(_fonte->codigo, 81);
  EXPECT_TRUE(_p.pttLigado());
  EXPECT_FALSE(_p.pttApertado());

  // On before any key event: the processed microphone is already silent.
  std::vector<float> b(480, 100.f);
  // Three blocks pass before the last sample is read, so the test doesn't demand silence from the
  // very first sample.
  for (int i = 0; i < 3; ++i) _p.processar(1, 480, 480, b.data());
  EXPECT_LT(std::fabs(b[479]), 1e-3);

  _fonte->tecla(true);
  _fonte->tecla(true);  // auto-repeat
  _fonte->tecla(true);
  EXPECT_TRUE(_p.pttApertado());
  _fonte->tecla(false);
  EXPECT_FALSE(_p.pttApertado());
  // The processor's flag is checked at once, but the events reach the app handler through the
  // event loop and have to be awaited. Three presses and one release leave just one true and one
  // false.
  ASSERT_TRUE(teste::ate([&] { return _ptt.size() >= 2; }, 1000));
  EXPECT_EQ(_ptt, (QList<bool>{true, false}));

  // A key-up that never arrives: the re-check while held releases it.
  _fonte->tecla(true);
  _fonte->fisica = false;
  // The source now says the key is up though no event told so; verificar() asks apertada() and
  // sends the missing release.
  _canal->teclaFalar().verificar();
  EXPECT_FALSE(_p.pttApertado());
  EXPECT_EQ(_ptt, (QList<bool>{true, false, true, false}));

  // Off while held: "pressed" cleared, no "ptt" false, hook removed.
  _fonte->tecla(true);
  // A call without arguments means off. It also puts the key back to the default code, 75, as
  // checked below.
  EXPECT_EQ(valor(QStringLiteral("apertarParaFalar")), QVariant(true));
  EXPECT_FALSE(_p.pttApertado());
  EXPECT_FALSE(_p.pttLigado());
  EXPECT_EQ(_fonte->remocoes, 1);
  EXPECT_EQ(_canal->teclaFalar().tecla(), 75);
  // A release arriving after push-to-talk went off must be ignored: four events came before, the
  // last press made five, and there is no sixth.
  _fonte->tecla(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(_ptt.size(), 5);
  EXPECT_EQ(_ptt.last(), true);
}

// A key source that can't listen (no X display, no XInput 2, a refusing portal): push-to-talk
// stays off and says so, or the microphone would stay silent behind an unheard key.
TEST_F(Canal, ApertarParaFalarSemFonteQueEscuteFicaDesligado) {
  _fonte->aceita = false;
  const QVariant ligar = mapa({{"ligado", true}, {"tecla", QStringLiteral("KeyQ")}});
  EXPECT_EQ(valor(QStringLiteral("apertarParaFalar"), ligar), QVariant(false));
  EXPECT_FALSE(_p.pttLigado());
  std::vector<float> b(480, 100.f);
  for (int i = 0; i < 3; ++i) _p.processar(1, 480, 480, b.data());
  EXPECT_GT(std::fabs(b[479]), 1.f);  // still heard
  // A source that refused to install may still fire its callback; that must not mark the key as
  // pressed.
  _fonte->tecla(true);
  EXPECT_FALSE(_p.pttApertado());

  // The next call tries again; a source that fails later turns it back off.
  _fonte->aceita = true;
  EXPECT_EQ(valor(QStringLiteral("apertarParaFalar"), ligar), QVariant(true));
  EXPECT_TRUE(_p.pttLigado());
  // Plays a source that stops working after a good install. The removal count of 1 also shows that
  // the refused install earlier led to no removal.
  _fonte->aoFalhar();
  EXPECT_FALSE(_p.pttLigado());
  EXPECT_EQ(_fonte->remocoes, 1);
  EXPECT_EQ(valor(QStringLiteral("apertarParaFalar")), QVariant(true));  // off always succeeds
}

// No key source at all, and the real X11 source where no X display can be opened.
TEST(CanalSemTeclas, ApertarParaFalarRespondeFalso) {
  // The environment belongs to the whole process, so the old value is kept and put back for the
  // tests that follow.
  const QByteArray display = qgetenv("DISPLAY");
  qunsetenv("DISPLAY");
  for (bool x11 : {false, true}) {
    SCOPED_TRACE(x11 ? "X11 sem display" : "sem fonte");
    processador_mic::Processador p{[] { return std::unique_ptr<processador_mic::Denoiser>(); }};
    DependenciasCanal d;
    d.processador = &p;
    d.anexar = [] { return false; };
    if (x11) d.teclas = tecla_falar::criarFonteX11();
    else d.semTeclas = true;
    CanalAudio canal(nullptr, std::move(d));
    // Empty until the reply comes, which tells "no answer yet" from an answer of false.
    std::optional<QVariant> r;
    canal.atender(QStringLiteral("apertarParaFalar"), QVariantMap{{QStringLiteral("ligado"), true}},
                  engine::Resposta([&](engine::RespostaCanal v) { r = v.valor; }));
    ASSERT_TRUE(teste::ate([&] { return r.has_value(); }, 1000));
    EXPECT_EQ(*r, QVariant(false));
    EXPECT_FALSE(p.pttLigado());
  }
  if (!display.isEmpty()) qputenv("DISPLAY", display);
}

// Default devices: a private PulseAudio daemon with a null sink, then no server at all.
TEST(DispositivosPadrao, PulseAudioRealESemServidor) {
  if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
    ONDREL_SEM_FERRAMENTA("pulseaudio is not installed (scripts/setup installs it)");
  teste::PulsePrivado pulse;
  ASSERT_TRUE(pulse.iniciar(QStringLiteral("ondrel_teste_nulo")));
  QString saida;
  // The sink may not be there yet when the daemon has just started, so the lookup is repeated for
  // up to 10 seconds. A timeout shows up in the comparison after it.
  teste::ate([&] {
    saida = dispositivos_padrao::padrao(dispositivos_padrao::Direcao::Reproducao, 200);
    return !saida.isEmpty();
  }, 10000);
  EXPECT_EQ(saida, QStringLiteral("ondrel_teste_nulo"));
  // PulseAudio gives every sink a monitor source named after it; with no real microphone, that one
  // is the default capture device.
  EXPECT_EQ(dispositivos_padrao::padrao(dispositivos_padrao::Direcao::Captura), QStringLiteral("ondrel_teste_nulo.monitor"));

  // Two ways of having no server: one that has just stopped, then a socket that never existed. The
  // time limit covers both lookups, so neither may hang.
  pulse.parar();
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(dispositivos_padrao::padrao(dispositivos_padrao::Direcao::Captura), QString());
  qputenv("PULSE_SERVER", "unix:/nonexistent/ondrel/native");
  EXPECT_EQ(dispositivos_padrao::padrao(dispositivos_padrao::Direcao::Reproducao), QString());
  EXPECT_LT(t.elapsed(), 2500);
  qunsetenv("PULSE_SERVER");
}

#if ONDREL_COM_WEBRTC
TEST(CanalAudioWebRTC, AnexaAoGanchoDeCaptura) {
  engine::Motor motor(QStringList(), nullptr);
  // No processor and no attach function are given, so the channel has to use its own, which needs
  // the "webrtc" service.
  CanalAudio canal(&motor, DependenciasCanal{nullptr, {}, nullptr, true});
  // Starts as true so that the false answer can be seen to arrive.
  bool resposta = true;
  canal.atender(QStringLiteral("processadorMic"), {}, engine::Resposta([&](RespostaCanal r) { resposta = r.valor.toBool(); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(resposta) << "no WebRTC service registered";
  // A bare QObject is enough: here only the registered name counts.
  motor.plugins()->registrar(QStringLiteral("webrtc"), new QObject);
  canal.atender(QStringLiteral("processadorMic"), {}, engine::Resposta([&](RespostaCanal r) { resposta = r.valor.toBool(); }));
  ASSERT_TRUE(teste::ate([&] { return resposta; }));
  ASSERT_TRUE(webrtc::temGanchoCaptura());
  GstElement* e = webrtc::criarProcessadorCaptura();
  ASSERT_TRUE(e);
  EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(e)), "ondrelmicproc");
  // A new element has a floating reference; sinking it first makes the unref release it properly.
  gst_object_unref(gst_object_ref_sink(e));
  // The hook is global to the process, so it is cleared for the tests after this one.
  webrtc::definirGanchoCaptura({});
}
#endif
