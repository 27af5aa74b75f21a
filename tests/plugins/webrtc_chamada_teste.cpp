// Two engines on loopback exchanging real audio: what B plays is what A sends.
#include <gtest/gtest.h>

#include "plugins/webrtc/erro_webrtc.h"
#include "tests/plugins/webrtc_apoio.h"

using namespace teste;

namespace {

// A sine of amplitude 0.5 has an RMS of about 0.35; silence is 0.
constexpr double comSom = 0.2;
constexpr double semSom = 0.01;

class WebrtcChamada : public ::testing::Test {
 protected:
  Dupla d;
  webrtc::MediaStream* micA = nullptr;
  webrtc::RTCRtpSender* senderA = nullptr;

  void chamar(const QString& aparelho = QStringLiteral("ondrel.tom.440")) {
    micA = microfone(*d.a.motor, aparelho);
    senderA = d.a.pc->addTrack(micA->getAudioTracks().first(), {micA});
    d.b.pc->addTransceiver(QStringLiteral("audio"), {QStringLiteral("recvonly"), {}});
    Dupla::negociar(d.a, d.b);
    ASSERT_TRUE(d.conectados());
    ASSERT_TRUE(ate([&] { return !d.b.trilhas.isEmpty(); }, 5000));
  }
  double nivelEmB(int i = 0) const { return d.b.trilhaRecebida(i)->audioLevel(); }
  bool bOuve(int i = 0) { return ate([&] { return nivelEmB(i) > comSom; }, 5000); }
  bool bNaoOuve(int i = 0) { return ate([&] { return nivelEmB(i) < semSom; }, 5000); }
};

TEST_F(WebrtcChamada, TomDeAChegaComOStreamEOVolumeDaTrilhaSilencia) {
  chamar();
  const webrtc::RTCTrackEvent e = d.b.trilhas.first();
  ASSERT_EQ(e.streams.size(), 1);
  EXPECT_EQ(e.streams.first()->id(), micA->id());
  EXPECT_EQ(e.transceiver->mid(), QStringLiteral("audio0"));
  EXPECT_TRUE(bOuve()) << nivelEmB();
  e.track->setVolume(0.0);
  EXPECT_TRUE(bNaoOuve()) << nivelEmB();
  e.track->setVolume(1.0);
  EXPECT_TRUE(bOuve());
  // A disabled local track sends silence.
  micA->getAudioTracks().first()->setEnabled(false);
  EXPECT_TRUE(bNaoOuve());
}

TEST_F(WebrtcChamada, ReplaceTrackTrocaOQueBOuveSemRenegociar) {
  chamar(QStringLiteral("ondrel.silencio"));
  EXPECT_TRUE(bNaoOuve());
  const int negociacoes = d.a.negociacoes;
  const QString sdp = d.a.pc->localDescription().sdp;
  webrtc::MediaStream* tom = microfone(*d.a.motor, QStringLiteral("ondrel.tom.660"));
  teste::esperar(senderA->replaceTrack(tom->getAudioTracks().first()));
  EXPECT_EQ(senderA->track(), tom->getAudioTracks().first());
  EXPECT_TRUE(bOuve()) << nivelEmB();
  teste::esperar(senderA->replaceTrack(nullptr));
  EXPECT_TRUE(bNaoOuve()) << nivelEmB();
  teste::esperar(senderA->replaceTrack(tom->getAudioTracks().first()));
  EXPECT_TRUE(bOuve());
  // Stopping the fed track leaves the sender unfed but in place.
  tom->getAudioTracks().first()->stop();
  EXPECT_TRUE(bNaoOuve());
  QCoreApplication::processEvents();
  EXPECT_EQ(d.a.negociacoes, negociacoes);
  EXPECT_EQ(d.a.pc->signalingState(), QStringLiteral("stable"));
  EXPECT_EQ(d.a.pc->localDescription().sdp, sdp);
}

TEST_F(WebrtcChamada, SegundaTrilhaRenegociaEChegaComSeuStream) {
  chamar();
  const int antes = d.a.negociacoes;
  auto* tela = new webrtc::MediaStream(QStringLiteral("tela-1234"), d.a.motor.get());
  webrtc::MediaStream* outro = microfone(*d.a.motor, QStringLiteral("ondrel.tom.880"));
  d.a.pc->addTrack(outro->getAudioTracks().first(), {tela});
  ASSERT_TRUE(ate([&] { return d.a.negociacoes > antes; }, 2000));
  Dupla::negociar(d.a, d.b);
  ASSERT_TRUE(ate([&] { return d.b.trilhas.size() == 2; }, 5000));
  ASSERT_EQ(d.b.trilhas[1].streams.size(), 1);
  EXPECT_EQ(d.b.trilhas[1].streams.first()->id(), QStringLiteral("tela-1234"));
  EXPECT_TRUE(bOuve(1));
  EXPECT_TRUE(bOuve(0));
}

TEST_F(WebrtcChamada, ParadaDoTransceiverEncerraATrilhaSemDerrubarAsOutras) {
  chamar();
  webrtc::MediaStream* outro = microfone(*d.a.motor, QStringLiteral("ondrel.tom.880"));
  d.a.pc->addTrack(outro->getAudioTracks().first(), {outro});
  Dupla::negociar(d.a, d.b);
  ASSERT_TRUE(ate([&] { return d.b.trilhas.size() == 2; }, 5000));
  ASSERT_TRUE(bOuve(1));
  webrtc::RTCRtpTransceiver* t = d.b.trilhas[1].transceiver;
  t->stop();
  EXPECT_TRUE(t->stopped());
  EXPECT_EQ(t->currentDirection(), QStringLiteral("stopped"));
  EXPECT_EQ(d.b.trilhaRecebida(1)->readyState(), QStringLiteral("ended"));
  EXPECT_THROW(t->setDirection(QStringLiteral("sendrecv")), webrtc::ErroWebrtc);
  EXPECT_TRUE(bOuve(0)) << "the other track of the bundle must keep playing";
  // On the sending side: the stopped sender sends nothing more.
  webrtc::RTCRtpTransceiver* doA = senderA->transceiver();
  doA->stop();
  EXPECT_TRUE(bNaoOuve(0));
  EXPECT_EQ(erroDe(senderA->replaceTrack(micA->getAudioTracks().first())), webrtc::erros::estadoInvalido);
}

TEST_F(WebrtcChamada, ParametrosDoSenderActiveEMaxBitrate) {
  chamar();
  webrtc::RTCRtpSendParameters p = senderA->getParameters();
  ASSERT_EQ(p.encodings.size(), 1);
  EXPECT_TRUE(p.encodings[0].active);
  p.encodings[0].active = false;
  p.encodings[0].maxBitrate = 16000;
  teste::esperar(senderA->setParameters(p));
  EXPECT_TRUE(bNaoOuve());
  const auto stats = teste::esperar(senderA->getStats());
  bool achou = false;
  for (const QVariantMap& r : stats) {
    if (r.value(QStringLiteral("type")) != QLatin1String("outbound-rtp")) continue;
    achou = true;
    EXPECT_EQ(r.value(QStringLiteral("targetBitrate")).toInt(), 16000);
  }
  EXPECT_TRUE(achou);
  p.encodings[0].active = true;
  teste::esperar(senderA->setParameters(p));
  EXPECT_TRUE(bOuve());
  p.encodings << webrtc::RTCRtpEncodingParameters{};
  EXPECT_EQ(erroDe(senderA->setParameters(p)), webrtc::erros::modificacaoInvalida);
}

TEST_F(WebrtcChamada, RestartIceReconstroiAsDuasPontasEOSomVolta) {
  chamar();
  webrtc::MediaStreamTrack* recebida = d.b.trilhaRecebida();
  ASSERT_TRUE(bOuve());
  const int antes = d.a.negociacoes;
  d.a.pc->restartIce();
  ASSERT_TRUE(ate([&] { return d.a.negociacoes > antes; }, 2000));
  Dupla::negociar(d.a, d.b);
  EXPECT_EQ(d.a.pc->geracao(), 1);
  EXPECT_EQ(d.b.pc->geracao(), 1);
  ASSERT_TRUE(d.conectados());
  // The same track object plays again; no new track event.
  EXPECT_TRUE(bOuve()) << nivelEmB();
  EXPECT_EQ(d.b.trilhaRecebida(), recebida);
  EXPECT_EQ(d.b.trilhas.size(), 1);
}

// What a caller reads to tell a dead path from a quiet one: A sends media and hears B's
// reports; B, only receiving, sends none; an unfed sender sends none; a peer that went away
// leaves A sending into silence while webrtcbin still says "connected".
TEST_F(WebrtcChamada, TempoSemReceberESemEnviarMidia) {
  chamar();
  ASSERT_TRUE(bOuve());
  EXPECT_TRUE(ate([&] { return d.a.pc->msSemReceber() >= 0 && d.a.pc->msSemReceber() < 3000; }, 5000)) << d.a.pc->msSemReceber();
  EXPECT_LT(d.a.pc->msSemEnviarMidia(), 500);
  EXPECT_GE(d.a.pc->msSemEnviarMidia(), 0);
  EXPECT_LT(d.b.pc->msSemReceber(), 500);
  EXPECT_EQ(d.b.pc->msSemEnviarMidia(), -1);

  teste::esperar(senderA->replaceTrack(nullptr));
  EXPECT_TRUE(ate([&] { return d.a.pc->msSemEnviarMidia() > 1500; }, 5000)) << d.a.pc->msSemEnviarMidia();
  teste::esperar(senderA->replaceTrack(micA->getAudioTracks().first()));
  EXPECT_TRUE(ate([&] { return d.a.pc->msSemEnviarMidia() < 500; }, 5000)) << d.a.pc->msSemEnviarMidia();

  d.b.pc->close();
  EXPECT_TRUE(ate([&] { return d.a.pc->msSemReceber() > 3000; }, 8000)) << d.a.pc->msSemReceber();
  EXPECT_LT(d.a.pc->msSemEnviarMidia(), 500);
  EXPECT_EQ(d.b.pc->msSemReceber(), -1);
  d.a.pc->close();
  EXPECT_EQ(d.a.pc->msSemEnviarMidia(), -1);
}

TEST(WebrtcCandidatos, TrazemSdpMidEFalhamSemDescricaoRemota) {
  Dupla d;
  d.a.pc->addTransceiver(QStringLiteral("audio"), {QStringLiteral("sendrecv"), {}});
  QList<webrtc::RTCIceCandidateInit> vistos;
  QObject::connect(d.a.pc, &webrtc::RTCPeerConnection::icecandidate, d.a.pc,
                   [&](const webrtc::RTCIceCandidateInit& c) { vistos << c; });
  auto oferta = esperar(d.a.pc->createOffer());
  esperar(d.a.pc->setLocalDescription(oferta));
  ASSERT_TRUE(ate([&] { return !vistos.isEmpty(); }, 5000));
  EXPECT_EQ(vistos.first().sdpMid, QStringLiteral("audio0"));
  EXPECT_EQ(vistos.first().sdpMLineIndex, 0);
  EXPECT_TRUE(vistos.first().candidate.contains(QLatin1String("127.0.0.1"))) << vistos.first().candidate.toStdString();
  for (const auto& c : vistos) EXPECT_TRUE(c.candidate.contains(QLatin1String("127.0.0.1")));
  EXPECT_EQ(erroDe(d.b.pc->addIceCandidate(vistos.first())), webrtc::erros::estadoInvalido);
  // The end of candidates (empty text) is accepted silently.
  esperar(d.b.pc->addIceCandidate({}));
  esperar(d.b.pc->setRemoteDescription(oferta));
  webrtc::RTCIceCandidateInit soMid = vistos.first();
  soMid.sdpMLineIndex = -1;
  esperar(d.b.pc->addIceCandidate(soMid));
  soMid.sdpMid = QStringLiteral("nada");
  EXPECT_EQ(erroDe(d.b.pc->addIceCandidate(soMid)), webrtc::erros::operacao);
}

}  // namespace
