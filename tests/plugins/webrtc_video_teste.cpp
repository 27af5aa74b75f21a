// Two engines on loopback sending a fake camera: what B's frame source shows is what A sends,
// in the size A's sender parameters make. Also which of a camera's modes (raw or MJPEG) the
// capture takes.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "plugins/webrtc/fonte_video.h"
#include "plugins/webrtc/gst_inicio.h"
#include "plugins/webrtc/gst_ptr.h"
#include "plugins/webrtc/modo_camera.h"
#include "tests/plugins/webrtc_apoio.h"

using namespace teste;

namespace {

QString codecRecebido(webrtc::RTCRtpReceiver* receiver) {
  const webrtc::RTCStatsReport r = esperar(receiver->getStats());
  const QString id = relatorio(r, QStringLiteral("inbound-rtp")).value(QStringLiteral("codecId")).toString();
  return r.value(id).value(QStringLiteral("mimeType")).toString();
}

class WebrtcVideo : public ::testing::Test {
 protected:
  Dupla d;
  webrtc::MediaStream* camA = nullptr;
  webrtc::RTCRtpSender* senderA = nullptr;
  webrtc::FonteVideo* fonteB = nullptr;

  // A sends its camera; `antes` may set codec preferences on A's transceiver before the offer.
  void chamar(const QString& aparelho, std::function<void(webrtc::RTCRtpTransceiver*)> antes = {},
              QSize tamanho = {320, 240}) {
    camA = camera(*d.a.motor, aparelho, tamanho.width(), tamanho.height());
    senderA = d.enviarVideo(camA, [&](webrtc::RTCRtpSender* s) {
      if (antes) antes(s->transceiver());
    });
    ASSERT_NE(senderA, nullptr);
    fonteB = d.b.trilhaRecebida()->fonteVideo();
    ASSERT_NE(fonteB, nullptr);
  }
  bool bMostra(QSize tamanho) {
    return ate([&] { return fonteB->tamanho() == tamanho; }, 10000);
  }
  // The colour at the middle of B's latest frame.
  QColor meioEmB() const { return meio(fonteB); }
  static QColor meio(const webrtc::FonteVideo* f) {
    const QImage q = f->ultimoQuadro();
    return q.isNull() ? QColor() : q.pixelColor(q.width() / 2, q.height() / 2);
  }
  static bool preto(const QColor& c) { return c.isValid() && qMax(c.red(), qMax(c.green(), c.blue())) < 40; }
  static bool branco(const QColor& c) { return c.isValid() && qMin(c.red(), qMin(c.green(), c.blue())) > 200; }
};

TEST_F(WebrtcVideo, CameraDeAChegaEmBNoTamanhoQueOsParametrosDoSenderDao) {
  chamar(QStringLiteral("ondrel.camera.teste"));
  const webrtc::RTCTrackEvent e = d.b.trilhas.first();
  ASSERT_EQ(e.streams.size(), 1);
  EXPECT_EQ(e.streams.first()->id(), camA->id());
  EXPECT_EQ(e.track->kind(), QStringLiteral("video"));
  ASSERT_TRUE(bMostra({320, 240})) << fonteB->tamanho().width() << "x" << fonteB->tamanho().height();
  EXPECT_EQ(e.track->getSettings().value(QStringLiteral("height")).toInt(), 240);
  EXPECT_EQ(codecRecebido(e.receiver), QStringLiteral("video/VP8"));
  // A's own preview shows the capture.
  webrtc::FonteVideo* previa = camA->getVideoTracks().first()->fonteVideo();
  ASSERT_NE(previa, nullptr);
  EXPECT_TRUE(ate([&] { return previa->tamanho() == QSize(320, 240); }, 5000));

  // Down-scaled by 2.5 the size stays even: 128×96.
  webrtc::RTCRtpSendParameters p = senderA->getParameters();
  p.encodings[0].scaleResolutionDownBy = 2.5;
  p.encodings[0].maxBitrate = 150000;
  esperar(senderA->setParameters(p));
  EXPECT_TRUE(bMostra({128, 96})) << fonteB->tamanho().width() << "x" << fonteB->tamanho().height();
  const QVariantMap saida = relatorio(esperar(senderA->getStats()), QStringLiteral("outbound-rtp"));
  EXPECT_EQ(saida.value(QStringLiteral("encoderImplementation")).toString(), QStringLiteral("vp8enc"));
  EXPECT_EQ(saida.value(QStringLiteral("targetBitrate")).toInt(), 150000);

  p.encodings[0].scaleResolutionDownBy.reset();
  esperar(senderA->setParameters(p));
  EXPECT_TRUE(bMostra({320, 240}));

  // Capped at 4 fps, 6 more frames take at least 1.25 s instead of a quarter second at 24 fps.
  // A slow machine only makes it longer, so the lower bound holds.
  p.encodings[0].maxFramerate = 4;
  esperar(senderA->setParameters(p));
  ate([] { return false; }, 300);  // frames already under way
  const quint64 antes = fonteB->quadrosEntregues();
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(ate([&] { return fonteB->quadrosEntregues() >= antes + 6; }, 30000));
  EXPECT_GT(t.elapsed(), 1000);
  // ...and the capped frames all arrive: a time-bounded queue once dropped a packet of nearly
  // every frame a quarter second apart, leaving about one frame a second.
  const quint64 meio = fonteB->quadrosEntregues();
  ate([] { return false; }, 3000);
  EXPECT_GE(fonteB->quadrosEntregues() - meio, 8u);
}

// What B's own statistics measure follows A's sender parameters.
TEST_F(WebrtcVideo, ParametrosDoSenderMudamOQueAsEstatisticasDeBMedem) {
  chamar(QStringLiteral("ondrel.camera.ruido"));
  webrtc::RTCRtpReceiver* receiverB = d.b.trilhas.first().receiver;
  const auto entrada = [&] { return relatorio(esperar(receiverB->getStats()), QStringLiteral("inbound-rtp")); };
  // kbit/s received over `ms`.
  const auto kbps = [&](int ms) {
    const QVariantMap a = entrada();
    ate([] { return false; }, ms);
    const QVariantMap b = entrada();
    return (b.value(QStringLiteral("bytesReceived")).toDouble() - a.value(QStringLiteral("bytesReceived")).toDouble()) *
           8 / ms;
  };
  ASSERT_TRUE(bMostra({320, 240}));
  const double livre = kbps(2000);
  EXPECT_GT(livre, 350) << "noise at the default 600 kbit/s";

  webrtc::RTCRtpSendParameters p = senderA->getParameters();
  p.encodings[0].maxBitrate = 100000;
  esperar(senderA->setParameters(p));
  ate([] { return false; }, 1500);  // the rate controller settles
  const double contido = kbps(3000);
  EXPECT_LT(contido, 200) << livre;

  p.encodings[0].scaleResolutionDownBy = 2;
  p.encodings[0].maxFramerate = 6;
  esperar(senderA->setParameters(p));
  EXPECT_TRUE(ate([&] { return entrada().value(QStringLiteral("frameWidth")).toInt() == 160; }, 10000));
  EXPECT_EQ(entrada().value(QStringLiteral("frameHeight")).toInt(), 120);
  EXPECT_TRUE(ate([&] { return entrada().value(QStringLiteral("framesPerSecond")).toDouble() <= 7; }, 10000))
      << entrada().value(QStringLiteral("framesPerSecond")).toDouble();
}

TEST_F(WebrtcVideo, ReplaceTrackEntreCamerasTrocaOQueBVeSemRenegociar) {
  chamar(QStringLiteral("ondrel.camera.teste"));
  ASSERT_TRUE(bMostra({320, 240}));
  // The middle of the bars is green.
  ASSERT_TRUE(ate([&] { return meioEmB().green() > 150 && meioEmB().red() < 80; }, 5000)) << meioEmB().name().toStdString();
  const int negociacoes = d.a.negociacoes;
  const QString sdp = d.a.pc->localDescription().sdp;
  webrtc::MediaStream* branca = camera(*d.a.motor, QStringLiteral("ondrel.camera.branca"));
  esperar(senderA->replaceTrack(branca->getVideoTracks().first()));
  EXPECT_TRUE(ate([&] { return meioEmB().red() > 200 && meioEmB().green() > 200; }, 5000)) << meioEmB().name().toStdString();
  QCoreApplication::processEvents();
  EXPECT_EQ(d.a.negociacoes, negociacoes);
  EXPECT_EQ(d.a.pc->localDescription().sdp, sdp);

  // Stopped: the camera's branch goes, B's frames stop coming, and the sender stays.
  branca->getVideoTracks().first()->stop();
  EXPECT_EQ(branca->getVideoTracks().first()->readyState(), QStringLiteral("ended"));
  EXPECT_EQ(senderA->track(), branca->getVideoTracks().first());
}

TEST_F(WebrtcVideo, PreferenciaDeCodecH264EhHonrada) {
  const auto caps = webrtc::RTCRtpReceiver::getCapabilities(QStringLiteral("video")).codecs;
  webrtc::RTCRtpCodecCapability h264;
  for (const auto& c : caps)
    if (c.mimeType == QLatin1String("video/H264")) h264 = c;
  if (h264.mimeType.isEmpty()) GTEST_SKIP() << "no H.264 encoder and decoder in this build";
  chamar(QStringLiteral("ondrel.camera.teste"), [&](webrtc::RTCRtpTransceiver* t) { t->setCodecPreferences({h264}); });
  ASSERT_TRUE(bMostra({320, 240}));
  EXPECT_EQ(codecRecebido(d.b.trilhas.first().receiver), QStringLiteral("video/H264"));
  const QVariantMap saida = relatorio(esperar(senderA->getStats()), QStringLiteral("outbound-rtp"));
  EXPECT_TRUE(saida.value(QStringLiteral("encoderImplementation")).toString().contains(QLatin1String("264")));
}

TEST_F(WebrtcVideo, CameraSoMjpegEhDecodificadaNoTamanhoPedido) {
  chamar(QStringLiteral("ondrel.camera.mjpeg"), {}, {480, 270});
  ASSERT_TRUE(bMostra({480, 270})) << fonteB->tamanho().width() << "x" << fonteB->tamanho().height();
  // The bars' middle is green: decoded pictures, not just frames of the right size.
  EXPECT_TRUE(ate([&] { return meioEmB().green() > 150 && meioEmB().red() < 80; }, 5000)) << meioEmB().name().toStdString();
  const QVariantMap s = camA->getVideoTracks().first()->getSettings();
  EXPECT_EQ(s.value(QStringLiteral("width")).toInt(), 480);
  EXPECT_EQ(s.value(QStringLiteral("height")).toInt(), 270);
  EXPECT_EQ(s.value(QStringLiteral("frameRate")).toInt(), 24);
}

TEST_F(WebrtcVideo, TrilhaDesabilitadaMandaQuadrosPretosSemRenegociar) {
  chamar(QStringLiteral("ondrel.camera.branca"));
  webrtc::MediaStreamTrack* trilha = camA->getVideoTracks().first();
  webrtc::FonteVideo* previa = trilha->fonteVideo();
  ASSERT_TRUE(bMostra({320, 240}));
  ASSERT_TRUE(ate([&] { return branco(meioEmB()) && branco(meio(previa)); }, 5000)) << meioEmB().name().toStdString();
  const int negociacoes = d.a.negociacoes;
  const QString sdp = d.a.pc->localDescription().sdp;

  trilha->setEnabled(false);
  EXPECT_TRUE(ate([&] { return preto(meioEmB()); }, 5000)) << meioEmB().name().toStdString();
  EXPECT_TRUE(ate([&] { return preto(meio(previa)); }, 5000)) << meio(previa).name().toStdString();
  // Black frames keep coming, in the same size, and the picture stays away.
  const quint64 antes = fonteB->quadrosEntregues();
  ASSERT_TRUE(ate([&] { return fonteB->quadrosEntregues() >= antes + 12; }, 10000));
  EXPECT_TRUE(preto(meioEmB())) << meioEmB().name().toStdString();
  EXPECT_EQ(fonteB->tamanho(), QSize(320, 240));
  EXPECT_EQ(previa->tamanho(), QSize(320, 240));

  trilha->setEnabled(true);
  EXPECT_TRUE(ate([&] { return branco(meioEmB()) && branco(meio(previa)); }, 5000)) << meioEmB().name().toStdString();
  QCoreApplication::processEvents();
  EXPECT_EQ(d.a.negociacoes, negociacoes);
  EXPECT_EQ(d.a.pc->localDescription().sdp, sdp);
}

// What a camera offers (caps as v4l2src states them) ► the mode captured, as caps for the
// source ("" when nothing usable is offered).
TEST(ModoDeCamera, BrutoQuandoCobreSenaoMjpegSenaoOMaisPerto) {
  esperar(webrtc::gst::pronto());
  struct Caso {
    const char* oferta;
    int largura, altura, quadros;
    const char* modo;
  };
  const Caso casos[] = {
      // raw only: the least rate reaching the asked one
      {"video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,15/1};"
       "video/x-raw,format=YUY2,width=1280,height=720,framerate=10/1",
       640, 480, 15, "video/x-raw,format=YUY2,width=640,height=480,framerate=15/1"},
      // MJPEG only
      {"image/jpeg,width=1280,height=720,framerate={30/1,15/1}", 1280, 720, 30,
       "image/jpeg,width=1280,height=720,framerate=30/1"},
      // raw small, MJPEG large: each where it covers
      {"video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"
       "video/x-raw,format=YUY2,width=1280,height=720,framerate=10/1;"
       "image/jpeg,width=1280,height=720,framerate={30/1,15/1};image/jpeg,width=640,height=480,framerate=30/1",
       1280, 720, 24, "image/jpeg,width=1280,height=720,framerate=30/1"},
      {"image/jpeg,width=640,height=480,framerate=30/1;video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"
       "image/jpeg,width=1280,height=720,framerate=30/1",
       640, 480, 24, "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"},
      // both cover: raw
      {"image/jpeg,width=1920,height=1080,framerate=30/1;video/x-raw,format=NV12,width=1920,height=1080,framerate=30/1",
       1920, 1080, 30, "video/x-raw,format=NV12,width=1920,height=1080,framerate=30/1"},
      // nothing covers: the closest, raw...
      {"video/x-raw,format=YUY2,width=640,height=480,framerate=15/1;image/jpeg,width=320,height=240,framerate=30/1",
       1280, 720, 30, "video/x-raw,format=YUY2,width=640,height=480,framerate=15/1"},
      // ... or MJPEG, when a larger MJPEG mode is nearer than a raw one too small
      {"video/x-raw,format=YUY2,width=320,height=240,framerate=30/1;image/jpeg,width=1280,height=720,framerate=15/1",
       1280, 720, 30, "image/jpeg,width=1280,height=720,framerate=15/1"},
      // ranges (with a step), format lists, NTSC rates
      {"image/jpeg,width=[1,2147483647],height=[1,2147483647],framerate=[0/1,2147483647/1]", 320, 240, 24,
       "image/jpeg,width=320,height=240,framerate=24/1"},
      {"video/x-raw,format={NV12,I420},width=[160,1920,16],height=[120,1080,8],framerate=[1/1,30/1]", 1004, 560, 24,
       "video/x-raw,width=1008,height=560,framerate=24/1"},
      {"video/x-raw,format=YUY2,width=640,height=480,framerate={30000/1001,15/1}", 640, 480, 24,
       "video/x-raw,format=YUY2,width=640,height=480,framerate=30000/1001"},
      // nothing usable: the branch negotiates as it can
      {"video/x-h264,width=1920,height=1080,framerate=30/1", 1280, 720, 30, ""},
      {"video/x-raw(memory:DMABuf),format=NV12,width=1280,height=720", 1280, 720, 30, ""},
      {"ANY", 1280, 720, 30, ""},
      {"EMPTY", 1280, 720, 30, ""},
  };
  for (const Caso& c : casos) {
    webrtc::detalhe::CapsPtr oferta(gst_caps_from_string(c.oferta));
    ASSERT_TRUE(oferta) << c.oferta;
    const webrtc::detalhe::ModoDeCamera m = webrtc::detalhe::escolherModo(oferta.get(), c.largura, c.altura, c.quadros);
    EXPECT_EQ(m.valido() ? m.caps() : QString(), QLatin1String(c.modo))
        << c.oferta << " @ " << c.largura << "x" << c.altura << "/" << c.quadros;
  }
}

// B's camera after A's: the section B only received on stays as it was (webrtcbin cannot change
// a negotiated direction) and B's camera goes on a section of its own; an offer that would start
// sending on a section negotiated one way is told apart, as the room rebuilds for it.
TEST_F(WebrtcVideo, CameraDeBDepoisDaDeAVaiNumaSecaoPropria) {
  chamar(QStringLiteral("ondrel.camera.teste"));
  webrtc::RTCRtpTransceiver* emB = d.b.trilhas.first().transceiver;
  EXPECT_EQ(senderA->transceiver()->currentDirection(), QStringLiteral("sendonly"));
  EXPECT_EQ(emB->currentDirection(), QStringLiteral("recvonly"));

  QString reusa = d.a.pc->currentRemoteDescription().sdp;
  EXPECT_FALSE(d.a.pc->mudaDirecao(reusa));
  reusa.replace(QStringLiteral("a=recvonly"), QStringLiteral("a=sendrecv"));
  EXPECT_TRUE(d.a.pc->mudaDirecao(reusa));

  webrtc::MediaStream* camB = camera(*d.b.motor, QStringLiteral("ondrel.camera.teste"));
  webrtc::RTCRtpSender* senderB = d.b.pc->addTrack(camB->getVideoTracks().first(), {camB});
  EXPECT_NE(senderB->transceiver(), emB);
  Dupla::negociar(d.b, d.a);
  ASSERT_TRUE(ate([&] { return !d.a.trilhas.isEmpty(); }, 5000));
  webrtc::FonteVideo* fonteA = d.a.trilhas.first().track->fonteVideo();
  ASSERT_NE(fonteA, nullptr);
  EXPECT_TRUE(ate([&] { return fonteA->quadrosEntregues() >= 10; }, 10000)) << "B's camera at A";
  const quint64 antes = fonteB->quadrosEntregues();
  EXPECT_TRUE(ate([&] { return fonteB->quadrosEntregues() >= antes + 10; }, 10000)) << "A's camera at B, once both are on";
  EXPECT_EQ(senderB->transceiver()->currentDirection(), QStringLiteral("sendonly"));
  EXPECT_EQ(emB->currentDirection(), QStringLiteral("recvonly"));
}

TEST_F(WebrtcVideo, CameraDesconhecidaEhNotFoundEExataEhOverconstrained) {
  const QVariantMap solta{{QStringLiteral("video"), QVariantMap{{QStringLiteral("deviceId"), QStringLiteral("ondrel.camera.nenhuma")}}}};
  EXPECT_EQ(erroDe(d.a.motor->getUserMedia(solta)), QStringLiteral("NotFoundError"));
  const QVariantMap exata{{QStringLiteral("video"),
                           QVariantMap{{QStringLiteral("deviceId"),
                                        QVariantMap{{QStringLiteral("exact"), QStringLiteral("ondrel.camera.nenhuma")}}}}}};
  EXPECT_EQ(erroDe(d.a.motor->getUserMedia(exata)), QStringLiteral("OverconstrainedError"));
}

}  // namespace
