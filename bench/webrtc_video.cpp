// Video CPU figures on loopback: the process's CPU seconds per wall second of a 1280×720 at
// 30 fps camera call (a peer each way: two encodes, two decodes, through the engine) next to
// the same encode and decode chains built bare (no webrtcbin, no SRTP) in the same run.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>

#include <gst/gst.h>

#include "plugins/webrtc/fonte_video.h"
#include "tests/plugins/webrtc_apoio.h"

using namespace teste;

namespace {

constexpr int largura = 1280;
constexpr int altura = 720;
constexpr int quadros = 30;
constexpr int medirMs = 6000;

double cpuSegundos() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds per second while the event loop runs for `ms`.
double cpuPorSegundo(int ms) {
  const double c0 = cpuSegundos();
  QElapsedTimer t;
  t.start();
  ate([] { return false; }, ms);
  return (cpuSegundos() - c0) / (double(t.elapsed()) / 1000.0);
}

// One direction through two engines; true once B shows frames.
struct Sentido {
  Dupla d;
  webrtc::FonteVideo* fonte = nullptr;
  bool iniciar() {
    const QVariantMap video{{QStringLiteral("deviceId"), QStringLiteral("ondrel.camera.bola")},
                            {QStringLiteral("width"), largura},
                            {QStringLiteral("height"), altura},
                            {QStringLiteral("frameRate"), quadros}};
    webrtc::MediaStream* cam = esperar(d.a.motor->getUserMedia({{QStringLiteral("video"), video}}));
    d.a.pc->addTrack(cam->getVideoTracks().first(), {cam});
    d.b.pc->addTransceiver(QStringLiteral("video"), {QStringLiteral("recvonly"), {}});
    Dupla::negociar(d.a, d.b);
    if (!d.conectados() || !ate([&] { return !d.b.trilhas.isEmpty(); }, 5000)) return false;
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

double puro() {
  const QString desc = QStringLiteral(
      "videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1 ! "
      "queue ! vp8enc deadline=1 end-usage=cbr lag-in-frames=0 cpu-used=8 keyframe-max-dist=240 threads=2 "
      "error-resilient=default target-bitrate=600000 ! rtpvp8pay ! rtpvp8depay ! vp8dec ! videoconvert ! "
      "video/x-raw,format=BGRx ! appsink max-buffers=1 drop=true sync=false")
                           .arg(largura)
                           .arg(altura)
                           .arg(quadros);
  GstElement* p[2] = {};
  for (auto& x : p) {
    x = gst_parse_launch(desc.toUtf8().constData(), nullptr);
    gst_element_set_state(x, GST_STATE_PLAYING);
  }
  ate([] { return false; }, 1000);
  const double r = cpuPorSegundo(medirMs);
  for (auto* x : p) {
    gst_element_set_state(x, GST_STATE_NULL);
    gst_object_unref(x);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gst_init(&argc, &argv);
  const double m = motor();
  const double p = puro();
  std::printf("figure webrtc_video_camera_720p30_cpu_s_por_s %.3f\n", m);
  std::printf("figure webrtc_video_camera_720p30_puro_cpu_s_por_s %.3f\n", p);
  std::printf("figure webrtc_video_camera_720p30_razao %.3f\n", p > 0 ? m / p : -1.0);
  return m > 0 ? 0 : 1;
}
