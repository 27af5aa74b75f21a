// How a local camera is encoded for its senders: one encoder per distinct set of sending
// parameters, shared by the connections that send it alike (each with its own payloader and
// SSRC); and a codec preference set while frames already flow gives the sender a chain for the
// preferred codec that the offer and the peer agree on.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include "plugins/webrtc/fonte_video.h"
#include "tests/plugins/webrtc_apoio.h"
#include "tests/support/elementos_gst.h"

using namespace teste;

namespace {

// Encodings no sender uses any more go on the next turn of the event loop.
bool codificam(webrtc::MotorMidia* m, int n) { return ate([&] { return contarDaFabrica(m->pipeline(), "vp8enc") == n; }, 2000); }

QVariantMap saida(webrtc::RTCRtpSender* s) { return relatorio(esperar(s->getStats()), QStringLiteral("outbound-rtp")); }

// A's engine sends one camera to B (through `ab`) and to C (through a second connection).
struct Tres {
  Dupla ab;
  Lado a2;
  Lado c;
  webrtc::MediaStream* cam = nullptr;
  webrtc::RTCRtpSender* paraB = nullptr;
  webrtc::RTCRtpSender* paraC = nullptr;

  Tres() {
    qputenv("ONDREL_APARELHOS_FALSOS", "1");
    a2.pc = ab.a.motor->createPeerConnection(configLoopback());
    c.motor.reset(esperar(webrtc::MotorMidia::criar(nullptr)));
    c.motor->setOutputDevice(QStringLiteral("ondrel.nulo"));
    c.pc = c.motor->createPeerConnection(configLoopback());
    QObject::connect(c.pc, &webrtc::RTCPeerConnection::track, c.pc, [this](const webrtc::RTCTrackEvent& e) { c.trilhas << e; });
    ligarCandidatos(a2, c);
    ligarCandidatos(c, a2);
    cam = camera(*ab.a.motor, QStringLiteral("ondrel.camera.bola"), 320, 240, 24);
    webrtc::MediaStreamTrack* t = cam->getVideoTracks().first();
    paraB = ab.a.pc->addTrack(t, {cam});
    paraC = a2.pc->addTrack(t, {cam});
    ab.b.pc->addTransceiver(QStringLiteral("video"), {QStringLiteral("recvonly"), {}});
    c.pc->addTransceiver(QStringLiteral("video"), {QStringLiteral("recvonly"), {}});
    Dupla::negociar(ab.a, ab.b);
    Dupla::negociar(a2, c);
  }
  ~Tres() {
    a2.pc->close();
    c.pc->close();
  }
  bool conectados() {
    return ab.conectados() && ate([&] { return c.pc->connectionState() == QLatin1String("connected"); }, 10000) &&
           ate([&] { return ab.b.trilhaRecebida() && c.trilhaRecebida(); }, 5000);
  }
  // Both show new frames of `tamanho` from now on.
  bool ambosVeem(QSize tamanho) {
    webrtc::FonteVideo* fb = ab.b.trilhaRecebida()->fonteVideo();
    webrtc::FonteVideo* fc = c.trilhaRecebida()->fonteVideo();
    int nb = 0, nc = 0;
    QObject::connect(fb, &webrtc::FonteVideo::quadro, fb, [&nb](const QImage&) { ++nb; });
    QObject::connect(fc, &webrtc::FonteVideo::quadro, fc, [&nc](const QImage&) { ++nc; });
    const bool ok = ate([&] { return nb > 5 && nc > 5 && fb->tamanho() == tamanho && fc->tamanho() == tamanho; }, 10000);
    QObject::disconnect(fb, &webrtc::FonteVideo::quadro, fb, nullptr);
    QObject::disconnect(fc, &webrtc::FonteVideo::quadro, fc, nullptr);
    return ok;
  }
  void parametros(webrtc::RTCRtpSender* s, std::optional<int> bps, std::optional<double> escala, bool ativo = true) {
    webrtc::RTCRtpSendParameters p = s->getParameters();
    p.encodings[0].maxBitrate = bps;
    p.encodings[0].scaleResolutionDownBy = escala;
    p.encodings[0].active = ativo;
    esperar(s->setParameters(p));
  }
};

TEST(CodificacaoVideo, UmCodificadorPorConjuntoDeParametrosEntreConexoes) {
  Tres t;
  ASSERT_TRUE(t.conectados());
  webrtc::MotorMidia* a = t.ab.a.motor.get();
  ASSERT_TRUE(t.ambosVeem({320, 240}));
  EXPECT_TRUE(codificam(a, 1));
  EXPECT_NE(saida(t.paraB).value(QStringLiteral("ssrc")), saida(t.paraC).value(QStringLiteral("ssrc")));
  EXPECT_GT(saida(t.paraC).value(QStringLiteral("framesEncoded")).toInt(), 0);

  // The same parameters set on both: still one. Another size for C: its own encoder, and each
  // peer sees its size; back alike: one again.
  t.parametros(t.paraB, 300000, 1.0);
  t.parametros(t.paraC, 300000, 1.0);
  EXPECT_TRUE(codificam(a, 1));
  t.parametros(t.paraC, 300000, 2.0);
  EXPECT_TRUE(codificam(a, 2));
  ASSERT_TRUE(ate([&] { return t.c.trilhaRecebida()->fonteVideo()->tamanho() == QSize(160, 120); }, 10000));
  EXPECT_EQ(t.ab.b.trilhaRecebida()->fonteVideo()->tamanho(), QSize(320, 240));
  EXPECT_EQ(saida(t.paraC).value(QStringLiteral("targetBitrate")).toInt(), 300000);
  t.parametros(t.paraC, 300000, 1.0);
  ASSERT_TRUE(codificam(a, 1));
  // A peer that joins a running encoder gets a key frame: C decodes again.
  EXPECT_TRUE(t.ambosVeem({320, 240}));

  // An inactive sender encodes nothing of its own; none active, no encoder.
  t.parametros(t.paraC, 300000, 2.0, false);
  EXPECT_TRUE(codificam(a, 1));
  t.parametros(t.paraB, 300000, 1.0, false);
  ASSERT_TRUE(codificam(a, 0));
  t.parametros(t.paraB, 300000, 1.0);
  t.parametros(t.paraC, 300000, 1.0);
  EXPECT_TRUE(codificam(a, 1));
  EXPECT_TRUE(t.ambosVeem({320, 240}));

  // The track stops: its encodings go with it, the senders keep it.
  webrtc::MediaStreamTrack* trilha = t.cam->getVideoTracks().first();
  trilha->stop();
  ASSERT_TRUE(codificam(a, 0));
  EXPECT_EQ(t.paraB->track(), trilha);
}

// The room prefers H.264 right after addTrack, when the camera may already have pushed VP8
// frames towards the sender's connection; the offer must carry the preferred codec and the
// peer must decode it, however long the frames flowed before.
TEST(CodificacaoVideo, PreferenciaDeCodecComQuadrosJaCorrendo) {
  webrtc::RTCRtpCodecCapability h264;
  for (const auto& c : webrtc::RTCRtpReceiver::getCapabilities(QStringLiteral("video")).codecs)
    if (c.mimeType == QLatin1String("video/H264")) h264 = c;
  if (h264.mimeType.isEmpty()) GTEST_SKIP() << "no H.264 encoder and decoder in this build";
  qputenv("ONDREL_APARELHOS_FALSOS", "1");
  for (int ms : {0, 300, 300}) {
    SCOPED_TRACE(ms);
    Dupla d;
    QString erro;
    QObject::connect(d.a.motor.get(), &webrtc::MotorMidia::erro, d.a.motor.get(), [&erro](const QString& e) { erro = e; });
    webrtc::MediaStream* cam = camera(*d.a.motor, QStringLiteral("ondrel.camera.bola"), 640, 360, 30);
    webrtc::RTCRtpSender* s = d.a.pc->addTrack(cam->getVideoTracks().first(), {cam});
    if (ms) ate([] { return false; }, ms);
    s->transceiver()->setCodecPreferences({h264});
    d.b.pc->addTransceiver(QStringLiteral("video"), {QStringLiteral("recvonly"), {}});
    QString falha;
    try {
      Dupla::negociar(d.a, d.b);
    } catch (const webrtc::ErroWebrtc& e) {
      falha = QString::fromUtf8(e.what());
    }
    ASSERT_EQ(falha, QString());
    ASSERT_TRUE(d.conectados());
    ASSERT_TRUE(ate([&] { return !d.b.trilhas.isEmpty(); }, 5000));
    webrtc::FonteVideo* f = d.b.trilhaRecebida()->fonteVideo();
    EXPECT_TRUE(ate([&] { return f->tamanho() == QSize(640, 360); }, 10000));
    EXPECT_TRUE(saida(s).value(QStringLiteral("encoderImplementation")).toString().contains(QLatin1String("264")));
    EXPECT_EQ(erro, QString());
  }
}

}  // namespace
