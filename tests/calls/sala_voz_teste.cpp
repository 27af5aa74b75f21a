// Two engines through the site: A's speaking and microphone reach B, mute and deafen silence B's
// playback tap and give the sound back; push-to-talk from the host's real handler drives A's
// speaking only while A's microphone is on; a default microphone the host hears nothing from is
// replaced by one it hears, with the toast, and B hears the new one.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include "app/calls/canal_audio_cliente.h"
#include "app/calls/midia_da_sala_real.h"
#include "engine/motor.h"
#include "host/canal_audio.h"
#include "host/mic/processador.h"
#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"

using namespace teste;

namespace {

constexpr double kSilencio = 0.005;

struct FonteFalsa : tecla_falar::FonteTeclas {
  bool fisica = false;
  bool instalar(int) override { return true; }
  void remover() override {}
  bool apertada() override { return fisica; }
  void tecla(bool a) {
    fisica = a;
    if (aoMudar) aoMudar(a);
  }
};

class SalaVoz : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("ONDREL_APARELHOS_FALSOS", "1");
    mundo = new MundoRealtime(MundoRealtime::criar(SiteDeTeste::i()));
  }
  void entrarOsDois(Sessao& a, Sessao& b) {
    a.criar(mundo->sala);
    esperar(a.sala->entrar());
    b.criar(mundo->sala);
    esperar(b.sala->entrar());
    ASSERT_TRUE(ate([&] { return a.conectadoA(b.ctx.peerId) && b.conectadoA(a.ctx.peerId); }, 15000));
  }
  static webrtc::MediaStreamTrack* micDe(Sessao& s) {
    webrtc::MediaStream* m = SalaTeste::streamDoMic(*s.sala);
    return m && !m->getAudioTracks().isEmpty() ? m->getAudioTracks().first() : nullptr;
  }
  static MundoRealtime* mundo;
};
MundoRealtime* SalaVoz::mundo = nullptr;

TEST_F(SalaVoz, FalaMicrofoneMudoESurdoChegamAoOutro) {
  Sessao a(mundo->ana, QStringLiteral("ana"), QStringLiteral("ondrel.tom.440"));
  Sessao b(mundo->bia, QStringLiteral("bia"), QStringLiteral("ondrel.tom.660"));
  a.prefs->mapa.insert(QStringLiteral("micId"), QStringLiteral("ondrel.tom.440"));
  entrarOsDois(a, b);
  const QString idA = a.ctx.peerId;
  ASSERT_TRUE(ate([&] { return b.nivelDe(idA) > kComSom; }, 10000));

  // A's tone is speech: B learns it, and loses it once A's track goes quiet.
  ASSERT_TRUE(ate([&] { return b.sala->falando(idA); }, 5000));
  const int versao = b.sala->versaoDeFala.valor();
  EXPECT_TRUE(a.sala->falando(QStringLiteral("self")));
  EXPECT_TRUE(b.sala->contaFalando(mundo->ana.id));
  ASSERT_TRUE(micDe(a));
  micDe(a)->setEnabled(false);
  ASSERT_TRUE(ate([&] { return !b.sala->falando(idA); }, 5000));
  EXPECT_FALSE(a.sala->euFalando());
  EXPECT_GT(b.sala->versaoDeFala.valor(), versao);
  micDe(a)->setEnabled(true);
  ASSERT_TRUE(ate([&] { return b.sala->falando(idA); }, 5000));

  // A mutes: B sees the microphone off and no speech, and hears nothing from A.
  esperar(a.sala->alternarMic());
  ASSERT_TRUE(ate([&] { return !b.sala->par(idA)->micOn; }, 5000));
  EXPECT_FALSE(b.sala->falando(idA));
  EXPECT_TRUE(ate([&] { return b.nivelDe(idA) < kSilencio; }, 5000)) << b.nivelDe(idA);
  esperar(a.sala->alternarMic());
  ASSERT_TRUE(ate([&] { return b.sala->par(idA)->micOn && b.nivelDe(idA) > kComSom; }, 10000));

  // B deafens: A's stream is silent at B's tap, and B's own microphone went with it.
  esperar(b.sala->alternarSurdo());
  EXPECT_FALSE(b.sala->micOn());
  EXPECT_TRUE(ate([&] { return b.nivelDe(idA) < kSilencio; }, 5000)) << b.nivelDe(idA);
  ASSERT_TRUE(ate([&] { return a.sala->par(b.ctx.peerId)->deafened && !a.sala->par(b.ctx.peerId)->micOn; }, 5000));
  esperar(b.sala->alternarSurdo());
  EXPECT_TRUE(b.sala->micOn());
  EXPECT_TRUE(ate([&] { return b.nivelDe(idA) > kComSom && a.nivelDe(b.ctx.peerId) > kComSom; }, 10000));

  // Push-to-talk switched on while A speaks, the microphone goes quiet, push-to-talk off: the
  // silence that follows is not speech, not even for the detector's 350 ms.
  ASSERT_TRUE(ate([&] { return a.sala->euFalando(); }, 5000));
  a.prefs->definir(QStringLiteral("apertarParaFalar"), true);
  ASSERT_TRUE(ate([&] { return !b.sala->falando(idA); }, 5000));
  micDe(a)->setEnabled(false);
  ASSERT_TRUE(ate([&] { return b.nivelDe(idA) < kSilencio; }, 5000));
  a.prefs->definir(QStringLiteral("apertarParaFalar"), false);
  EXPECT_FALSE(ate([&] { return a.sala->euFalando() || b.sala->falando(idA); }, 800)) << "a false 'speaking' went out";
}

TEST_F(SalaVoz, AperteParaFalarDoHostSoComOMicrofoneLigado) {
  QTemporaryDir estado;
  qputenv("XDG_STATE_HOME", estado.path().toUtf8());
  engine::Motor motor{QStringList(), nullptr};
  processador_mic::Processador processador{[] { return std::unique_ptr<processador_mic::Denoiser>(); }};
  auto fonte = std::make_unique<FonteFalsa>();
  FonteFalsa* tecla = fonte.get();
  hospedeiro::DependenciasCanal d;
  d.processador = &processador;
  d.anexar = [] { return true; };
  d.teclas = std::move(fonte);
  hospedeiro::CanalAudio host(&motor, std::move(d));
  motor.mensageiro()->definirManipulador(QString::fromLatin1(hospedeiro::kCanalAudio),
                                         [&host](const QString& m, const QVariant& a, engine::Resposta r) { host.atender(m, a, r); });

  Sessao a(mundo->ana, QStringLiteral("ana"), QString());
  Sessao b(mundo->bia, QStringLiteral("bia"), QStringLiteral("ondrel.tom.660"));
  for (auto [k, v] : QList<QPair<QString, QJsonValue>>{{QStringLiteral("micId"), QStringLiteral("ondrel.tom.440")},
                                                       {QStringLiteral("saidaId"), QStringLiteral("ondrel.nulo")},
                                                       {QStringLiteral("apertarParaFalar"), true},
                                                       {QStringLiteral("teclaFalar"), QStringLiteral("KeyJ")}})
    a.prefs->mapa.insert(k, v);
  DependenciasCanalAudio dc;
  dc.mensageiro = motor.mensageiro();
  auto prefsA = a.prefs;
  dc.pref = [prefsA](QString chave) { return prefsA->valor(chave); };
  CanalAudioCliente canal(std::move(dc));
  auto real = std::make_shared<MidiaDaSalaReal>(&canal, a.prefs, a.ctx.registrar);
  QList<QByteArray> tons;
  real->definirTocador([&tons](QByteArray wav) { tons << wav; });
  a.ctx.midia = real;
  entrarOsDois(a, b);
  const QString idA = a.ctx.peerId;
  ASSERT_TRUE(ate([&] { return b.nivelDe(idA) > kComSom; }, 10000));
  // The tone is sent all the time; only the key makes A speak.
  QThread::msleep(600);
  QCoreApplication::processEvents();
  EXPECT_FALSE(b.sala->falando(idA));
  const int tonsAntes = int(tons.size());

  tecla->tecla(true);
  ASSERT_TRUE(ate([&] { return b.sala->falando(idA); }, 5000));
  tecla->tecla(false);
  ASSERT_TRUE(ate([&] { return !b.sala->falando(idA); }, 5000));
  EXPECT_EQ(tons.size(), tonsAntes + 2);  // "on" when pressed, "off" when released

  // Muted: pressing the key gives neither speech nor tone.
  esperar(a.sala->alternarMic());
  const int mutado = int(tons.size());
  tecla->tecla(true);
  QThread::msleep(400);
  QCoreApplication::processEvents();
  EXPECT_FALSE(a.sala->euFalando());
  EXPECT_FALSE(b.sala->falando(idA));
  EXPECT_EQ(tons.size(), mutado);
  tecla->tecla(false);
  esperar(a.sala->sair());
}

TEST_F(SalaVoz, MicrofonePadraoMudoETrocadoPeloQueOHostOuve) {
  engine::Motor motor{QStringList(), nullptr};
  Sessao a(mundo->ana, QStringLiteral("ana"), QString());
  Sessao b(mundo->bia, QStringLiteral("bia"), QStringLiteral("ondrel.tom.660"));
  // The host names a default that sends nothing; its processor hears only the 440 Hz device.
  qlonglong blocos = 0;
  motor.mensageiro()->definirManipulador(
      QString::fromLatin1(kCanalAudioApp), [&](const QString& m, const QVariant&, engine::Resposta r) {
        if (m == QLatin1String("microfonePadrao")) {
          r.responder(QStringLiteral("ondrel.silencio"));
        } else if (m == QLatin1String("processadorMicStats")) {
          blocos += 150;
          const bool ouve = a.sala && a.sala->microfoneEmUso() == QLatin1String("ondrel.tom.440");
          r.responder(QVariantMap{{QStringLiteral("blocos"), blocos}, {QStringLiteral("rmsEntrada"), ouve ? 0.08 : 0.0}});
        } else if (m == QLatin1String("sairDoDucking")) {
          r.responder(1);
        } else {
          r.responder(QVariant());
        }
      });
  DependenciasCanalAudio dc;
  dc.mensageiro = motor.mensageiro();
  auto prefsA = a.prefs;
  dc.pref = [prefsA](QString chave) { return prefsA->valor(chave); };
  dc.enumerar = []() -> QCoro::Task<QList<webrtc::MediaDeviceInfo>> {
    co_return QList<webrtc::MediaDeviceInfo>{
        {QStringLiteral("ondrel.silencio"), QStringLiteral("audioinput"), QStringLiteral("Silêncio de teste"), {}},
        {QStringLiteral("alsa_output.pci.monitor"), QStringLiteral("audioinput"), QStringLiteral("Monitor"), {}},
        {QStringLiteral("ondrel.tom.440"), QStringLiteral("audioinput"), QStringLiteral("Tom de teste (440 Hz)"), {}}};
  };
  dc.seguirMudancas = [](QObject*, std::function<void()>) {};
  CanalAudioCliente canal(std::move(dc));
  a.ctx.midia = std::make_shared<MidiaDaSalaReal>(&canal, a.prefs, a.ctx.registrar);
  a.ctx.aparelhos = [&canal]() { return canal.aparelhosDeMidia(); };
  a.prefs->mapa.insert(QStringLiteral("saidaId"), QStringLiteral("ondrel.nulo"));
  entrarOsDois(a, b);
  ASSERT_EQ(a.sala->microfoneEmUso(), QStringLiteral("ondrel.silencio"));
  ASSERT_TRUE(ate([&] { return a.prefs->texto(QStringLiteral("micId")) == QLatin1String("ondrel.tom.440"); }, 15000));
  EXPECT_TRUE(a.registrou(QStringLiteral("Microfone padrao mudo, trocado")));
  ASSERT_EQ(a.toasts.size(), 1);
  EXPECT_EQ(a.toasts[0].texto, QStringLiteral("O microfone padrão não estava mandando som. Trocamos para \"Tom de teste (440 Hz)\"."));
  EXPECT_FALSE(a.toasts[0].erro);
  EXPECT_TRUE(ate([&] { return b.nivelDe(a.ctx.peerId) > kComSom; }, 10000));
}

}  // namespace
