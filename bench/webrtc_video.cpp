// Video CPU figures on loopback: the process's CPU seconds per wall second of
//  - a 1280×720 at 30 fps camera call (a peer each way: two encodes, two decodes), and
//  - a 1920×1080 at 15 fps screen share (one way, the screen animated by another process),
// each through the engine next to the same capture, encode and decode chains built bare (no
// webrtcbin, no SRTP) in the same run. The share needs an X server: without DISPLAY the
// benchmark runs itself again under xvfb-run.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include <gst/gst.h>

#include "bench/medidas.h"
#include "bench/tela_animada.h"
#include "plugins/webrtc/fonte_video.h"
#include "tests/plugins/webrtc_apoio.h"

using namespace teste;

namespace {

constexpr int largura = 1280;
constexpr int altura = 720;
constexpr int quadros = 30;
constexpr int medirMs = 6000;
constexpr int telaLargura = 1920;
constexpr int telaAltura = 1080;
constexpr int telaQuadros = 15;
// What a room gives a 1080p share.
constexpr int telaBitrate = 4000000;

// CPU seconds per second while the event loop runs for `ms`.
double cpuPorSegundo(int ms) {
  const double c0 = bench::cpuDoProcesso();
  QElapsedTimer t;
  t.start();
  ate([] { return false; }, ms);
  return (bench::cpuDoProcesso() - c0) / (double(t.elapsed()) / 1000.0);
}

// One direction through two engines; true once B shows frames.
struct Sentido {
  Dupla d;
  webrtc::FonteVideo* fonte = nullptr;
  bool iniciar() {
    webrtc::MediaStream* cam = camera(*d.a.motor, QStringLiteral("ondrel.camera.bola"), largura, altura, quadros);
    if (!d.enviarVideo(cam)) return false;
    fonte = d.b.trilhaRecebida()->fonteVideo();
    return ate([&] { return fonte->tamanho() == QSize(largura, altura); }, 10000);
  }
};

double motor() {
  Sentido ida;
  Sentido volta;
  if (!ida.iniciar() || !volta.iniciar()) return -1;
  // Frames reach the UI as images, as a room would show them.
  int mostrados = 0;
  for (Sentido* s : {&ida, &volta})
    QObject::connect(s->fonte, &webrtc::FonteVideo::quadro, s->fonte, [&mostrados](const QImage&) { ++mostrados; });
  ate([] { return false; }, 1000);
  const double r = cpuPorSegundo(medirMs);
  std::printf("figure webrtc_video_camera_quadros_ui_por_s %.1f\n", mostrados / ((medirMs + 1000) / 1000.0));
  return r;
}

// The engine's encoder settings, from source to BGRx frames, `n` times side by side.
double puro(const QString& fonte, int bitrate, int n) {
  const QString desc =
      fonte + QStringLiteral(
                  " ! queue ! vp8enc deadline=1 end-usage=cbr lag-in-frames=0 cpu-used=8 keyframe-max-dist=240 "
                  "threads=2 error-resilient=default dropframe-threshold=30 undershoot=100 overshoot=15 buffer-size=1000 "
                  "buffer-initial-size=500 buffer-optimal-size=600 target-bitrate=%1 ! rtpvp8pay ! rtpvp8depay ! vp8dec ! "
                  "videoconvert ! video/x-raw,format=BGRx ! appsink max-buffers=1 drop=true sync=false")
                  .arg(bitrate);
  QList<GstElement*> p;
  for (int i = 0; i < n; ++i) {
    GError* erro = nullptr;
    GstElement* x = gst_parse_launch(desc.toUtf8().constData(), &erro);
    if (!x) {
      std::fprintf(stderr, "bare pipeline: %s\n", erro ? erro->message : "?");
      return -1;
    }
    gst_element_set_state(x, GST_STATE_PLAYING);
    p << x;
  }
  ate([] { return false; }, 1000);
  const double r = cpuPorSegundo(medirMs);
  for (auto* x : p) {
    gst_element_set_state(x, GST_STATE_NULL);
    gst_object_unref(x);
  }
  return r;
}

double puroCamera() {
  return puro(QStringLiteral("videotestsrc is-live=true pattern=ball ! "
                             "video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1")
                  .arg(largura)
                  .arg(altura)
                  .arg(quadros),
              600000, 2);
}

double puroTela() {
  return puro(QStringLiteral("ximagesrc use-damage=false show-pointer=false ! videoconvert ! videoscale ! "
                             "videorate drop-only=true ! video/x-raw,format=I420,framerate=%1/1,"
                             "pixel-aspect-ratio=1/1")
                  .arg(telaQuadros),
              telaBitrate, 1);
}

// A share of the whole screen, one way, with the bit rate a room gives it.
double motorTela() {
  Dupla d;
  webrtc::MediaStream* s = tela(*d.a.motor, QStringLiteral("tela:0"), telaQuadros);
  const auto limitar = [](webrtc::RTCRtpSender* sender) {
    webrtc::RTCRtpSendParameters p = sender->getParameters();
    p.encodings[0].maxBitrate = telaBitrate;
    esperar(sender->setParameters(p));
  };
  if (!d.enviarVideo(s, limitar)) return -1;
  webrtc::FonteVideo* fonte = d.b.trilhaRecebida()->fonteVideo();
  if (!ate([&] { return fonte->tamanho() == QSize(telaLargura, telaAltura); }, 10000)) return -1;
  int mostrados = 0;
  QObject::connect(fonte, &webrtc::FonteVideo::quadro, fonte, [&mostrados](const QImage&) { ++mostrados; });
  ate([] { return false; }, 1000);
  const double r = cpuPorSegundo(medirMs);
  std::printf("figure webrtc_video_tela_quadros_ui_por_s %.1f\n", mostrados / ((medirMs + 1000) / 1000.0));
  return r;
}

// Another process keeps the screen changing (a moving ball over the whole screen), so the share
// encodes real motion; its CPU is not this process's.
QProcess* animarTela(const char* programa) {
  auto* p = new QProcess;
  p->start(QString::fromLocal8Bit(programa), {QStringLiteral("--animar")});
  p->waitForStarted();
  ate([] { return false; }, 1500);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--animar") == 0) return bench::manterTelaEmMovimento(argc, argv, telaLargura, telaAltura, telaQuadros * 2);
  if (!std::getenv("DISPLAY")) return bench::reexecutarSobXvfb(argv[0], telaLargura, telaAltura);
  QGuiApplication app(argc, argv);
  gst_init(&argc, &argv);
  const double m = motor();
  const double p = puroCamera();
  std::printf("figure webrtc_video_camera_720p30_cpu_s_por_s %.3f\n", m);
  std::printf("figure webrtc_video_camera_720p30_puro_cpu_s_por_s %.3f\n", p);
  std::printf("figure webrtc_video_camera_720p30_razao %.3f\n", p > 0 ? m / p : -1.0);

  if (QGuiApplication::primaryScreen()->size() != QSize(telaLargura, telaAltura)) {
    std::fprintf(stderr, "the screen share needs a %dx%d screen\n", telaLargura, telaAltura);
    return 1;
  }
  QProcess* animacao = animarTela(argv[0]);
  const double mt = motorTela();
  const double pt = puroTela();
  animacao->kill();
  animacao->waitForFinished();
  delete animacao;
  std::printf("figure webrtc_video_tela_1080p15_cpu_s_por_s %.3f\n", mt);
  std::printf("figure webrtc_video_tela_1080p15_puro_cpu_s_por_s %.3f\n", pt);
  std::printf("figure webrtc_video_tela_1080p15_razao %.3f\n", pt > 0 ? mt / pt : -1.0);
  return m > 0 && mt > 0 ? 0 : 1;
}
