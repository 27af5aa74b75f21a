// What a video call's stats say about the frames: the freeze rule on timestamps, and two
// engines on loopback sending a fake camera, with the encoder's and the decoder's own counts.
#include <gtest/gtest.h>

#include <QThread>

#include "plugins/webrtc/contador_congelamentos.h"
#include "plugins/webrtc/fonte_video.h"
#include "tests/plugins/webrtc_apoio.h"

using namespace teste;
using webrtc::detalhe::ContadorCongelamentos;

namespace {

// `n` frames `ms` apart.
struct Trecho {
  double ms;
  int n;
};

struct Caso {
  const char* nome;
  QList<Trecho> trechos;
  quint64 congelamentos;
  double segundosCongelados;
  quint64 pausas = 0;
};

TEST(ContadorCongelamentos, ContaOsAtrasosQueAMediaRecenteNaoExplica) {
  const double q30 = 1000.0 / 30;
  const Caso casos[] = {
      {"steady 30 fps", {{q30, 300}}, 0, 0},
      {"one 400 ms gap at 30 fps", {{q30, 100}, {400, 1}, {q30, 100}}, 1, 0.4},
      {"two gaps", {{q30, 100}, {400, 1}, {q30, 100}, {300, 1}, {q30, 10}}, 2, 0.7},
      {"steady 2 fps", {{500, 40}}, 0, 0},
      {"2 fps, a frame 1.2 s late", {{500, 40}, {1200, 1}}, 0, 0},
      {"2 fps, a frame 1.5 s late", {{500, 40}, {1500, 1}}, 1, 1.5},
      // 25 fps: the bar is 40 + 150 ms.
      {"25 fps, 189 ms", {{40, 50}, {189, 1}, {40, 5}}, 0, 0},
      {"25 fps, 190 ms", {{40, 50}, {190, 1}, {40, 5}}, 1, 0.19},
      // 10 fps: the bar is 3 × 100 ms.
      {"10 fps, 290 ms", {{100, 50}, {290, 1}}, 0, 0},
      {"10 fps, 300 ms", {{100, 50}, {300, 1}}, 1, 0.3},
      {"a gap before the rate is known", {{q30, 3}, {400, 1}, {q30, 50}}, 0, 0},
      {"the rate slows down gradually", {{q30, 60}, {66, 30}, {133, 30}, {266, 30}}, 0, 0},
      {"a 6 s pause is no freeze", {{q30, 100}, {6000, 1}, {q30, 100}}, 0, 0, 1},
  };
  for (const Caso& c : casos) {
    ContadorCongelamentos f;
    double t = 0;
    f.quadro(0);
    for (const Trecho& x : c.trechos)
      for (int i = 0; i < x.n; ++i) {
        t += x.ms;
        f.quadro(qint64(t * 1e6));
      }
    EXPECT_EQ(f.freezeCount(), c.congelamentos) << c.nome;
    EXPECT_NEAR(f.totalFreezesDuration(), c.segundosCongelados, 1e-6) << c.nome;
    EXPECT_EQ(f.pauseCount(), c.pausas) << c.nome;
    EXPECT_NEAR(f.totalInterFrameDelay(), t / 1000, 1e-6) << c.nome;
  }
}

TEST(ContadorCongelamentos, SomaOsQuadradosDosAtrasos) {
  ContadorCongelamentos f;
  for (qint64 ms : {0, 100, 300, 600}) f.quadro(ms * 1'000'000);
  EXPECT_EQ(f.quadros(), 4u);
  EXPECT_NEAR(f.totalSquaredInterFrameDelay(), 0.01 + 0.04 + 0.09, 1e-9);
}

qlonglong n(const QVariantMap& m, const char* campo) { return m.value(QLatin1String(campo)).toLongLong(); }
double x(const QVariantMap& m, const char* campo) { return m.value(QLatin1String(campo)).toDouble(); }

void dormir(int ms) { ate([] { return false; }, ms); }

class WebrtcVideoEstatisticas : public ::testing::Test {
 protected:
  Dupla d;
  webrtc::RTCRtpSender* senderA = nullptr;
  webrtc::RTCRtpReceiver* receiverB = nullptr;

  // A sends its camera; `antes` may set codec preferences on A's transceiver before the offer.
  void chamar(std::function<void(webrtc::RTCRtpTransceiver*)> antes = {}) {
    webrtc::MediaStream* cam = camera(*d.a.motor, QStringLiteral("ondrel.camera.bola"));
    senderA = d.enviarVideo(cam, [&](webrtc::RTCRtpSender* s) {
      if (antes) antes(s->transceiver());
    });
    ASSERT_NE(senderA, nullptr);
    receiverB = d.b.trilhas.first().receiver;
  }
  QVariantMap saidaA() { return relatorio(esperar(senderA->getStats()), QStringLiteral("outbound-rtp")); }
  QVariantMap entradaB() { return relatorio(esperar(receiverB->getStats()), QStringLiteral("inbound-rtp")); }
  void ativar(bool ativo) {
    webrtc::RTCRtpSendParameters p = senderA->getParameters();
    p.encodings[0].active = ativo;
    esperar(senderA->setParameters(p));
  }
};

TEST_F(WebrtcVideoEstatisticas, OCodificadorEODecodificadorContamOsQuadrosQuePassamPorEles) {
  ASSERT_NO_FATAL_FAILURE(chamar());
  ASSERT_TRUE(ate([&] { return n(entradaB(), "framesDecoded") > 0; }, 10000));
  dormir(1500);
  const QVariantMap a1 = saidaA();
  const QVariantMap b1 = entradaB();
  dormir(2000);
  const QVariantMap b2 = entradaB();
  const QVariantMap a2 = saidaA();

  const qlonglong codificados = n(a2, "framesEncoded") - n(a1, "framesEncoded");
  EXPECT_GE(codificados, 10);
  EXPECT_GT(x(a2, "totalEncodeTime"), x(a1, "totalEncodeTime"));
  EXPECT_LT(x(a2, "totalEncodeTime"), n(a2, "framesEncoded") * 1.0);
  EXPECT_GE(x(a2, "framesPerSecond"), 8);
  EXPECT_LE(x(a2, "framesPerSecond"), 32);
  EXPECT_GE(n(a2, "keyFramesEncoded"), 1);
  EXPECT_EQ(a2.value(QStringLiteral("encoderImplementation")).toString(), QStringLiteral("vp8enc"));
  EXPECT_EQ(n(a2, "frameWidth"), 320);
  EXPECT_EQ(n(a2, "frameHeight"), 240);

  // What B decodes over the same time is what A encodes (frames in flight, and what a starved
  // receive queue drops, aside); A encoded before the connection took its output, so totals
  // differ by a constant.
  const qlonglong decodificados = n(b2, "framesDecoded") - n(b1, "framesDecoded");
  EXPECT_NEAR(decodificados, codificados, std::max(8.0, codificados * 0.3));
  EXPECT_LE(n(b2, "framesDecoded"), n(a2, "framesEncoded"));
  EXPECT_GE(n(b2, "framesReceived"), n(b2, "framesDecoded"));
  EXPECT_GT(x(b2, "totalDecodeTime"), x(b1, "totalDecodeTime"));
  EXPECT_LT(x(b2, "totalDecodeTime"), n(b2, "framesDecoded") * 1.0);
  EXPECT_GE(x(b2, "framesPerSecond"), 8);
  EXPECT_LE(x(b2, "framesPerSecond"), 32);
  EXPECT_GE(n(b2, "keyFramesDecoded"), 1);
  EXPECT_LE(n(b2, "keyFramesDecoded"), n(a2, "keyFramesEncoded"));
  EXPECT_EQ(b2.value(QStringLiteral("decoderImplementation")).toString(), QStringLiteral("vp8dec"));
  EXPECT_EQ(n(b2, "frameWidth"), 320);
  EXPECT_EQ(n(b2, "frameHeight"), 240);
  // A steady stream does not freeze for most of the 2 s; a loaded machine may stutter for a moment.
  EXPECT_LT(x(b2, "totalFreezesDuration") - x(b1, "totalFreezesDuration"), 1.0);
  EXPECT_GT(x(b2, "totalInterFrameDelay"), x(b1, "totalInterFrameDelay"));

  // A busy UI thread takes the latest frame only: B still decodes every frame, and those the UI
  // never took count as dropped.
  webrtc::FonteVideo* fonteB = d.b.trilhaRecebida()->fonteVideo();
  const quint64 mostrados = fonteB->quadrosEntregues();
  const QVariantMap b3 = entradaB();
  QThread::msleep(1000);
  const QVariantMap b4 = entradaB();
  const qlonglong mostradosDepois = qlonglong(fonteB->quadrosEntregues() - mostrados);
  EXPECT_GE(n(b4, "framesDecoded") - n(b3, "framesDecoded"), mostradosDepois + 10);
  EXPECT_GE(n(b4, "framesDropped") - n(b3, "framesDropped"), 10);
}

TEST_F(WebrtcVideoEstatisticas, UmSenderParadoPorUmSegundoEhUmCongelamentoEmB) {
  ASSERT_NO_FATAL_FAILURE(chamar());
  webrtc::FonteVideo* fonteB = d.b.trilhaRecebida()->fonteVideo();
  ASSERT_TRUE(ate([&] { return fonteB->quadrosEntregues() > 30; }, 10000));
  const QVariantMap b0 = entradaB();

  ativar(false);
  dormir(1300);
  // Nothing was encoded or decoded during the last second.
  const QVariantMap a = saidaA();
  EXPECT_LE(x(a, "framesPerSecond"), 2);
  EXPECT_LE(x(entradaB(), "framesPerSecond"), 2);
  dormir(200);
  EXPECT_EQ(n(saidaA(), "framesEncoded"), n(a, "framesEncoded"));

  ativar(true);
  const quint64 antes = fonteB->quadrosEntregues();
  ASSERT_TRUE(ate([&] { return fonteB->quadrosEntregues() > antes + 5; }, 10000));
  const QVariantMap b = entradaB();
  EXPECT_GE(n(b, "freezeCount"), n(b0, "freezeCount") + 1);
  EXPECT_GE(x(b, "totalFreezesDuration") - x(b0, "totalFreezesDuration"), 0.5);
  EXPECT_EQ(n(b, "pauseCount"), 0);
  EXPECT_GT(n(saidaA(), "framesEncoded"), n(a, "framesEncoded"));
}

// H.264 has a parser before the decoder and other elements on both sides; frames are still
// matched in and out.
TEST_F(WebrtcVideoEstatisticas, EmH264TambemSeMedeOTempoDeCadaQuadro) {
  webrtc::RTCRtpCodecCapability h264;
  for (const auto& c : webrtc::RTCRtpReceiver::getCapabilities(QStringLiteral("video")).codecs)
    if (c.mimeType == QLatin1String("video/H264")) h264 = c;
  if (h264.mimeType.isEmpty()) GTEST_SKIP() << "no H.264 encoder and decoder in this build";
  ASSERT_NO_FATAL_FAILURE(chamar([&](webrtc::RTCRtpTransceiver* t) { t->setCodecPreferences({h264}); }));
  ASSERT_TRUE(ate([&] { return n(entradaB(), "framesDecoded") > 20; }, 10000));
  const QVariantMap a = saidaA();
  const QVariantMap b = entradaB();
  EXPECT_TRUE(a.value(QStringLiteral("encoderImplementation")).toString().contains(QLatin1String("264")));
  EXPECT_GT(x(a, "totalEncodeTime"), 0);
  EXPECT_GE(n(a, "keyFramesEncoded"), 1);
  EXPECT_TRUE(b.value(QStringLiteral("decoderImplementation")).toString().contains(QLatin1String("h264")));
  EXPECT_GT(x(b, "totalDecodeTime"), 0);
  EXPECT_LT(x(b, "totalDecodeTime"), n(b, "framesDecoded") * 1.0);
  EXPECT_GE(n(b, "keyFramesDecoded"), 1);
  // Frames out matched to the wrong frames in would show as dropped.
  EXPECT_LT(n(b, "framesDropped"), n(b, "framesDecoded") / 2);
  EXPECT_EQ(n(b, "frameWidth"), 320);
}

}  // namespace
