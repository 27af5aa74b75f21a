// A video room on loopback through the local site: four engines in one process, each with a
// 720p camera (a moving ball), one also sharing a 1080p screen that another process keeps
// animated. Figures: the process's CPU seconds per wall second and its RSS; beside them, in the
// same run, the same captures, scalers, encoders and decoders as bare pipelines, without
// webrtcbin, SRTP or the room. The bare side does the engine's work: one encoder per capture and
// set of sender parameters (codec, size, bit rate), shared by the receivers as the engine shares
// it, each fed the frames the engine's encoder really encoded over the window (its senders'
// framesEncoded); both sides print their encoded frame rates.
// The share needs an X server: without DISPLAY the benchmark runs itself again under xvfb-run.
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include <gst/gst.h>

#include "bench/laco.h"
#include "bench/medidas.h"
#include "bench/ritmo.h"
#include "bench/tela_animada.h"
#include "plugins/webrtc/erro_webrtc.h"
#include "plugins/webrtc/fonte_video.h"
#include "plugins/webrtc/rtc_rtp.h"
#include "tests/calls/sala_apoio.h"

using namespace teste;

namespace {

constexpr int kMotores = 4;
constexpr int kMedirMs = 8000;
constexpr int kTelaLargura = 1920;
constexpr int kTelaAltura = 1080;

// What one of the room's video senders does: its encoder, the size it encodes, its bit rate and
// the frames it encoded per second over the measured window.
struct Envio {
  QString codificador;
  QSize tamanho;
  int bitrate = 0;
  double quadrosPorS = 0;
  // Senders with equal parameters share one encoding in the engine.
  bool mesmaCodificacao(const Envio& o) const { return codificador == o.codificador && tamanho == o.tamanho && bitrate == o.bitrate; }
};

// Empty once the sender's connection is closed (a peer rebuilt meanwhile).
QVariantMap saida(webrtc::RTCRtpSender* s) {
  try {
    for (const QVariantMap& m : esperar(s->getStats()))
      if (m.value(QStringLiteral("type")) == QLatin1String("outbound-rtp")) return m;
  } catch (const webrtc::ErroWebrtc&) {
  }
  return {};
}

qint64 codificados(webrtc::RTCRtpSender* s) { return saida(s).value(QStringLiteral("framesEncoded")).toLongLong(); }

// A report that names the encoder and the size (one may come without them while RTCP starts).
Envio envioDe(webrtc::RTCRtpSender* s, double quadrosPorS) {
  QVariantMap m;
  ate([&] {
    m = saida(s);
    return !m.value(QStringLiteral("encoderImplementation")).toString().isEmpty() &&
           m.value(QStringLiteral("frameHeight")).toInt() > 0;
  }, 5000);
  const auto codificacoes = s->getParameters().encodings;
  return {m.value(QStringLiteral("encoderImplementation")).toString(),
          {m.value(QStringLiteral("frameWidth")).toInt(), m.value(QStringLiteral("frameHeight")).toInt()},
          codificacoes.isEmpty() ? 0 : codificacoes[0].maxBitrate.value_or(0), quadrosPorS};
}

// The engine's encoders with the sender's settings, and the payloader; "c<n>" counts the frames
// between them.
QString codificador(const Envio& e, int n) {
  if (e.codificador == QLatin1String("x264enc"))
    return QStringLiteral("x264enc tune=zerolatency speed-preset=ultrafast key-int-max=240 b-adapt=false bframes=0 "
                          "bitrate=%1 ! video/x-h264,profile=constrained-baseline ! identity name=c%2 ! rtph264pay config-interval=-1 "
                          "aggregate-mode=zero-latency")
        .arg(e.bitrate / 1000)
        .arg(n);
  return QStringLiteral("vp8enc deadline=1 end-usage=cbr lag-in-frames=0 cpu-used=8 keyframe-max-dist=240 threads=2 "
                        "error-resilient=default dropframe-threshold=30 undershoot=100 overshoot=15 buffer-size=1000 "
                        "buffer-initial-size=500 buffer-optimal-size=600 target-bitrate=%1 ! identity name=c%2 ! rtpvp8pay")
      .arg(e.bitrate)
      .arg(n);
}

QString decodificador(const Envio& e) {
  return e.codificador == QLatin1String("x264enc") ? QStringLiteral("rtph264depay ! h264parse ! avdec_h264")
                                                   : QStringLiteral("rtpvp8depay ! vp8dec");
}

// One encoding of a capture's tee `t`, paid once and sent to `receptores` decoders, as the
// engine's shared encoding feeds its senders.
QString codificacao(const Envio& e, int n, int receptores) {
  QString d = QStringLiteral("t. ! queue max-size-buffers=2 leaky=downstream ! videoscale ! video/x-raw,width=%1,height=%2 ! "
                             "identity name=ritmo%3 ! %4 ! tee name=p%3 ")
                  .arg(e.tamanho.width())
                  .arg(e.tamanho.height())
                  .arg(n)
                  .arg(codificador(e, n));
  for (int i = 0; i < receptores; ++i)
    d += QStringLiteral("p%1. ! queue ! %2 ! videoconvert ! video/x-raw,format=BGRx ! appsink max-buffers=1 drop=true sync=false ")
             .arg(n)
             .arg(decodificador(e));
  return d;
}

struct Nu {
  GstElement* pipeline = nullptr;
  std::vector<std::unique_ptr<bench::Ritmo>> contagens;
};

// A capture into a tee and one encoding per group of its senders that share one, each group
// decoded once per sender in it.
Nu lancar(const QString& fonte, const QList<Envio>& envios) {
  QList<QList<Envio>> grupos;
  for (const Envio& e : envios) {
    auto g = std::find_if(grupos.begin(), grupos.end(), [&](const QList<Envio>& x) { return x.first().mesmaCodificacao(e); });
    if (g == grupos.end())
      grupos.append({e});
    else
      g->append(e);
  }
  QString desc = fonte + QStringLiteral(" ! tee name=t ");
  for (int i = 0; i < grupos.size(); ++i) desc += codificacao(grupos[i].first(), i, int(grupos[i].size()));
  Nu r;
  GError* erro = nullptr;
  r.pipeline = gst_parse_launch(desc.toUtf8().constData(), &erro);
  if (!r.pipeline) {
    std::fprintf(stderr, "bare pipeline: %s\n", erro ? erro->message : "?");
    g_clear_error(&erro);
    return r;
  }
  for (int i = 0; i < grupos.size(); ++i) {
    auto c = std::make_unique<bench::Ritmo>();
    // Shared senders report the one encoding's count.
    for (const Envio& e : grupos[i]) c->quadrosPorS = std::max(c->quadrosPorS, e.quadrosPorS);
    const QByteArray n = QByteArray::number(i);
    if (!bench::ritmarCodificador(r.pipeline, ("ritmo" + n).constData(), ("c" + n).constData(), c.get())) std::fprintf(stderr, "bare pipeline: no encoder %d\n", i);
    r.contagens.push_back(std::move(c));
  }
  gst_element_set_state(r.pipeline, GST_STATE_PLAYING);
  return r;
}

// The bare pipelines' CPU per second and the frames their encoders encoded per second.
std::pair<double, double> nus(const QList<QList<Envio>>& cameras, const QList<Envio>& telas) {
  std::vector<Nu> p;
  for (const QList<Envio>& e : cameras)
    p.push_back(lancar(QStringLiteral("videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420,width=1280,height=720,"
                                      "framerate=24/1"),
                       e));
  if (!telas.isEmpty())
    p.push_back(lancar(QStringLiteral("ximagesrc use-damage=false show-pointer=false ! videoconvert ! videorate drop-only=true ! "
                                      "video/x-raw,format=I420,framerate=30/1"),
                       telas));
  const bool ok = std::all_of(p.begin(), p.end(), [](const Nu& n) { return n.pipeline != nullptr; });
  double r = -1, quadros = 0;
  if (ok) {
    ate([] { return false; }, 2000);
    qint64 antes = 0;
    for (const Nu& n : p)
      for (const auto& c : n.contagens) antes += c->codificados;
    r = bench::cpuPorSegundo(kMedirMs);
    for (const Nu& n : p)
      for (const auto& c : n.contagens) quadros += double(c->codificados);
    quadros = (quadros - double(antes)) / (kMedirMs / 1000.0);
  }
  for (Nu& x : p) {
    if (!x.pipeline) continue;
    gst_element_set_state(x.pipeline, GST_STATE_NULL);
    gst_object_unref(x.pipeline);
  }
  return {r, quadros};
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

  // Every video sender of every engine, the camera's first.
  struct Emissor {
    int motor;
    bool tela;
    QPointer<webrtc::RTCRtpSender> sender;  // gone when its peer is rebuilt meanwhile
    qint64 antes = 0;
    qint64 lidoMs = 0;
    double quadrosPorS = 0;
  };
  std::vector<Emissor> emissores;
  for (int i = 0; i < kMotores; ++i)
    for (Par* p : s[i]->sala->pares())
      for (const char* nome : {"cameraVideo", "screenVideo"})
        if (webrtc::RTCRtpSender* x = p->senders.value(QLatin1String(nome))) emissores.push_back({i, nome[0] == 's', x});
  // Each sender's count with the time it was read: the reads take a while one after another.
  QElapsedTimer relogio;
  relogio.start();
  for (Emissor& e : emissores) {
    if (!e.sender) continue;
    e.antes = codificados(e.sender);
    e.lidoMs = relogio.elapsed();
  }
  const double sala = bench::cpuPorSegundo(kMedirMs);
  const double rss = bench::rssMb();
  for (Emissor& e : emissores) {
    if (!e.sender) continue;
    e.quadrosPorS = double(codificados(e.sender) - e.antes);
    e.quadrosPorS /= double(relogio.elapsed() - e.lidoMs) / 1000.0;
  }
  QList<QList<Envio>> cameras(kMotores);
  QList<Envio> telas;
  for (Emissor& e : emissores) {
    if (!e.sender) {
      std::fprintf(stderr, "engine %d: a peer was rebuilt while measured\n", e.motor);
      continue;
    }
    const Envio x = envioDe(e.sender, e.quadrosPorS);
    // One that encodes nothing costs the room nothing either.
    if (x.codificador.isEmpty() || x.tamanho.isEmpty() || x.quadrosPorS <= 0) {
      std::fprintf(stderr, "engine %d: a %s sender encoded nothing\n", e.motor, e.tela ? "screen" : "camera");
      continue;
    }
    (e.tela ? telas : cameras[e.motor]) << x;
  }
  if (cameras[0].isEmpty() || telas.isEmpty()) {
    std::fprintf(stderr, "the first engine's camera or share encoded nothing\n");
    return 1;
  }
  // The engine's encoded frames: each shared encoding once (its senders report its count).
  double quadrosSala = 0;
  for (const QList<Envio>* l : {&cameras[0], &cameras[1], &cameras[2], &cameras[3], &telas}) {
    QList<Envio> unicas;
    for (const Envio& e : *l)
      if (std::none_of(unicas.begin(), unicas.end(), [&](const Envio& u) { return u.mesmaCodificacao(e); })) unicas << e;
    for (const Envio& u : unicas) {
      double q = 0;
      for (const Envio& e : *l)
        if (e.mesmaCodificacao(u)) q = std::max(q, e.quadrosPorS);
      quadrosSala += q;
    }
  }
  std::fprintf(stderr, "camera: %s %dx%d %d bit/s %.1f fps; screen: %s %dx%d %d bit/s %.1f fps\n", qPrintable(cameras[0][0].codificador),
               cameras[0][0].tamanho.width(), cameras[0][0].tamanho.height(), cameras[0][0].bitrate, cameras[0][0].quadrosPorS,
               qPrintable(telas.value(0).codificador), telas.value(0).tamanho.width(), telas.value(0).tamanho.height(),
               telas.value(0).bitrate, telas.value(0).quadrosPorS);
  for (auto& x : s) esperar(x->sala->sair());
  s.clear();

  const auto [puro, quadrosPuro] = nus(cameras, telas);
  animacao.kill();
  animacao.waitForFinished();
  std::printf("figure sala_video_cpu_s_por_s %.3f\n", sala);
  std::printf("figure pipelines_nus_cpu_s_por_s %.3f\n", puro);
  std::printf("figure sala_video_razao %.3f\n", puro > 0 ? sala / puro : -1.0);
  std::printf("figure sala_video_quadros_codificados_por_s %.1f\n", quadrosSala);
  std::printf("figure pipelines_nus_quadros_codificados_por_s %.1f\n", quadrosPuro);
  std::printf("figure sala_video_rss_mb %.1f\n", rss);
  std::printf("figure sala_video_rss_mb_por_motor %.1f\n", (rss - rssAntes) / kMotores);
  std::printf("figure processo_antes_dos_motores_rss_mb %.1f\n", rssAntes);
  return sala > 0 && puro > 0 ? 0 : 1;
}
