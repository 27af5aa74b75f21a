// Two engines on loopback exchanging real audio.
#include <gtest/gtest.h>

#include "tests/plugins/webrtc_apoio.h"

using namespace teste;

namespace {

TEST(WebrtcChamada, TomDeAChegaAoPlaybackDeBComNivelEVolume) {
  Dupla d;
  webrtc::MediaStream* mic = microfone(*d.a.motor, QStringLiteral("ondrel.tom.440"));
  ASSERT_EQ(mic->getAudioTracks().size(), 1);
  d.a.pc->addTrack(mic->getAudioTracks().first(), {mic});
  d.b.pc->addTransceiver(QStringLiteral("audio"), {QStringLiteral("recvonly"), {}});
  Dupla::negociar(d.a, d.b);
  ASSERT_TRUE(d.conectados());
  ASSERT_TRUE(ate([&] { return !d.b.trilhas.isEmpty(); }, 5000));
  const webrtc::RTCTrackEvent e = d.b.trilhas.first();
  ASSERT_EQ(e.streams.size(), 1);
  EXPECT_EQ(e.streams.first()->id(), mic->id());
  // A sine of amplitude 0.5 has an RMS of about 0.35.
  EXPECT_TRUE(ate([&] { return e.track->audioLevel() > 0.2; }, 5000)) << e.track->audioLevel();
  e.track->setVolume(0.0);
  EXPECT_TRUE(ate([&] { return e.track->audioLevel() < 0.01; }, 3000)) << e.track->audioLevel();
}

}  // namespace
