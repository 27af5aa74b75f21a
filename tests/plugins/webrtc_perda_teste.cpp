// Two engines on a loopback that loses a fifth of its UDP packets (the program runs in a network
// namespace of its own): A's camera sender gives up what its degradationPreference allows.
#include <gtest/gtest.h>

#include "plugins/webrtc/fonte_video.h"
#include "tests/plugins/webrtc_apoio.h"

using namespace teste;

namespace {

QVariantMap saidaDeVideo(webrtc::RTCRtpSender* s) { return relatorio(esperar(s->getStats()), QStringLiteral("outbound-rtp")); }

struct Chamada {
  Dupla d;
  webrtc::RTCRtpSender* sender = nullptr;
  webrtc::FonteVideo* fonteB = nullptr;

  void iniciar(const QString& preferencia) {
    webrtc::MediaStream* cam = camera(*d.a.motor, QStringLiteral("ondrel.camera.bola"), 640, 480);
    sender = d.enviarVideo(
        cam,
        [&](webrtc::RTCRtpSender* s) {
          webrtc::RTCRtpSendParameters p = s->getParameters();
          p.degradationPreference = preferencia;
          p.encodings[0].maxBitrate = 600000;
          esperar(s->setParameters(p));
        },
        30000, 10000);
    ASSERT_NE(sender, nullptr);
    fonteB = d.b.trilhaRecebida()->fonteVideo();
  }
};

// Only the loss lowers the bit rate: waiting for that first keeps a processor limit (an encoder
// falling behind on a loaded machine degrades as well) from passing for the network's.
bool bitrateCaiu(Chamada& c) {
  return ate([&] { return saidaDeVideo(c.sender).value(QStringLiteral("targetBitrate")).toInt() < 600000; }, 60000);
}

TEST(WebrtcPerda, ManterQuadrosReduzOTamanhoEOBitrate) {
  Chamada c;
  ASSERT_NO_FATAL_FAILURE(c.iniciar(QStringLiteral("maintain-framerate")));
  ASSERT_TRUE(bitrateCaiu(c));
  // Every 2 s of loss one more step: B soon sees a third of the size or less.
  EXPECT_TRUE(ate([&] { return !c.fonteB->tamanho().isEmpty() && c.fonteB->tamanho().width() <= 320; }, 40000))
      << c.fonteB->tamanho().width() << "x" << c.fonteB->tamanho().height();
  const QVariantMap saida = saidaDeVideo(c.sender);
  // A processor limit, when there is one too, names the reason.
  const QString motivo = saida.value(QStringLiteral("qualityLimitationReason")).toString();
  EXPECT_TRUE(motivo == QLatin1String("bandwidth") || motivo == QLatin1String("cpu")) << motivo.toStdString();
  const QVariantMap duracoes = saida.value(QStringLiteral("qualityLimitationDurations")).toMap();
  EXPECT_GT(duracoes.value(QStringLiteral("bandwidth")).toDouble() + duracoes.value(QStringLiteral("cpu")).toDouble(), 0.0);
}

TEST(WebrtcPerda, ManterResolucaoBaixaOsQuadrosENaoOTamanho) {
  Chamada c;
  ASSERT_NO_FATAL_FAILURE(c.iniciar(QStringLiteral("maintain-resolution")));
  ASSERT_TRUE(bitrateCaiu(c));
  // Two steps take the 24 frames a second to half or less; what is sent keeps its size.
  EXPECT_TRUE(ate([&] { return saidaDeVideo(c.sender).value(QStringLiteral("framesPerSecond")).toDouble() <= 13; }, 40000))
      << saidaDeVideo(c.sender).value(QStringLiteral("framesPerSecond")).toDouble();
  EXPECT_EQ(saidaDeVideo(c.sender).value(QStringLiteral("frameWidth")).toInt(), 640);
  EXPECT_TRUE(c.fonteB->tamanho().isEmpty() || c.fonteB->tamanho() == QSize(640, 480))
      << c.fonteB->tamanho().width() << "x" << c.fonteB->tamanho().height();
}

}  // namespace
