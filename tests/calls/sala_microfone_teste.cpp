// The room's microphone without a site: a real engine capturing the plug-in's test devices, a
// recording media seam and the fake clock. Voice activity, the mute and deafen table with its
// tones, push-to-talk, one capture for quick repeated starts, and the silent default
// microphone's search; the tones' rendering on the production seam.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "app/calls/atividade_voz.h"
#include "app/calls/microfone_mudo.h"
#include "app/calls/midia_da_sala_real.h"
#include "app/calls/sala.h"
#include "tests/calls/midia_de_teste.h"
#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/relogio_falso.h"

using namespace teste;
using webrtc::MediaDeviceInfo;

namespace {

// The rows form one continuous run, so each verdict depends on the ones before it. Changing a time
// or level in the middle can change every later expectation.
TEST(AtividadeDeVoz, LimiarESilencioExatos) {
  struct Passo {
    qint64 ms;
    double nivel;
    bool falando;
  };
  const QList<Passo> passos{
      {0, 0.0199, false},    // below the threshold: nothing starts
      {100, 0.02, true},     // exactly the threshold is speech
      {200, 0.0, true},      // silence begins
      {549, 0.0, true},      // 349 ms of it
      {550, 0.0, false},     // exactly 350 ms ends speech
      {650, 0.5, true},
      {750, 0.0, true},      // a new silence...
      {900, 0.03, true},     // ...cut short by speech
      {1100, 0.0, true},     // so the count starts again here
      {1449, 0.0, true},
      {1450, 0.0, false},
  };
  AtividadeDeVoz v;
  // One detector takes all the rows in order. Silence begun at 750 would have lasted 350 ms at
  // 1100, but the loud sample at 900 cancels it, so the silence counted is the one from 1100 and
  // speech ends at 1450. The printed time tells which row failed.
  for (const Passo& p : passos) EXPECT_EQ(v.amostrar(p.nivel, p.ms), p.falando) << p.ms;
  v.amostrar(1.0, 2000);
  // The reset has to drop the hold as well as the flag: the loud sample at 2000 is only 100 ms
  // before the quiet one at 2100, well inside the 350 ms hold, so without the reset that last
  // sample would still count as speech.
  v.reiniciar();
  EXPECT_FALSE(v.falando());
  EXPECT_FALSE(v.amostrar(0.0, 2100));
}

TEST(AtividadeDeVoz, NivelDasEstatisticas) {
  // Each entry gets its own id, r0, r1 and so on, because entries sharing a key would replace one
  // another in the report.
  const auto rel = [](QList<QVariantMap> rs) {
    webrtc::RTCStatsReport r;
    int i = 0;
    for (const QVariantMap& m : rs) r.insert(QStringLiteral("r%1").arg(i++), m);
    return r;
  };
  // An invalid QVariant leaves "audioLevel" out altogether, while a null QString is still a valid
  // QVariant and so gives an entry whose level is there but is not a number. The cases below use
  // both.
  const auto de = [](const char* tipo, QVariant nivel) {
    QVariantMap m{{QStringLiteral("type"), QLatin1String(tipo)}};
    if (nivel.isValid()) m.insert(QStringLiteral("audioLevel"), nivel);
    return m;
  };
  // No level is different from level zero: an empty report, an entry of another type, text in
  // place of a number, a missing level and NaN must all give nullopt, not 0.0.
  EXPECT_EQ(nivelDasEstatisticas({}), std::nullopt);
  EXPECT_EQ(nivelDasEstatisticas(rel({de("outbound-rtp", 0.5)})), std::nullopt);
  EXPECT_EQ(nivelDasEstatisticas(rel({de("media-source", QStringLiteral("0.5")), de("track", QVariant())})), std::nullopt);
  EXPECT_EQ(nivelDasEstatisticas(rel({de("media-source", std::nan(""))})), std::nullopt);
  // Two usable levels, 0.1 and 0.3, give 0.3, and the unusable entry beside them does not spoil
  // the result.
  EXPECT_EQ(nivelDasEstatisticas(rel({de("track", 0.1), de("media-source", 0.3), de("media-source", QString())})), 0.3);
}

TEST(MicrofoneMudo, LeituraDasEstatisticasECandidatos) {
  using microfone_mudo::rmsDeEntrada;
  // A level counts only if "blocos" moved between two readings. From 10 to 160 the later
  // "rmsEntrada" is taken as it stands, so 0.0 is real silence, whereas an unmoved counter gives
  // no level at all.
  const QVariantMap antes{{QStringLiteral("blocos"), 10LL}, {QStringLiteral("rmsEntrada"), 0.0}};
  EXPECT_EQ(rmsDeEntrada(antes, {{QStringLiteral("blocos"), 160LL}, {QStringLiteral("rmsEntrada"), 0.0}}), 0.0);
  // The counter is a plain int here and a 64-bit one above; both have to be accepted, while the
  // same number as text is refused below.
  EXPECT_EQ(rmsDeEntrada(antes, {{QStringLiteral("blocos"), 160}, {QStringLiteral("rmsEntrada"), 0.25}}), 0.25);
  // The processor did not run, or the maps are not what they should be: no level.
  EXPECT_EQ(rmsDeEntrada(antes, antes), std::nullopt);
  EXPECT_EQ(rmsDeEntrada({}, {{QStringLiteral("blocos"), 160LL}, {QStringLiteral("rmsEntrada"), 0.0}}), std::nullopt);
  EXPECT_EQ(rmsDeEntrada(antes, {{QStringLiteral("blocos"), QStringLiteral("160")}, {QStringLiteral("rmsEntrada"), 0.0}}), std::nullopt);
  EXPECT_EQ(rmsDeEntrada(antes, {{QStringLiteral("blocos"), 160LL}, {QStringLiteral("rmsEntrada"), true}}), std::nullopt);
  EXPECT_EQ(rmsDeEntrada(antes, {{QStringLiteral("erro"), QStringLiteral("sem host")}}), std::nullopt);

  // Each entry that must drop out has its own reason: the "default" and "communications" aliases,
  // the device already in use, an empty id, a monitor of an output, and an output device. What is
  // left keeps the order of the list, which is the order of the trials.
  const QList<MediaDeviceInfo> lista{{QStringLiteral("default"), QStringLiteral("audioinput"), QStringLiteral("Padrão"), {}},
                                     {QStringLiteral("communications"), QStringLiteral("audioinput"), {}, {}},
                                     {QStringLiteral("mic.usado"), QStringLiteral("audioinput"), {}, {}},
                                     {QString(), QStringLiteral("audioinput"), {}, {}},
                                     {QStringLiteral("alsa_output.pci.analog-stereo.monitor"), QStringLiteral("audioinput"), {}, {}},
                                     {QStringLiteral("fone"), QStringLiteral("audiooutput"), {}, {}},
                                     {QStringLiteral("mic.usb"), QStringLiteral("audioinput"), QStringLiteral("USB"), {}},
                                     {QStringLiteral("mic.hdmi"), QStringLiteral("audioinput"), {}, {}}};
  QStringList ids;
  for (const MediaDeviceInfo& a : microfone_mudo::candidatos(lista, QStringLiteral("mic.usado"))) ids << a.deviceId;
  EXPECT_EQ(ids, (QStringList{QStringLiteral("mic.usb"), QStringLiteral("mic.hdmi")}));

  EXPECT_EQ(microfone_mudo::textoDaTroca(QStringLiteral("USB")),
            QStringLiteral("O microfone padrão não estava mandando som. Trocamos para \"USB\"."));
  EXPECT_EQ(microfone_mudo::textoDaTroca(QString()),
            QStringLiteral("O microfone padrão não estava mandando som. Trocamos para outro microfone."));
}

// The seam of these tests: opens the plug-in's test devices, counts captures, stands in for the
// host (its default microphone, push-to-talk key and processor statistics).
class MidiaDoMic : public MidiaDeTeste {
 public:
  // The silent device stands as the system default, so a test that chooses no microphone starts on
  // one that gives no sound.
  explicit MidiaDoMic(std::shared_ptr<PrefsEmMemoria> prefs) : MidiaDeTeste(QStringLiteral("ondrel.silencio")), prefs(std::move(prefs)) {}
  std::shared_ptr<PrefsEmMemoria> prefs;
  int aberturas = 0;
  // While set, this id wins over the stored choice; empty means no trial is under way.
  QString provisorio;
  QString aberto;  // the device of the last capture
  // Only this id gives a level. "ondrel.tom.220" is not in the list, so the room takes it for a
  // silent microphone whatever the plug-in plays on it.
  QStringList heard{QStringLiteral("ondrel.tom.440")};  // what the stand-in processor hears
  qlonglong blocos = 0;
  bool ptt = false;
  // The room's callbacks are kept here so that a test can fire them by hand, at the exact moment
  // it wants.
  std::function<void(bool)> aoPtt;
  std::function<void()> aoMudarAparelhos;

  // The order is the device on trial, then the stored "micId", then the system default. Stopping a
  // trial therefore only needs the provisional id cleared to bring the user's own choice back.
  QCoro::Task<QString> microfoneEscolhido() override {
    if (!provisorio.isEmpty()) co_return QString(provisorio);
    const QString escolhido = prefs->texto(QStringLiteral("micId"));
    co_return escolhido.isEmpty() ? aparelho : escolhido;
  }
  QCoro::Task<webrtc::MediaStream*> abrirMicrofone(webrtc::MotorMidia* motor) override {
    // Counted before the first suspension, so a second start shows up even while the first is
    // still opening, and an opening that fails counts too.
    ++aberturas;
    // The engine can be deleted while this coroutine is suspended. The guarded pointer turns that
    // into a null stream instead of a call on a dead object.
    QPointer<webrtc::MotorMidia> m(motor);
    const QString id = co_await microfoneEscolhido();
    if (!m) co_return nullptr;
    aberto = id;
    QVariantMap r = restricoes();
    // Only the device id is replaced; the other audio constraints of the base seam stay, which is
    // why the inner map is taken out, changed and put back.
    QVariantMap audio = r.value(QStringLiteral("audio")).toMap();
    audio.insert(QStringLiteral("deviceId"), id);
    r.insert(QStringLiteral("audio"), audio);
    co_return co_await m->getUserMedia(r);
  }
  void usarMicrofoneProvisorio(QString id) override { provisorio = std::move(id); }
  QCoro::Task<QVariantMap> estatisticasDoMicrofone() override {
    // Every reading moves the counter by 150, so two readings in a row always look like a running
    // processor and the level alone decides between sound and silence.
    blocos += 150;
    co_return QVariantMap{{QStringLiteral("blocos"), blocos}, {QStringLiteral("rmsEntrada"), heard.contains(aberto) ? 0.1 : 0.0}};
  }
  // This is the key's state as polled by the sampling. A test can set `ptt` directly to change it
  // without firing the callback.
  bool pttSegurando() const override { return ptt; }
  QMetaObject::Connection seguirPtt(QObject* contexto, std::function<void(bool)> f) override {
    (void)contexto;
    // Only the latest follower is kept, and the connection returned is empty, so disconnecting it
    // does not remove the callback.
    aoPtt = std::move(f);
    return {};
  }
  QMetaObject::Connection seguirAparelhos(QObject* contexto, std::function<void()> f) override {
    (void)contexto;
    aoMudarAparelhos = std::move(f);
    return {};
  }
  void apertar(bool s) {
    // The state changes before the callback runs, so a handler that asks `pttSegurando` already
    // sees the new value.
    ptt = s;
    if (aoPtt) aoPtt(s);
  }
};

// A free function rather than a coroutine lambda: parameters are copied into the coroutine's
// frame, while a lambda's captures stay in the lambda object and may be gone on resumption. Taking
// a pointer also lets a test fill the list after the room was built.
QCoro::Task<QList<MediaDeviceInfo>> copiaDe(const QList<MediaDeviceInfo>* lista) { co_return *lista; }

struct Aviso {
  QString titulo, texto;
  bool erro;
};

// Builds a room that never joins anything: the engine is handed to it directly, and time,
// preferences, devices, log and notices all come from the fixture. gtest makes a new fixture for
// each test, so preferences, counters and records start afresh.
class SalaMicrofone : public ::testing::Test {
 protected:
  // Set for the whole process, before any test of this suite creates its engine.
  static void SetUpTestSuite() { qputenv("ONDREL_APARELHOS_FALSOS", "1"); }
  void SetUp() override {
    midia = std::make_shared<MidiaDoMic>(prefs);
    ContextoSala ctx;
    ctx.peerId = QStringLiteral("eu");
    ctx.prefs = prefs;
    ctx.midia = midia;
    ctx.relogio = &relogio;
    ctx.aparelhos = [this] { return copiaDe(&lista); };
    ctx.registrar = [this](const QString& n, const QString& m, const QJsonObject& c) { registros << Registro{n, m, c}; };
    motor = esperar(webrtc::MotorMidia::criar(nullptr));
    // The engine plays to a null device, so these tests do not depend on a real output.
    motor->setOutputDevice(QStringLiteral("ondrel.nulo"));
    sala = std::make_unique<Sala>(ctx, QStringLiteral("s"), QJsonObject{{QStringLiteral("id"), QStringLiteral("conta-eu")}}, false,
                                  false, Sala::AoSair(), Sala::AoMudarFase(),
                                  [this](QString t, QString x, bool e) { avisos << Aviso{t, x, e}; });
    // From here the room owns the engine, so `motor` must not be used once the room is reset.
    SalaTeste::usarMotor(*sala, motor);
  }
  // The room deletes its engine.
  void TearDown() override { sala.reset(); }
  // Moves the fake clock `ms` forward in 100 ms steps, giving the engine real time between them.
  void passar(int ms) {
    // Time moves in whole steps, so a value that is not a multiple of 100 is rounded up: 250
    // advances 300. Small steps let each timer that falls due run, and the work it starts go on,
    // before the next one.
    for (int feito = 0; feito < ms; feito += 100) {
      relogio.avancar(100);
      // Opening a device takes real time that the fake clock does not cover. Four rounds with a 2
      // ms sleep give each step at least 8 ms for it.
      for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
      }
    }
  }
  // Looks at the track itself, not at the room's flags: a muted room still has a live capture,
  // while a closed one has no stream, no track or an ended track.
  bool capturaViva() const {
    webrtc::MediaStream* s = SalaTeste::streamDoMic(*sala);
    return s && !s->getAudioTracks().isEmpty() && s->getAudioTracks().first()->readyState() == QLatin1String("live");
  }
  QStringList mensagens() const {
    QStringList r;
    for (const Registro& x : registros) r << x.mensagem;
    return r;
  }

  RelogioFalso relogio;
  std::shared_ptr<PrefsEmMemoria> prefs = std::make_shared<PrefsEmMemoria>();
  std::shared_ptr<MidiaDoMic> midia;
  QList<MediaDeviceInfo> lista;
  QList<Registro> registros;
  QList<Aviso> avisos;
  webrtc::MotorMidia* motor = nullptr;
  std::unique_ptr<Sala> sala;
};

TEST_F(SalaMicrofone, TabelaDeMicrofoneMudoESurdo) {
  prefs->mapa.insert(QStringLiteral("micId"), QStringLiteral("ondrel.tom.440"));  // no search
  enum Acao { botaoMic, botaoSurdo };
  // One case is a state before, a list of button presses and the state after, with the exact tones
  // in order and whether the capture is still open at the end.
  struct Caso {
    const char* nome;
    bool micAntes, surdoAntes;
    QList<Acao> acoes;
    bool micDepois, surdoDepois;
    QList<QList<double>> tons;
    bool capturaAberta;
  };
  const QList<double> liga{880.0}, desliga{587.33};
  // Deafening turns the microphone off without a tone. The microphone button pressed while
  // deafened lifts the deafening and gives the microphone back only if it was on before: with it
  // on, the press ends in {liga}; with it off, in no tone and no capture.
  const QList<Caso> casos{
      {"mutar", true, false, {botaoMic}, false, false, {desliga}, true},
      {"mutar e desmutar", true, false, {botaoMic, botaoMic}, true, false, {desliga, liga}, true},
      {"ensurdecer cala o microfone", true, false, {botaoSurdo}, false, true, {}, true},
      {"tirar o surdo devolve o microfone", true, false, {botaoSurdo, botaoSurdo}, true, false, {}, true},
      {"o botao do microfone tira o surdo e devolve", true, false, {botaoSurdo, botaoMic}, true, false, {liga}, true},
      {"mudo antes do surdo: o botao so tira o surdo", false, false, {botaoSurdo, botaoMic}, false, false, {}, false},
      {"mudo antes do surdo: tirar o surdo nao liga", false, false, {botaoSurdo, botaoSurdo}, false, false, {}, false},
      {"mutado antes do surdo fica mutado", true, false, {botaoMic, botaoSurdo, botaoSurdo}, false, false, {desliga}, true},
      {"desmutar sem captura abre o microfone", false, false, {botaoMic}, true, false, {liga}, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // All cases share one room, so each first undoes the last. Deafening is lifted before the
    // stop, because lifting it can turn the microphone back on; the other way round, a case could
    // begin with the microphone open.
    if (sala->deafened()) esperar(sala->alternarSurdo());
    esperar(sala->stopMic());
    if (c.micAntes) esperar(sala->startMic());
    ASSERT_EQ(sala->micOn(), c.micAntes);
    // Tones and openings caused by the preparation must not count, so the tones are cleared and
    // the counter is read only now.
    midia->tons.clear();
    const int aberturas = midia->aberturas;
    for (Acao a : c.acoes) esperar(a == botaoMic ? sala->alternarMic() : sala->alternarSurdo());
    EXPECT_EQ(sala->micOn(), c.micDepois);
    EXPECT_EQ(sala->deafened(), c.surdoDepois);
    EXPECT_EQ(midia->tons, c.tons);
    // After a mute the track is still live although `micOn` is false. Only the cases that never
    // had the microphone on end without a capture.
    EXPECT_EQ(capturaViva(), c.capturaAberta);
    // Mute and deafen keep the capture: only a start from nothing opens one.
    EXPECT_EQ(midia->aberturas - aberturas, c.micAntes ? 0 : int(c.micDepois));
  }

  // Tones stay silent with "somChamada" off or no output volume.
  for (const auto& [chave, valor] : QList<QPair<QString, QJsonValue>>{{QStringLiteral("somChamada"), false}, {QStringLiteral("volumeSaida"), 0}}) {
    // The whole map is saved, not one value, so that a key absent before is absent again
    // afterwards. The two toggles also leave the microphone as it was, which the next round and
    // the microphone test below rely on.
    QJsonObject antes = prefs->mapa;
    prefs->mapa.insert(chave, valor);
    midia->tons.clear();
    esperar(sala->alternarMic());
    esperar(sala->alternarMic());
    EXPECT_TRUE(midia->tons.isEmpty()) << chave.toStdString();
    prefs->mapa = antes;
  }

  // The microphone test: the capture closes and comes back; a second pause or resume is ignored.
  ASSERT_TRUE(sala->micOn());
  // If the second pause noted the microphone as already off, the resume would not reopen it, and
  // the checks at the end would fail.
  esperar(sala->pausarParaTesteDeMic());
  esperar(sala->pausarParaTesteDeMic());
  EXPECT_FALSE(sala->micOn());
  EXPECT_FALSE(capturaViva());
  // Paused, the button opens nothing and sounds nothing.
  midia->tons.clear();
  const int aberturas = midia->aberturas;
  esperar(sala->alternarMic());
  EXPECT_FALSE(sala->micOn());
  EXPECT_EQ(midia->aberturas, aberturas);
  EXPECT_TRUE(midia->tons.isEmpty());
  esperar(sala->retomarAposTesteDeMic());
  esperar(sala->retomarAposTesteDeMic());
  EXPECT_TRUE(sala->micOn());
  EXPECT_TRUE(capturaViva());
}

TEST_F(SalaMicrofone, AperteParaFalarSoComOMicrofoneLigado) {
  prefs->mapa.insert(QStringLiteral("micId"), QStringLiteral("ondrel.tom.440"));
  prefs->mapa.insert(QStringLiteral("apertarParaFalar"), true);
  esperar(sala->startMic());
  ASSERT_TRUE(sala->micOn());
  // The version rises by one for each change of the speaking state, so a press and a release must
  // add exactly two; a repeated notification would add more.
  const int versao = sala->versaoDeFala.valor();
  midia->tons.clear();
  // The clock does not move here, so tone and speaking state come straight from the key's callback
  // and not from the sampling.
  midia->apertar(true);
  EXPECT_TRUE(sala->falando(QStringLiteral("self")));
  EXPECT_TRUE(sala->contaFalando(QStringLiteral("conta-eu")));
  midia->apertar(false);
  EXPECT_FALSE(sala->euFalando());
  EXPECT_EQ(midia->tons, (QList<QList<double>>{{880.0}, {587.33}}));
  EXPECT_EQ(sala->versaoDeFala.valor(), versao + 2);

  // The sampling follows the key as it is now.
  midia->ptt = true;
  passar(100);
  EXPECT_TRUE(sala->euFalando());
  midia->ptt = false;
  passar(100);
  EXPECT_FALSE(sala->euFalando());

  // Muted: the key gives neither tone nor speaking.
  esperar(sala->alternarMic());
  midia->tons.clear();
  midia->apertar(true);
  // Two samplings pass with the key held, so neither the callback nor the polling may mark a muted
  // user as speaking.
  passar(200);
  EXPECT_FALSE(sala->euFalando());
  EXPECT_TRUE(midia->tons.isEmpty());
  midia->apertar(false);

  // Switching push-to-talk off and on clears the flag.
  esperar(sala->alternarMic());
  midia->apertar(true);
  ASSERT_TRUE(sala->euFalando());
  prefs->mapa.insert(QStringLiteral("teclaFalar"), QStringLiteral("KeyL"));
  // The key is still held in the seam, yet the flag has to fall at once. No time passes before the
  // check, so the sampling has no part in it.
  esperar(sala->aoMudarPref(QStringLiteral("teclaFalar")));
  EXPECT_FALSE(sala->euFalando());
}

TEST_F(SalaMicrofone, DuasPartidasRapidasAbremUmaCaptura) {
  prefs->mapa.insert(QStringLiteral("micId"), QStringLiteral("ondrel.tom.440"));
  // Neither task is awaited yet: the second start comes in while the first is still opening, which
  // awaiting them one by one would never show.
  auto primeira = sala->startMic();
  auto segunda = sala->startMic();
  // A device change while it opens does not reopen it.
  SalaTeste::mudarAparelhos(*sala);
  esperar(std::move(segunda));
  esperar(std::move(primeira));
  ASSERT_TRUE(ate([&] { return sala->micOn(); }, 5000));
  EXPECT_EQ(midia->aberturas, 1);
  // A change of the system default while a microphone is chosen reopens nothing either.
  midia->aparelho = QStringLiteral("ondrel.tom.660");
  ASSERT_TRUE(midia->aoMudarAparelhos);
  midia->aoMudarAparelhos();
  // Gives a mistaken reopening time to happen, since a check right after the callback could pass
  // too early.
  passar(200);
  EXPECT_EQ(midia->aberturas, 1);
  // With no choice, a new default reopens on it.
  prefs->mapa.insert(QStringLiteral("micId"), QString());
  midia->aoMudarAparelhos();
  ASSERT_TRUE(ate([&] { return midia->aberturas == 2 && sala->micOn(); }, 5000));
  EXPECT_EQ(sala->microfoneEmUso(), QStringLiteral("ondrel.tom.660"));
  EXPECT_TRUE(capturaViva());

  // Deafened while it opens: the capture is closed, and undeafening opens it again.
  esperar(sala->stopMic());
  auto abrindo = sala->startMic();
  // The deafening is finished before the pending start is awaited, so the start has to notice on
  // completion that its microphone is no longer wanted and close it.
  esperar(sala->alternarSurdo());
  esperar(std::move(abrindo));
  EXPECT_FALSE(sala->micOn());
  EXPECT_FALSE(capturaViva());
  esperar(sala->alternarSurdo());
  EXPECT_TRUE(sala->micOn());
}

TEST_F(SalaMicrofone, MicrofonePadraoMudoTrocaPeloPrimeiroQueSeOuveESoEntaoGuarda) {
  lista = {{QStringLiteral("default"), QStringLiteral("audioinput"), QStringLiteral("Padrão"), {}},
           {QStringLiteral("ondrel.silencio"), QStringLiteral("audioinput"), QStringLiteral("Silêncio"), {}},
           {QStringLiteral("saida.monitor"), QStringLiteral("audioinput"), QStringLiteral("Monitor"), {}},
           {QStringLiteral("ondrel.tom.220"), QStringLiteral("audioinput"), QStringLiteral("Mudo também"), {}},
           {QStringLiteral("ondrel.tom.440"), QStringLiteral("audioinput"), QStringLiteral("Tom"), {}}};
  QList<QJsonValue> gravados;
  // Records every write to "micId", not just the final value, so a silent candidate stored for a
  // moment and then replaced would be caught.
  QObject::connect(prefs.get(), &PrefsDaSala::mudou, [&](const QString& k) {
    if (k == QLatin1String("micId")) gravados << prefs->valor(k);
  });
  esperar(sala->startMic());
  ASSERT_EQ(sala->microfoneEmUso(), QStringLiteral("ondrel.silencio"));
  // At 2.9 s the silent default is still the only device opened; the search must not begin this
  // early.
  passar(2900);
  EXPECT_EQ(midia->aberturas, 1);
  passar(12000);
  ASSERT_EQ(avisos.size(), 1);
  EXPECT_EQ(avisos[0].texto, QStringLiteral("O microfone padrão não estava mandando som. Trocamos para \"Tom\"."));
  EXPECT_FALSE(avisos[0].erro);
  // The silent candidate was tried but never stored; the one heard was, once.
  EXPECT_EQ(gravados, QList<QJsonValue>{QStringLiteral("ondrel.tom.440")});
  // Three openings: the silent default, the silent candidate and the one that was heard. A fourth
  // would mean that the winner was opened again after being stored.
  EXPECT_EQ(midia->aberturas, 3);
  EXPECT_EQ(midia->aberto, QStringLiteral("ondrel.tom.440"));
  EXPECT_TRUE(midia->provisorio.isEmpty());
  EXPECT_TRUE(sala->micOn());
  EXPECT_TRUE(mensagens().contains(QStringLiteral("Microfone padrao mudo, trocado")));
  // Chosen now: never replaced again.
  passar(15000);
  // Another 15 s is longer than the whole first search took, so a search starting over would have
  // shown.
  EXPECT_EQ(midia->aberturas, 3);
  EXPECT_EQ(avisos.size(), 1);
}

TEST_F(SalaMicrofone, MicrofonePadraoMudoSemOutroAvisaComErro) {
  // One device is in use and the other is a monitor, so no candidate is left: the user gets an
  // error notice, nothing more is opened and the preference stays unset.
  lista = {{QStringLiteral("ondrel.silencio"), QStringLiteral("audioinput"), QStringLiteral("Silêncio"), {}},
           {QStringLiteral("saida.monitor"), QStringLiteral("audioinput"), QStringLiteral("Monitor"), {}}};
  esperar(sala->startMic());
  passar(6000);
  ASSERT_EQ(avisos.size(), 1);
  EXPECT_EQ(avisos[0].texto, QStringLiteral("Seu microfone não está mandando som. Escolha outro na seta ao lado do microfone."));
  EXPECT_TRUE(avisos[0].erro);
  EXPECT_EQ(midia->aberturas, 1);
  EXPECT_EQ(prefs->texto(QStringLiteral("micId")), QString());
  const auto r = std::find_if(registros.cbegin(), registros.cend(),
                              [](const Registro& x) { return x.mensagem == QLatin1String("Microfone padrao mudo, sem alternativa"); });
  // Has to stop the test on failure, because the next line reads through the iterator.
  ASSERT_NE(r, registros.cend());
  EXPECT_EQ(r->contexto.value(QLatin1String("outros")).toInt(), 0);
}

TEST_F(SalaMicrofone, BuscaInterrompidaDevolveAEscolhaDoUsuario) {
  lista = {{QStringLiteral("ondrel.tom.220"), QStringLiteral("audioinput"), QStringLiteral("Mudo também"), {}},
           {QStringLiteral("ondrel.tom.440"), QStringLiteral("audioinput"), QStringLiteral("Tom"), {}}};
  esperar(sala->startMic());
  // Into the first candidate's trial, then the user mutes.
  passar(3000 + 1500 + 500);
  // Confirms that the trial is under way before it is interrupted; otherwise the rest could pass
  // without testing an interruption.
  ASSERT_EQ(midia->provisorio, QStringLiteral("ondrel.tom.220"));
  // The provisional id is set before its capture is opened, so the opening is waited for
  // separately, in real time.
  ASSERT_TRUE(ate([&] { return midia->aberturas == 2; }, 5000));
  esperar(sala->alternarMic());
  // Long enough for the search to have gone on to the second candidate, had the mute not ended it.
  passar(8000);
  EXPECT_TRUE(avisos.isEmpty());
  EXPECT_TRUE(midia->provisorio.isEmpty());
  EXPECT_EQ(prefs->texto(QStringLiteral("micId")), QString());
  // The provisional capture was closed: unmuting opens the user's (default) microphone.
  EXPECT_FALSE(capturaViva());
  esperar(sala->alternarMic());
  // The capture opened by unmuting is the default again, which shows that nothing of the trial was
  // kept.
  EXPECT_EQ(midia->aberto, QStringLiteral("ondrel.silencio"));

  // A chosen microphone is never searched away from, silent or not.
  prefs->mapa.insert(QStringLiteral("micId"), QStringLiteral("ondrel.tom.220"));
  esperar(sala->stopMic());
  // Stopped and started again so that the new choice is the one opened; the counter is read after
  // that, as the reopening itself is expected.
  esperar(sala->startMic());
  const int aberturas = midia->aberturas;
  // The same 12 s in which the earlier test finishes its search. The chosen device gives no level
  // here either, so only the fact that it was chosen keeps the search away.
  passar(12000);
  EXPECT_EQ(midia->aberturas, aberturas);
  EXPECT_TRUE(avisos.isEmpty());
}

TEST_F(SalaMicrofone, RepeteDuckingEFixacaoDepoisDeAbrir) {
  prefs->mapa.insert(QStringLiteral("micId"), QStringLiteral("ondrel.tom.440"));
  esperar(sala->startMic());
  passar(6000);
  // Gathered in log order, so the comparison checks the delays, their order and their number: one
  // repeat at 1000 and one at 3000, with nothing more in the 6 s that pass.
  QList<int> apos;
  for (const Registro& r : registros)
    if (r.mensagem == QLatin1String("Audio: aparelhos fixados por indice")) apos << r.contexto.value(QLatin1String("apos")).toInt();
  EXPECT_EQ(apos, (QList<int>{1000, 3000}));
}

TEST(TonsDaSalaReal, NotasEmSequenciaComOVolumeDeSaida) {
  auto prefs = std::make_shared<PrefsEmMemoria>();
  MidiaDaSalaReal m(nullptr, prefs, {});
  QList<QByteArray> tocados;
  // The player is replaced, so the rendered bytes can be compared without a sound device.
  m.definirTocador([&](QByteArray wav) { tocados << wav; });
  m.tocarTons({880.0, 587.33});
  prefs->mapa.insert(QStringLiteral("volumeSaida"), 200);
  m.tocarTons({880.0});
  prefs->mapa.insert(QStringLiteral("volumeSaida"), 0);
  m.tocarTons({880.0});
  ASSERT_EQ(tocados.size(), 2);
  // The second note starts at 0.11 s, where the first ends, so they play one after the other. The
  // level follows the output volume: 0.3 when none is set, 0.6 at 200, and at 0 the player is not
  // called at all, hence two recordings from three calls.
  EXPECT_EQ(tocados[0], sons::sintetizar({{880.0, 0.0, 0.11, false, 0.015}, {587.33, 0.11, 0.11, false, 0.015}}, 0.3));
  EXPECT_EQ(tocados[1], sons::sintetizar({{880.0, 0.0, 0.11, false, 0.015}}, 0.6));
}

}  // namespace
