// A video room on loopback through the local site: four engines in one process, each with a
// 720p camera (a moving ball), one also sharing a 1080p screen that another process keeps
// animated. Figures: the process's CPU seconds per wall second and its RSS; beside them, in the
// same run, the same captures, scalers, encoders (the codec, size and bit rate the room's
// senders chose) and decoders as bare pipelines, without webrtcbin, SRTP or the room.
// The share needs an X server: without DISPLAY the benchmark runs itself again under xvfb-run.
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include <gst/gst.h>

#include "bench/laco.h"
#include "bench/medidas.h"
#include "bench/tela_animada.h"
#include "plugins/webrtc/fonte_video.h"
#include "plugins/webrtc/rtc_rtp.h"
#include "tests/calls/sala_apoio.h"

using namespace teste;

namespace {

constexpr int kMotores = 4;
constexpr int kMedirMs = 8000;
constexpr int kTelaLargura = 1920;
constexpr int kTelaAltura = 1080;

// What one of the room's video senders does: its encoder, the size it encodes and its bit rate.
struct Envio {
  QString codificador;
  QSize tamanho;
  int bitrate = 0;
  int quadros = 0;
};

QVariantMap saida(webrtc::RTCRtpSender* s) {
  for (const QVariantMap& m : esperar(s->getStats()))
    if (m.value(QStringLiteral("type")) == QLatin1String("outbound-rtp")) return m;
  return {};
}

// A report that names the encoder and the size (one may come without them while RTCP starts).
Envio envioDe(webrtc::RTCRtpSender* s, int quadros) {
  QVariantMap m;
  ate([&] {
    m = saida(s);
    return !m.value(QStringLiteral("encoderImplementation")).toString().isEmpty() &&
           m.value(QStringLiteral("frameHeight")).toInt() > 0;
  }, 5000);
  return {m.value(QStringLiteral("encoderImplementation")).toString(),
          {m.value(QStringLiteral("frameWidth")).toInt(), m.value(QStringLiteral("frameHeight")).toInt()},
          s->getParameters().encodings[0].maxBitrate.value_or(0), quadros};
}

// Scale, encode, pay, depay, decode and hand BGRx frames to an appsink, as a sender and a
// receiving engine would, for one receiver.
QString ramo(const Envio& e) {
  QString codec;
  if (e.codificador == QLatin1String("x264enc"))
    codec = QStringLiteral("x264enc tune=zerolatency speed-preset=ultrafast key-int-max=240 b-adapt=false bframes=0 "
                           "bitrate=%1 ! video/x-h264,profile=constrained-baseline ! rtph264pay config-interval=-1 "
                           "aggregate-mode=zero-latency ! rtph264depay ! h264parse ! avdec_h264")
                .arg(e.bitrate / 1000);
  else
    codec = QStringLiteral("vp8enc deadline=1 end-usage=cbr lag-in-frames=0 cpu-used=8 keyframe-max-dist=240 threads=2 "
                           "error-resilient=default dropframe-threshold=30 undershoot=100 overshoot=15 buffer-size=1000 "
                           "buffer-initial-size=500 buffer-optimal-size=600 target-bitrate=%1 ! rtpvp8pay ! rtpvp8depay ! "
                           "vp8dec")
                .arg(e.bitrate);
  return QStringLiteral("t. ! queue max-size-buffers=2 leaky=downstream ! videoscale ! video/x-raw,width=%1,height=%2 ! "
                        "videorate drop-only=true max-rate=%3 ! %4 ! videoconvert ! video/x-raw,format=BGRx ! "
                        "appsink max-buffers=1 drop=true sync=false ")
      .arg(e.tamanho.width())
      .arg(e.tamanho.height())
      .arg(e.quadros)
      .arg(codec);
}

GstElement* lancar(const QString& desc) {
  GError* erro = nullptr;
  GstElement* p = gst_parse_launch(desc.toUtf8().constData(), &erro);
  if (!p) {
    std::fprintf(stderr, "bare pipeline: %s\n", erro ? erro->message : "?");
    return nullptr;
  }
  gst_element_set_state(p, GST_STATE_PLAYING);
  return p;
}

// One bare pipeline per capture: the capture into a tee and one branch per receiver.
double nus(const QList<Envio>& cameras, const QList<Envio>& telas) {
  QList<GstElement*> p;
  for (const Envio& e : cameras) {
    QString d = QStringLiteral("videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420,width=1280,height=720,"
                               "framerate=24/1 ! tee name=t ");
    for (int i = 0; i < kMotores - 1; ++i) d += ramo(e);
    p << lancar(d);
  }
  if (!telas.isEmpty()) {
    QString d = QStringLiteral("ximagesrc use-damage=false show-pointer=false ! videoconvert ! videorate drop-only=true ! "
                               "video/x-raw,format=I420,framerate=30/1 ! tee name=t ");
    for (const Envio& e : telas) d += ramo(e);
    p << lancar(d);
  }
  if (p.contains(nullptr)) return -1;
  ate([] { return false; }, 2000);
  const double r = bench::cpuPorSegundo(kMedirMs);
  for (GstElement* x : p) {
    gst_element_set_state(x, GST_STATE_NULL);
    gst_object_unref(x);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--animar") == 0) return bench::manterTelaEmMovimento(argc, argv, kTelaLargura, kTelaAltura, 30);
  if (!std::getenv("DISPLAY")) return bench::reexecutarSobXvfb(argv, kTelaLargura, kTelaAltura);
  QGuiApplication app(argc, argv);
  gst_init(&argc, &argv);
  if (QGuiApplication::primaryScreen()->size() != QSize(kTelaLargura, kTelaAltura)) {
    std::fprintf(stderr, "the share needs a %dx%d screen\n", kTelaLargura, kTelaAltura);
    return 1;
  }
  QProcess animacao;
  animacao.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--animar")});
  animacao.waitForStarted();

  SiteDeTeste& site = SiteDeTeste::i();
  const MundoRealtime mundo = MundoRealtime::criar(site);
  QList<UsuarioTeste> contas{mundo.ana, mundo.bia};
  for (int i = 2; i < kMotores; ++i) {
    UsuarioTeste u = site.criarUsuario();
    site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'p' || substr(md5(random()::text), 1, 8))"), {u.id});
    site.sqlAdmin(QStringLiteral("insert into public.membros (comunidade_id, perfil_id) values ($1, $2)"), {mundo.k1, u.id});
    contas << u;
  }
  const double rssAntes = bench::rssMb();
  std::vector<std::unique_ptr<Sessao>> s;
  for (int i = 0; i < kMotores; ++i) {
    s.push_back(std::make_unique<Sessao>(contas[i], QStringLiteral("p%1").arg(i), QString()));
    s.back()->prefs->definir(QStringLiteral("cameraId"), QStringLiteral("ondrel.camera.bola"));
  }
  s[0]->ctx.escolherTela = []() -> QCoro::Task<std::optional<EscolhaDeTela>> { co_return EscolhaDeTela{false, QStringLiteral("tela:0")}; };
  for (auto& x : s) {
    x->criar(mundo.sala);
    esperar(x->sala->entrar());
  }
  const bool malha = ate([&] {
    for (auto& x : s)
      for (auto& y : s)
        if (x != y && !x->conectadoA(y->ctx.peerId)) return false;
    return true;
  }, 30000);
  if (!malha) {
    std::fprintf(stderr, "the mesh did not connect\n");
    return 1;
  }
  for (auto& x : s) esperar(x->sala->startCamera());
  esperar(s[0]->sala->startShare());
  for (auto& x : s)
    if (!x->sala->cameraOn()) {
      std::fprintf(stderr, "a camera did not open\n");
      return 1;
    }
  if (!s[0]->sala->sharing()) {
    std::fprintf(stderr, "the share did not start\n");
    return 1;
  }
  // Every remote camera and the screen are being shown.
  const bool chegou = ate([&] {
    for (auto& x : s)
      for (Par* p : x->sala->pares()) {
        if (!p->streamDaCamera || p->streamDaCamera->getVideoTracks().isEmpty()) return false;
        if (p->streamDaCamera->getVideoTracks().first()->fonteVideo()->quadrosEntregues() < 10) return false;
      }
    return true;
  }, 20000);
  if (!chegou) std::fprintf(stderr, "not every camera arrived\n");
  ate([] { return false; }, 3000);  // encoders and rate control settle

  const double sala = bench::cpuPorSegundo(kMedirMs);
  const double rss = bench::rssMb();
  QList<Envio> cameras, telas;
  for (auto& x : s) {
    Par* p = x->sala->pares().first();
    cameras << envioDe(p->senders.value(QStringLiteral("cameraVideo")), 24);
  }
  for (Par* p : s[0]->sala->pares()) telas << envioDe(p->senders.value(QStringLiteral("screenVideo")), 30);
  for (const QList<Envio>* l : {&cameras, &telas})
    for (const Envio& e : *l)
      if (e.codificador.isEmpty() || e.tamanho.isEmpty()) {
        std::fprintf(stderr, "a sender reported no encoder or size\n");
        return 1;
      }
  std::fprintf(stderr, "camera: %s %dx%d %d bit/s; screen: %s %dx%d %d bit/s\n", qPrintable(cameras[0].codificador),
               cameras[0].tamanho.width(), cameras[0].tamanho.height(), cameras[0].bitrate, qPrintable(telas[0].codificador),
               telas[0].tamanho.width(), telas[0].tamanho.height(), telas[0].bitrate);
  for (auto& x : s) esperar(x->sala->sair());
  s.clear();

  const double puro = nus(cameras, telas);
  animacao.kill();
  animacao.waitForFinished();
  std::printf("figure sala_video_cpu_s_por_s %.3f\n", sala);
  std::printf("figure pipelines_nus_cpu_s_por_s %.3f\n", puro);
  std::printf("figure sala_video_razao %.3f\n", puro > 0 ? sala / puro : -1.0);
  std::printf("figure sala_video_rss_mb %.1f\n", rss);
  std::printf("figure sala_video_rss_mb_por_motor %.1f\n", (rss - rssAntes) / kMotores);
  std::printf("figure processo_antes_dos_motores_rss_mb %.1f\n", rssAntes);
  return sala > 0 && puro > 0 ? 0 : 1;
}
