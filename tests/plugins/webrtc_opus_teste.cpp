// One microphone sent to two peers from one engine is encoded once: each connection has its
// payloader and SSRC, both peers hear it; a sender at another bit rate gets an encoding of its
// own, and the encodings go with the track.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include "tests/plugins/webrtc_apoio.h"
#include "tests/support/elementos_gst.h"

using namespace teste;

namespace {

int codificadores(webrtc::MotorMidia* m) { return contarDaFabrica(m->pipeline(), "opusenc"); }

qlonglong ssrcDe(webrtc::RTCRtpSender* s) {
  for (const QVariantMap& r : esperar(s->getStats()))
    if (r.value(QStringLiteral("type")) == QLatin1String("outbound-rtp")) return r.value(QStringLiteral("ssrc")).toLongLong();
  return -1;
}

TEST(OpusCompartilhado, UmCodificadorPorTrilhaEntreConexoes) {
  qputenv("ONDREL_APARELHOS_FALSOS", "1");
  Dupla ab;
  Lado a2;
  Lado c;
  a2.pc = ab.a.motor->createPeerConnection(configLoopback());
  c.motor.reset(esperar(webrtc::MotorMidia::criar(nullptr)));
  c.motor->setOutputDevice(QStringLiteral("ondrel.nulo"));
  c.pc = c.motor->createPeerConnection(configLoopback());
  QObject::connect(c.pc, &webrtc::RTCPeerConnection::track, c.pc, [&c](const webrtc::RTCTrackEvent& e) { c.trilhas << e; });
  ligarCandidatos(a2, c);
  ligarCandidatos(c, a2);

  webrtc::MotorMidia* motorA = ab.a.motor.get();
  const QVariantMap audio{{QStringLiteral("deviceId"), QStringLiteral("ondrel.tom.440")}, {QStringLiteral("echoCancellation"), false},
                          {QStringLiteral("noiseSuppression"), false}, {QStringLiteral("autoGainControl"), false}};
  webrtc::MediaStream* mic = esperar(motorA->getUserMedia({{QStringLiteral("audio"), audio}}));
  webrtc::MediaStreamTrack* t = mic->getAudioTracks().first();
  webrtc::RTCRtpSender* paraB = ab.a.pc->addTrack(t, {mic});
  webrtc::RTCRtpSender* paraC = a2.pc->addTrack(t, {mic});
  ab.b.pc->addTransceiver(QStringLiteral("audio"), {QStringLiteral("recvonly"), {}});
  c.pc->addTransceiver(QStringLiteral("audio"), {QStringLiteral("recvonly"), {}});
  Dupla::negociar(ab.a, ab.b);
  Dupla::negociar(a2, c);
  ASSERT_TRUE(ab.conectados());
  ASSERT_TRUE(ate([&] { return c.pc->connectionState() == QLatin1String("connected"); }, 10000));
  const auto ouvem = [&] {
    return ate([&] {
      return ab.b.trilhaRecebida() && c.trilhaRecebida() && ab.b.trilhaRecebida()->audioLevel() > 0.05 &&
             c.trilhaRecebida()->audioLevel() > 0.05;
    }, 10000);
  };
  ASSERT_TRUE(ouvem());
  EXPECT_EQ(codificadores(motorA), 1);
  EXPECT_NE(ssrcDe(paraB), ssrcDe(paraC));

  // Another bit rate is another encoding; back to the same one, one again.
  webrtc::RTCRtpSendParameters p = paraC->getParameters();
  p.encodings[0].maxBitrate = 16000;
  esperar(paraC->setParameters(p));
  EXPECT_EQ(codificadores(motorA), 2);
  EXPECT_TRUE(ouvem());
  p.encodings[0].maxBitrate.reset();
  esperar(paraC->setParameters(p));
  ASSERT_TRUE(ate([&] { return codificadores(motorA) == 1; }, 2000));
  EXPECT_TRUE(ouvem());

  // Nothing sent: no encoding left; the track again: one, and both hear it.
  esperar(paraB->replaceTrack(nullptr));
  esperar(paraC->replaceTrack(nullptr));
  ASSERT_TRUE(ate([&] { return codificadores(motorA) == 0; }, 2000));
  esperar(paraB->replaceTrack(t));
  esperar(paraC->replaceTrack(t));
  EXPECT_EQ(codificadores(motorA), 1);
  EXPECT_TRUE(ouvem());
  // The track stops: its encoding goes with it, the senders stay.
  t->stop();
  ASSERT_TRUE(ate([&] { return codificadores(motorA) == 0; }, 2000));
  EXPECT_EQ(paraB->track(), t);
  a2.pc->close();
  c.pc->close();
}

}  // namespace
