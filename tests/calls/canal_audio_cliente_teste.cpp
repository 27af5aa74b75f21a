// The application's side of "ondrel/audio": with the host's real handler on an engine, with
// no handler at all, and with a handler answering the wrong types; the host's "ptt"; the
// processor's arguments; mapping chosen ids to listed devices; the shared device list.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>
#include <coroutine>
#include <stdexcept>
#include <vector>

#include "app/calls/canal_audio_cliente.h"
#include "host/canal_audio.h"
#include "tests/support/qcoro_teste.h"

namespace {

using webrtc::MediaDeviceInfo;

// instalar merely records the call and reports success. tecla plays a press or a release, and
// updates the state that apertada returns before it calls aoMudar, so a listener that polls from
// inside the callback reads the new value.
struct FonteFalsa : tecla_falar::FonteTeclas {
  int instalacoes = 0, codigo = 0;
  bool fisica = false;
  bool instalar(int c) override {
    ++instalacoes;
    codigo = c;
    return true;
  }
  void remover() override {}
  bool apertada() override { return fisica; }
  void tecla(bool a) {
    fisica = a;
    // Guarded because a key can be played before anybody has set aoMudar.
    if (aoMudar) aoMudar(a);
  }
};

// Handling one event may post another, so several passes are made. It does not wait for time to
// pass, so it suits messages that are already queued or posted while handling them.
void girar() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The map is captured by copy, so the function can outlive the caller's argument. A key that is
// not in the map gives a null QJsonValue, which lets a test list just the preferences it cares
// about.
std::function<QJsonValue(QString)> prefsDe(QHash<QString, QJsonValue> valores) {
  return [valores](QString chave) { return valores.value(chave); };
}

// The host as it runs: its handler on the engine's messenger, a fake key source and no capture engine.
class ComHost : public ::testing::Test {
 protected:
  // The state directory is redirected before the host is built, so that code reading
  // XDG_STATE_HOME lands in the temporary directory and not in the developer's own.
  void SetUp() override {
    qputenv("XDG_STATE_HOME", _dir.path().toUtf8());
    auto f = std::make_unique<FonteFalsa>();
    // Taken before f is moved into the dependencies; from then on the pointer is borrowed, and the
    // fixture must not delete it.
    _fonte = f.get();
    hospedeiro::DependenciasCanal d;
    d.processador = &_p;
    // Stands in for attaching to a capture engine and reports that it worked.
    d.anexar = [] { return true; };
    d.teclas = std::move(f);
    _host = std::make_unique<hospedeiro::CanalAudio>(&_motor, std::move(d));
    // The handler looks up _host at each message, so _host has to be built before the first one is
    // sent.
    _motor.mensageiro()->definirManipulador(QString::fromLatin1(hospedeiro::kCanalAudio),
                                            [this](const QString& m, const QVariant& a, engine::Resposta r) {
                                              _host->atender(m, a, r);
                                            });
  }
  // Each test owns its client as a local, so the client is gone before the fixture's engine is.
  // Without an argument the client sees every preference as null.
  std::unique_ptr<CanalAudioCliente> cliente(QHash<QString, QJsonValue> prefs = {}) {
    DependenciasCanalAudio d;
    d.mensageiro = _motor.mensageiro();
    d.pref = prefsDe(std::move(prefs));
    return std::make_unique<CanalAudioCliente>(std::move(d));
  }

  QTemporaryDir _dir;
  engine::Motor _motor{QStringList(), nullptr};
  // The factory returns a null denoiser: the settings can be checked without a noise model behind
  // them.
  processador_mic::Processador _p{[] { return std::unique_ptr<processador_mic::Denoiser>(); }};
  FonteFalsa* _fonte = nullptr;
  // Declared last so that it is destroyed first, while the engine and the processor it was given
  // pointers to still exist.
  std::unique_ptr<hospedeiro::CanalAudio> _host;
};

// Follows the preferences through the client, the channel and the host into the processor, then
// reads them back twice: through the stats answer and directly from _p.
TEST_F(ComHost, ProcessadorRecebeAsPreferencias) {
  auto c = cliente({{QStringLiteral("volumeMic"), 50},
                    {QStringLiteral("reducaoRuido"), QStringLiteral("forte")},
                    {QStringLiteral("sensibilidadeAuto"), false},
                    {QStringLiteral("sensibilidadeDb"), -50}});
  // Has to finish before the stats are requested, since this call is what delivers the settings
  // they report.
  EXPECT_TRUE(teste::esperar(c->processadorMic()));
  const QVariantMap s = teste::esperar(c->processadorMicStats());
  EXPECT_FALSE(s.contains(QStringLiteral("erro")));
  // volumeMic is a percentage: 50 / 100 = 0.5, which a double holds exactly, so plain equality
  // works.
  EXPECT_EQ(s.value(QStringLiteral("ganho")).toDouble(), 0.5);
  EXPECT_EQ(s.value(QStringLiteral("nivel")).toString(), QStringLiteral("forte"));
  EXPECT_TRUE(s.value(QStringLiteral("porta")).toBool());
  // The decibels become a linear amplitude: 10^(-50 / 20) = 10^-2.5, about 0.0031623. The
  // tolerance absorbs float rounding.
  EXPECT_NEAR(_p.ajustes().limiarVoz, 0.0031623f, 1e-6);
  // What the room's silent-microphone check reads.
  EXPECT_EQ(s.value(QStringLiteral("blocos")).typeId(), QMetaType::LongLong);
  EXPECT_EQ(s.value(QStringLiteral("rmsEntrada")).typeId(), QMetaType::Double);
  EXPECT_EQ(teste::esperar(c->sairDoDucking()), 1);  // the Linux host has nothing to undo
}

// Runs the whole path from the key source through the host to the client's signal, including the
// two ways of ending a hold without a key release: choosing another key and switching push-to-talk
// off.
TEST_F(ComHost, PttSegueATeclaEZeraAoRedefinir) {
  auto c = cliente();
  QList<bool> vistos;
  // Records each emission, so the comparison at the end also catches a repeated or missing signal
  // that the state checks would miss.
  QObject::connect(c.get(), &CanalAudioCliente::pttMudou, [&](bool s) { vistos.append(s); });
  teste::esperar(c->definirApertarParaFalar(true, QStringLiteral("KeyJ")));
  EXPECT_EQ(_fonte->instalacoes, 1);
  // The code name "KeyJ" reaches the source as the value of the letter, 'J' (74).
  EXPECT_EQ(_fonte->codigo, 'J');
  _fonte->tecla(true);
  // Lets the report from the host be dispatched to the client before the state is read.
  girar();
  EXPECT_TRUE(c->pttSegurando());
  // Switching while the key is down counts as released until the next report.
  teste::esperar(c->definirApertarParaFalar(true, QStringLiteral("KeyK")));
  EXPECT_FALSE(c->pttSegurando());
  // The client already counts the key as released, so this report adds no entry to vistos; the
  // press after it does.
  _fonte->tecla(false);
  _fonte->tecla(true);
  girar();
  EXPECT_TRUE(c->pttSegurando());
  // Switching off releases at once, with no key event involved.
  teste::esperar(c->definirApertarParaFalar(false, QString()));
  EXPECT_FALSE(c->pttSegurando());
  // In order: J pressed, the switch to K, K pressed, push-to-talk switched off.
  EXPECT_EQ(vistos, (QList<bool>{true, false, true, false}));
}

// No host at all, and an engine whose channel has no handler: every answer is neutral.
TEST(SemHost, RespostasNeutras) {
  engine::Motor motor{QStringList(), nullptr};
  // The first round leaves mensageiro unset; the second passes a messenger on which nothing was
  // registered. Both must give the same answers.
  for (bool comMensageiro : {false, true}) {
    SCOPED_TRACE(comMensageiro);
    DependenciasCanalAudio d;
    if (comMensageiro) d.mensageiro = motor.mensageiro();
    CanalAudioCliente c(std::move(d));
    EXPECT_EQ(teste::esperar(c.microfonePadrao()), QString());
    EXPECT_EQ(teste::esperar(c.saidaPadrao()), QString());
    EXPECT_EQ(teste::esperar(c.sairDoDucking()), 0);
    EXPECT_FALSE(teste::esperar(c.processadorMic()));
    const QVariantMap s = teste::esperar(c.processadorMicStats());
    // The stats report the failure in the map itself, as a single "erro" key with a non-empty
    // text, so a caller can tell it from an empty answer.
    EXPECT_EQ(s.keys(), QStringList{QStringLiteral("erro")});
    EXPECT_FALSE(s.value(QStringLiteral("erro")).toString().isEmpty());
    teste::esperar(c.definirApertarParaFalar(true, QStringLiteral("KeyK")));
    // Asking for push-to-talk without a host must not leave the microphone held open.
    EXPECT_FALSE(c.pttSegurando());
    // Empty ids leave the device to the engine's default.
    EXPECT_EQ(teste::esperar(c.microfoneEscolhido()), QString());
    const QVariantMap r{{QStringLiteral("echoCancellation"), true}};
    // With no device to name, the constraints come back exactly as given, with no device entry
    // added.
    EXPECT_EQ(teste::esperar(c.comMicrofone(r)), r);
  }
}

// A host that answers every method with one value (null: "nothing").
class HostQueResponde : public ::testing::Test {
 protected:
  // Calling it again replaces the previous answer, which lets a single client be tried against a
  // whole table. The value is captured by copy, so the handler does not depend on the caller's
  // variable.
  void responderCom(QVariant v) {
    _motor.mensageiro()->definirManipulador(QString::fromLatin1(kCanalAudioApp),
                                            [v](const QString&, const QVariant&, engine::Resposta r) { r.responder(v); });
  }
  // The client is built before any handler is registered; each test sets the answer afterwards
  // with responderCom.
  void SetUp() override {
    DependenciasCanalAudio d;
    d.mensageiro = _motor.mensageiro();
    _c = std::make_unique<CanalAudioCliente>(std::move(d));
  }
  engine::Motor _motor{QStringList(), nullptr};
  // Declared after _motor so that it is destroyed first, as it holds that engine's messenger.
  std::unique_ptr<CanalAudioCliente> _c;
};

// Asks all five methods for each answer and expects strict typing: an answer of the wrong type
// becomes the neutral value and is not converted. The same answer can therefore be good for one
// method and wrong for another.
TEST_F(HostQueResponde, TiposErradosDaoONeutro) {
  struct Caso {
    QVariant resposta;
    QString texto;
    // Zero stands for every answer that is not a usable count.
    int ducking;
    bool processador;
    const char* stats;  // "vazio", "erro" or "mapa"
  };
  // Compared whole further down, so the stats must pass the host's map on unchanged.
  const QVariantMap mapa{{QStringLiteral("blocos"), qlonglong(3)}};
  // Text comes through only from a string, and processador is true only for the boolean true, not
  // for 1 or "true". A count may be int or qlonglong, but must be non-negative and fit an int:
  // qlonglong(4) gives 4, while 1 << 40, -2, the real 2.0 and the text "3" give 0.
  const Caso casos[] = {
      {QVariant(), QString(), 0, false, "vazio"},
      {QStringLiteral("alsa_input.x"), QStringLiteral("alsa_input.x"), 0, false, "erro"},
      {QStringLiteral("true"), QStringLiteral("true"), 0, false, "erro"},
      {true, QString(), 0, true, "erro"},
      {1, QString(), 1, false, "erro"},
      {qlonglong(4), QString(), 4, false, "erro"},
      {qlonglong(1) << 40, QString(), 0, false, "erro"},
      {-2, QString(), 0, false, "erro"},
      {2.0, QString(), 0, false, "erro"},
      {QStringLiteral("3"), QStringLiteral("3"), 0, false, "erro"},
      {mapa, QString(), 0, false, "mapa"},
      {QVariantList{1, 2}, QString(), 0, false, "erro"},
  };
  for (const Caso& c : casos) {
    // The type name is part of the trace because several rows look alike as text, such as true and
    // "true".
    SCOPED_TRACE(testing::Message() << c.resposta.toString().toStdString() << " " << c.resposta.metaType().name());
    responderCom(c.resposta);
    EXPECT_EQ(teste::esperar(_c->microfonePadrao()), c.texto);
    EXPECT_EQ(teste::esperar(_c->saidaPadrao()), c.texto);
    EXPECT_EQ(teste::esperar(_c->sairDoDucking()), c.ducking);
    EXPECT_EQ(teste::esperar(_c->processadorMic()), c.processador);
    const QVariantMap s = teste::esperar(_c->processadorMicStats());
    // Wrapped in a QByteArray so that == compares the characters and not the pointers.
    const QByteArray stats(c.stats);
    // A null answer means the host had nothing to report, so it gives an empty map without "erro".
    if (stats == "vazio") {
      EXPECT_TRUE(s.isEmpty());
    } else if (stats == "mapa") {
      EXPECT_EQ(s, mapa);
    } else {
      EXPECT_EQ(s.keys(), QStringList{QStringLiteral("erro")});
    }
  }
}

// Here messages go the other way, addressed to the app side of the channel, where the client
// listens. Whatever is not exactly the boolean true must release the key, so a malformed message
// cannot keep the microphone open.
TEST_F(HostQueResponde, PttSoComVerdadeiroExato) {
  // Gives the client's own request below an answer.
  responderCom(true);
  teste::esperar(_c->definirApertarParaFalar(true, QStringLiteral("KeyK")));
  const QString canal = QString::fromLatin1(kCanalAudioApp);
  // Sends one message to the client and returns whether the key is still held afterwards. metodo
  // can be changed to check a name the client does not act on.
  const auto ptt = [&](QVariant arg, const char* metodo = "ptt") {
    // Held first, so each case shows whether it releases.
    teste::esperar(_motor.mensageiro()->invocar(canal, QStringLiteral("ptt"), true, engine::Lado::app));
    EXPECT_TRUE(_c->pttSegurando());
    const engine::RespostaCanal r =
        teste::esperar(_motor.mensageiro()->invocar(canal, QString::fromLatin1(metodo), arg, engine::Lado::app));
    // Even a wrong argument or an unknown method is acknowledged, with no value in the reply.
    EXPECT_TRUE(r.implementado);
    EXPECT_FALSE(r.valor.isValid());
    return _c->pttSegurando();
  };
  EXPECT_FALSE(ptt(false));
  EXPECT_FALSE(ptt(QStringLiteral("true")));
  // QVariant would convert 1, and the text "true" above, to true; the client has to look at the
  // type and not at the conversion.
  EXPECT_FALSE(ptt(1));
  EXPECT_FALSE(ptt(QVariant()));
  EXPECT_FALSE(ptt(QVariantList{true}));
  EXPECT_TRUE(ptt(false, "outro")) << "another method leaves the state alone";
}

TEST(ArgumentosProcessador, DasPreferencias) {
  const QVariantMap padrao = argumentosProcessadorMic(prefsDe({}));
  // Comparing the whole map also proves that sensibilidadeDb is left out while automatic
  // sensitivity has not been switched off.
  EXPECT_EQ(padrao, (QVariantMap{{QStringLiteral("ganho"), 1.0}, {QStringLiteral("nivel"), QStringLiteral("isolamento")}}));
  // 150 becomes a gain of 1.5, so volumes above 100 amplify and are not cut at 1.0. The decibel
  // value is sent along because sensibilidadeAuto is false.
  const QVariantMap manual = argumentosProcessadorMic(prefsDe({{QStringLiteral("volumeMic"), 150},
                                                               {QStringLiteral("reducaoRuido"), QStringLiteral("leve")},
                                                               {QStringLiteral("sensibilidadeAuto"), false},
                                                               {QStringLiteral("sensibilidadeDb"), -45}}));
  // The host takes reals only as reals.
  EXPECT_EQ(manual.value(QStringLiteral("ganho")).typeId(), QMetaType::Double);
  EXPECT_EQ(manual.value(QStringLiteral("ganho")).toDouble(), 1.5);
  EXPECT_EQ(manual.value(QStringLiteral("nivel")).toString(), QStringLiteral("leve"));
  // The preference was given as the integer -45, so this shows the conversion to a real.
  EXPECT_EQ(manual.value(QStringLiteral("sensibilidadeDb")).typeId(), QMetaType::Double);
  EXPECT_EQ(manual.value(QStringLiteral("sensibilidadeDb")).toDouble(), -45.0);
}

// The chosen id is looked up among devices of the requested kind, either as it stands or by the
// GUID inside it. When nothing fits, the id comes back unchanged and not empty, so the caller can
// still try it.
TEST(IdDaLista, Tabela) {
  const QString guid = QStringLiteral("{0a1b2c3d-0000-1111-2222-333344445555}");
  // The GUIDs are in upper case here and in lower case in the chosen ids, so a case-sensitive
  // search would miss them. Both endpoints share one GUID, so the kind has to be checked too.
  const QList<MediaDeviceInfo> lista = {
      {QStringLiteral("saida-") + guid.toUpper(), QStringLiteral("audiooutput"), {}, {}},
      {QStringLiteral("alsa_input.usb"), QStringLiteral("audioinput"), {}, {}},
      {QStringLiteral("entrada-") + guid.toUpper(), QStringLiteral("audioinput"), {}, {}},
  };
  struct Caso {
    QString escolhido, tipo, esperado;
  };
  // For example, "{0.0.1.00000000}." plus the GUID, asked for as audioinput, skips the output
  // entry and gives "entrada-" plus the GUID in the list's own upper case. In the row with two
  // GUIDs the first is listed but the last is not, so the id stays as it is.
  const Caso casos[] = {
      {QStringLiteral("alsa_input.usb"), QStringLiteral("audioinput"), QStringLiteral("alsa_input.usb")},
      // An endpoint id whose GUID is inside the engine's id, in another case; the output of
      // the same endpoint comes first in the list but is of the wrong kind.
      {QStringLiteral("{0.0.1.00000000}.") + guid, QStringLiteral("audioinput"), QStringLiteral("entrada-") + guid.toUpper()},
      {QStringLiteral("{0.0.0.00000000}.") + guid, QStringLiteral("audiooutput"), QStringLiteral("saida-") + guid.toUpper()},
      // The last GUID counts.
      {guid + QStringLiteral("{ffffffff-0000-1111-2222-333344445555}"), QStringLiteral("audioinput"),
       guid + QStringLiteral("{ffffffff-0000-1111-2222-333344445555}")},
      {QStringLiteral("alsa_input.usb"), QStringLiteral("audiooutput"), QStringLiteral("alsa_input.usb")},
      {QStringLiteral("desconhecido"), QStringLiteral("audiooutput"), QStringLiteral("desconhecido")},
      {QString(), QStringLiteral("audioinput"), QString()},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.escolhido.toStdString());
    EXPECT_EQ(idDaLista(c.escolhido, c.tipo, lista), c.esperado);
  }
}

// A device enumeration that finishes when the test says so.
struct Enumeracoes {
  // Awaiting it always suspends: the handle is parked in pendentes, and the coroutine goes on when
  // concluir resumes it.
  struct Espera {
    Enumeracoes* e;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { e->pendentes.push_back(h); }
    void await_resume() const {}
  };
  // Counts requests when they start, so failed and unfinished ones are included.
  int pedidas = 0;
  // imediata skips the suspension, for tests that do not control the timing.
  bool falhar = false, imediata = false;
  QList<MediaDeviceInfo> lista;
  // Borrowed handles, each to be resumed once; a request that is never resumed leaves its callers
  // waiting.
  std::vector<std::coroutine_handle<>> pendentes;
  std::function<void()> aoMudar;

  // The list is emptied before anything is resumed, because a resumed caller may start a new
  // enumeration, and adding to the vector during the loop would invalidate it. Such new requests
  // wait for the next call.
  void concluir() {
    auto todos = std::exchange(pendentes, {});
    for (auto h : todos) h.resume();
  }
  // A static function with the object as a parameter, so the coroutine frame keeps the pointer
  // itself. The object must outlive the requests it has started.
  static QCoro::Task<QList<MediaDeviceInfo>> enumerar(Enumeracoes* e) {
    ++e->pedidas;
    if (!e->imediata) {
      Espera espera{e};
      co_await espera;
    }
    // falhar and lista are read after the wait, so their values at the time of concluir decide the
    // outcome, not those at the time of the request.
    if (e->falhar) throw std::runtime_error("sem monitor");
    const QList<MediaDeviceInfo> copia = e->lista;
    co_return copia;
  }
  // Both functions capture this, so the object must be declared before the client that uses them.
  // The client's change callback is kept in aoMudar, where a test can call it to simulate a device
  // being plugged in or removed.
  DependenciasCanalAudio dependencias() {
    DependenciasCanalAudio d;
    d.enumerar = [this] { return enumerar(this); };
    d.seguirMudancas = [this](QObject*, std::function<void()> f) { aoMudar = std::move(f); };
    return d;
  }
};

// Turns the outcome into plain variables, so several requests can be in flight and be checked one
// by one. On failure saida is left untouched. The pointers must stay valid until the task ends.
QCoro::Task<> pedir(CanalAudioCliente* c, QList<MediaDeviceInfo>* saida, bool* falhou) {
  try {
    *saida = co_await c->aparelhosDeMidia();
  } catch (const std::exception&) {
    *falhou = true;
  }
}

// Walks one client through sharing, caching and two changes, using the number of enumerations as
// evidence of where each list came from.
TEST(AparelhosDeMidia, UmPedidoPorVezEMudancasRenovam) {
  Enumeracoes e;
  e.lista = {{QStringLiteral("a"), QStringLiteral("audioinput"), {}, {}}};
  CanalAudioCliente c(e.dependencias());
  QList<MediaDeviceInfo> um, dois, tres;
  bool f1 = false, f2 = false, f3 = false;
  // The task starts running at once and stops inside the enumeration, so the second call finds a
  // request already under way.
  auto t1 = pedir(&c, &um, &f1);
  auto t2 = pedir(&c, &dois, &f2);
  EXPECT_EQ(e.pedidas, 1) << "concurrent callers share one request";
  e.concluir();
  teste::esperar(std::move(t1));
  teste::esperar(std::move(t2));
  EXPECT_EQ(um, e.lista);
  EXPECT_EQ(dois, e.lista);
  // Completes without another concluir, which is possible only if the stored list is used.
  EXPECT_EQ(teste::esperar(c.aparelhosDeMidia()), e.lista);
  EXPECT_EQ(e.pedidas, 1) << "cached";

  // A change while a request runs: its callers get its answer, the next caller a fresh one.
  e.lista.append({QStringLiteral("b"), QStringLiteral("audiooutput"), {}, {}});
  ASSERT_TRUE(e.aoMudar);
  // Drops the stored list, so the request below starts enumeration number 2.
  e.aoMudar();
  auto t3 = pedir(&c, &tres, &f3);
  e.aoMudar();
  // Counts changes and not requests: two calls of aoMudar so far.
  EXPECT_EQ(c.versaoDosAparelhos(), 2);
  e.concluir();
  teste::esperar(std::move(t3));
  EXPECT_EQ(tres, e.lista);
  auto t4 = pedir(&c, &tres, &f3);
  // One for the first pair, one for t3 and one for t4.
  EXPECT_EQ(e.pedidas, 3) << "the second change dropped the list being fetched";
  e.concluir();
  teste::esperar(std::move(t4));
  EXPECT_FALSE(f1 || f2 || f3);
}

// Two callers share a request that fails and both must get the exception. A later call has to try
// again instead of being given the old failure.
TEST(AparelhosDeMidia, FalhaChegaAoChamadorENaoFicaGuardada) {
  Enumeracoes e;
  e.falhar = true;
  CanalAudioCliente c(e.dependencias());
  QList<MediaDeviceInfo> um, dois;
  bool f1 = false, f2 = false;
  auto t1 = pedir(&c, &um, &f1);
  auto t2 = pedir(&c, &dois, &f2);
  e.concluir();
  teste::esperar(std::move(t1));
  teste::esperar(std::move(t2));
  EXPECT_TRUE(f1 && f2);
  e.falhar = false;
  e.lista = {{QStringLiteral("a"), QStringLiteral("audioinput"), {}, {}}};
  auto t3 = pedir(&c, &um, &f1);
  // One failed request shared by two callers, plus this new one.
  EXPECT_EQ(e.pedidas, 2);
  e.concluir();
  teste::esperar(std::move(t3));
  // um was not written by the failed attempt, so its content can come only from the retry.
  EXPECT_EQ(um, e.lista);
}

// The chosen devices mapped to listed ids; the output also when it is not listed.
TEST(FixarAparelhos, Tabela) {
  const QString guid = QStringLiteral("{0a1b2c3d-0000-1111-2222-333344445555}");
  // gravou and tocou are the ids expected to reach the two callbacks; entrada and saida are the
  // results expected back for them.
  struct Caso {
    const char* nome;
    QString micId, saidaId, padraoDoHost;
    bool falharLista, tocarAceita;
    QString gravou, tocou;
    bool entrada, saida;
  };
  // In the first row no microphone is chosen, so the host's default is used and mapped to its
  // listed id. In the second the output id is delivered but refused, so saida is false. A failed
  // list does not stop the work: the host's id is used unmapped for both. With no id at all, both
  // results are false even though the callbacks would have accepted.
  const Caso casos[] = {
      {"padrao do host e saida fora da lista", {}, QStringLiteral("saida-sumida"), QStringLiteral("{0.0.1}.") + guid,
       false, true, QStringLiteral("entrada-") + guid, QStringLiteral("saida-sumida"), true, true},
      {"motor recusa a saida", QStringLiteral("alsa_input.usb"), QStringLiteral("saida-sumida"), {}, false, false,
       QStringLiteral("alsa_input.usb"), QStringLiteral("saida-sumida"), true, false},
      {"lista falhou: ids sem mapear", {}, {}, QStringLiteral("{0.0.1}.") + guid, true, true,
       QStringLiteral("{0.0.1}.") + guid, QStringLiteral("{0.0.1}.") + guid, true, true},
      {"nada escolhido, host sem resposta", {}, {}, {}, false, true, {}, {}, false, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    engine::Motor motor{QStringList(), nullptr};
    // Without a default no handler is registered, so the host gives no answer. With one, every
    // method gets the same value, which then serves as both the default microphone and the default
    // output.
    if (!c.padraoDoHost.isEmpty())
      motor.mensageiro()->definirManipulador(QString::fromLatin1(kCanalAudioApp),
                                             [v = c.padraoDoHost](const QString&, const QVariant&, engine::Resposta r) {
                                               r.responder(v);
                                             });
    Enumeracoes e;
    // Nothing calls concluir here, so a suspended enumeration would never finish.
    e.imediata = true;
    e.falhar = c.falharLista;
    // Inputs only, so no output id can be found in this list.
    e.lista = {{QStringLiteral("entrada-") + guid, QStringLiteral("audioinput"), {}, {}},
               {QStringLiteral("alsa_input.usb"), QStringLiteral("audioinput"), {}, {}}};
    DependenciasCanalAudio d = e.dependencias();
    d.mensageiro = motor.mensageiro();
    d.pref = prefsDe({{QStringLiteral("micId"), c.micId}, {QStringLiteral("saidaId"), c.saidaId}});
    CanalAudioCliente cliente(std::move(d));
    // Still empty afterwards when a callback was not given an id, which is what the last row
    // expects.
    QString gravou, tocou;
    const QVariantMap r = teste::esperar(cliente.fixarAparelhosPorIndice(
        [&](QString id) {
          gravou = id;
          return true;
        },
        [&](QString id) {
          tocou = id;
          return c.tocarAceita;
        }));
    EXPECT_EQ(gravou, c.gravou);
    EXPECT_EQ(tocou, c.tocou);
    EXPECT_EQ(r, (QVariantMap{{QStringLiteral("entrada"), c.entrada}, {QStringLiteral("saida"), c.saida}}));
  }
}

}  // namespace
