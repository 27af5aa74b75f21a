// Under a real X server, through the site: A shares the screen with its sound, B receives it on
// the stream A announced and watches it in the theater; A changes to a window without sound on
// the same stream, then stops, and B's theater closes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QWidget>
#include <QWindow>

#include "plugins/webrtc/fonte_video.h"
#include "plugins/webrtc/rtc_rtp.h"
#include "tests/calls/sala_apoio.h"
#include "tests/support/pulse_privado.h"

using namespace teste;

namespace {

bool somPronto() {
  return ate([] {
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    return p.waitForFinished(2000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }, 10000);
}

webrtc::FonteVideo* telaVista(Sessao& b, const QString& de) {
  Par* p = b.sala->par(de);
  if (!p || !p->streamDaTela || p->streamDaTela->getVideoTracks().isEmpty()) return nullptr;
  return p->streamDaTela->getVideoTracks().first()->fonteVideo();
}

bool bMostra(Sessao& b, const QString& de, QSize tamanho) {
  return ate([&] { return telaVista(b, de) && telaVista(b, de)->tamanho() == tamanho; }, 10000);
}

TEST(SalaTela, TelaComSomChegaEmBETrocarDeFonteMantemOStream) {
  PulsePrivado som;
  ASSERT_TRUE(som.iniciar(QStringLiteral("tela")));
  ASSERT_TRUE(somPronto());
  SiteDeTeste& site = SiteDeTeste::i();
  const MundoRealtime mundo = MundoRealtime::criar(site);
  Sessao a(mundo.ana, QStringLiteral("ana"), QString());
  Sessao b(mundo.bia, QStringLiteral("bia"), QString());
  std::optional<EscolhaDeTela> escolha = EscolhaDeTela{true, QStringLiteral("tela:0")};
  int perguntas = 0;
  a.ctx.escolherTela = [&escolha, &perguntas]() -> QCoro::Task<std::optional<EscolhaDeTela>> {
    ++perguntas;
    const std::optional<EscolhaDeTela> copia = escolha;  // `co_return` of a name moves from it
    co_return copia;
  };
  a.criar(mundo.sala);
  esperar(a.sala->entrar());
  b.criar(mundo.sala);
  esperar(b.sala->entrar());
  const QString pa = a.ctx.peerId, pb = b.ctx.peerId;
  ASSERT_TRUE(ate([&] { return a.conectadoA(pb) && b.conectadoA(pa); }, 15000));

  esperar(a.sala->startShare());
  ASSERT_TRUE(a.sala->sharing());
  const QString telaId = a.sala->streamDaTela()->id();
  EXPECT_TRUE(telaId.startsWith(QLatin1String("tela-")));
  ASSERT_EQ(a.sala->streamDaTela()->getVideoTracks().size(), 1);
  ASSERT_EQ(a.sala->streamDaTela()->getAudioTracks().size(), 1);
  const QPointer<webrtc::MediaStreamTrack> somDaTela = a.sala->streamDaTela()->getAudioTracks().first();
  EXPECT_EQ(a.sala->activeSharerIds(), QStringList{QStringLiteral("self")});
  ASSERT_TRUE(ate([&] { return b.sala->par(pa)->sharing; }, 5000));
  EXPECT_EQ(b.sala->par(pa)->telaStreamId, telaId);
  EXPECT_EQ(b.sala->activeSharerIds(), QStringList{pa});
  // 1080 lines with the 720p preset: down-scaled by 1.5.
  EXPECT_TRUE(bMostra(b, pa, {1280, 720})) << (telaVista(b, pa) ? telaVista(b, pa)->tamanho().height() : -1);
  webrtc::RTCRtpSender* tela = a.sala->par(pb)->senders.value(QStringLiteral("screenVideo"));
  ASSERT_TRUE(tela);
  EXPECT_EQ(tela->getParameters().encodings[0].maxBitrate, 2500000);
  EXPECT_EQ(tela->getParameters().degradationPreference, QStringLiteral("maintain-resolution"));
  // The probe reads the height the encoder is fed; the engine's own scaler always obeys, so the
  // frame-rate cap never comes on.
  EXPECT_TRUE(ate([&] { return a.sala->alturaDaCaptura().has_value(); }, 8000));
  EXPECT_EQ(a.sala->alturaDaCaptura(), 720.0);

  // The preset follows the preference at once: 360p is a third of the screen's height.
  a.prefs->definir(QStringLiteral("qualidadeTela"), QStringLiteral("360p"));
  EXPECT_EQ(tela->getParameters().encodings[0].maxBitrate, 800000);
  EXPECT_EQ(tela->getParameters().encodings[0].scaleResolutionDownBy, 3.0);
  EXPECT_TRUE(bMostra(b, pa, {640, 360}));
  a.prefs->definir(QStringLiteral("fluidezTela"), true);
  EXPECT_EQ(tela->getParameters().degradationPreference, QStringLiteral("maintain-framerate"));
  a.prefs->definir(QStringLiteral("qualidadeTela"), QStringLiteral("720p"));

  b.sala->enterTheater(pa);
  EXPECT_EQ(b.sala->telaQueAssisto(), pa);
  EXPECT_EQ(b.sala->meuEstado().value(QStringLiteral("assistindo")).toString(), pa);

  // A window without sound: same stream and id, the screen's sound track is gone.
  QWidget janela;
  janela.setWindowTitle(QStringLiteral("janela compartilhada"));
  janela.resize(401, 300);
  janela.show();
  ASSERT_TRUE(ate([&] { return janela.windowHandle() && janela.windowHandle()->isExposed(); }, 5000));
  escolha = EscolhaDeTela{false, QStringLiteral("janela:%1").arg(janela.winId())};
  esperar(a.sala->changeShare());
  EXPECT_TRUE(a.sala->sharing());
  EXPECT_EQ(a.sala->streamDaTela()->id(), telaId);
  EXPECT_EQ(a.sala->streamDaTela()->getVideoTracks().size(), 1);
  EXPECT_TRUE(a.sala->streamDaTela()->getAudioTracks().isEmpty());
  ASSERT_TRUE(somDaTela);
  EXPECT_EQ(somDaTela->readyState(), QStringLiteral("ended"));
  EXPECT_EQ(a.sala->par(pb)->senders.value(QStringLiteral("screenAudio"))->track(), nullptr);
  EXPECT_TRUE(bMostra(b, pa, {400, 300}));
  EXPECT_EQ(b.sala->par(pa)->telaStreamId, telaId);

  // A cancelled picker and a source that cannot open change nothing, silently.
  escolha.reset();
  esperar(a.sala->changeShare());
  escolha = EscolhaDeTela{false, QStringLiteral("tela:9")};
  esperar(a.sala->changeShare());
  EXPECT_TRUE(a.sala->sharing());
  EXPECT_EQ(a.sala->streamDaTela()->getVideoTracks().size(), 1);
  EXPECT_TRUE(a.toasts.isEmpty());

  esperar(a.sala->alternarTela());
  EXPECT_FALSE(a.sala->sharing());
  EXPECT_TRUE(a.sala->streamDaTela()->getTracks().isEmpty());
  EXPECT_EQ(a.sala->alturaDaCaptura(), std::nullopt);
  ASSERT_TRUE(ate([&] { return !b.sala->par(pa)->sharing; }, 5000));
  EXPECT_EQ(b.sala->layout(), QStringLiteral("grid"));
  EXPECT_EQ(b.sala->theaterId(), std::nullopt);
  EXPECT_TRUE(b.sala->meuEstado().value(QStringLiteral("assistindo")).isNull());

  // Starting on a source that cannot open: a toast and a log line.
  esperar(a.sala->startShare());
  EXPECT_FALSE(a.sala->sharing());
  ASSERT_EQ(a.toasts.size(), 1);
  EXPECT_EQ(a.toasts.first().titulo, QStringLiteral("Compartilhamento"));
  EXPECT_TRUE(a.toasts.first().erro);
  EXPECT_TRUE(a.registrou(QStringLiteral("Compartilhamento nao iniciou")));
  EXPECT_EQ(perguntas, 5);
}

}  // namespace
