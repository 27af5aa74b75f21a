// Video CPU figures on loopback: the process's CPU seconds per wall second of
//  - a 1280×720 at 30 fps camera call (a peer each way: two encodes, two decodes),
//  - a 1920×1080 at 15 fps screen share (one way, the screen animated by another process), and
//  - meshes of 2, 3 and 4 peers each sending a 640×360 at 30 fps camera to every other one with
//    the same parameters (as a room gives them): what one more pair of peers costs,
// each through the engine next to the same capture, encode and decode chains built bare (no
// webrtcbin, no SRTP; the mesh with one encoder per peer and a tee) in the same run, each bare
// encoder fed the frames the engine's encoder really encoded over its window (its framesEncoded:
// the share's rate is capped and senders degrade under load). Both sides print their encoded
// frame rates. Beside the share: the two engines idle (their playback runs
// whatever the media) and the bare chains again beside two idle engines, the reference for the
// video path alone. The share needs an X server: without DISPLAY the benchmark runs itself
// again (with its arguments) under xvfb-run.
// Arguments name the parts to run ("camera", "tela", "malha"; all by default), for profiling
// one of them.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

#include <gst/gst.h>

#include "bench/laco.h"
#include "bench/medidas.h"
#include "bench/ritmo.h"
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

constexpr int malhaLargura = 640;
constexpr int malhaAltura = 360;

// The engine's encoder settings (cadeia_envio / codificacao_video).
const QString vp8Puro = QStringLiteral(
    "identity name=ritmo ! vp8enc name=cod deadline=1 end-usage=cbr lag-in-frames=0 cpu-used=8 keyframe-max-dist=240 threads=2 "
    "error-resilient=default dropframe-threshold=30 undershoot=100 overshoot=15 buffer-size=1000 "
    "buffer-initial-size=500 buffer-optimal-size=600 target-bitrate=%1 ! identity name=contar");
// From RTP to the BGRx frames a room shows.
const QString recepcaoPura = QStringLiteral(
    "rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=BGRx ! appsink max-buffers=1 drop=true sync=false");

// What the encoders put out while measured: bytes and frames.
struct Saida {
  std::atomic<qint64> bytes{0};
  std::atomic<qint64> quadros{0};
};

// CPU per second of bare pipelines side by side; -1 when one cannot be built. `saida` counts
// what their encoders (named "cod") put out; `ritmos`, when given, are the frames per second each
// pipeline's encoder is fed (the element named "ritmo" before it) and count what each encoded.
double cpuDePipelines(const QStringList& descricoes, Saida* saida = nullptr, std::vector<std::unique_ptr<bench::Ritmo>>* ritmos = nullptr) {
  QList<GstElement*> p;
  double r = -1;
  for (const QString& desc : descricoes) {
    GError* erro = nullptr;
    GstElement* x = gst_parse_launch(desc.toUtf8().constData(), &erro);
    if (!x) {
      std::fprintf(stderr, "bare pipeline: %s\n", erro ? erro->message : "?");
      g_clear_error(&erro);
      break;
    }
    if (GstElement* cod = saida ? gst_bin_get_by_name(GST_BIN(x), "cod") : nullptr) {
      GstPad* pad = gst_element_get_static_pad(cod, "src");
      gst_pad_add_probe(
          pad, GST_PAD_PROBE_TYPE_BUFFER,
          [](GstPad*, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
            auto* s = static_cast<Saida*>(d);
            s->bytes += qint64(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
            s->quadros++;
            return GST_PAD_PROBE_OK;
          },
          saida, nullptr);
      gst_object_unref(pad);
      gst_object_unref(cod);
    }
    if (ritmos && size_t(p.size()) < ritmos->size())
      bench::ritmarCodificador(x, "ritmo", "contar", (*ritmos)[size_t(p.size())].get());
    gst_element_set_state(x, GST_STATE_PLAYING);
    p << x;
  }
  if (p.size() == descricoes.size()) {
    bench::rodarPor(1000);
    if (saida) saida->bytes = saida->quadros = 0;
    if (ritmos)
      for (auto& x : *ritmos) x->codificados = 0;
    r = bench::cpuPorSegundo(medirMs);
  }
  for (auto* x : p) {
    gst_element_set_state(x, GST_STATE_NULL);
    gst_object_unref(x);
  }
  return r;
}

// The engine's encoder settings, from source to BGRx frames, `n` times side by side. The
// receiver decodes in a thread of its own, as a peer's does (and the mesh's tee branches).
double puro(const QString& fonte, int bitrate, int n, Saida* saida = nullptr, std::vector<std::unique_ptr<bench::Ritmo>>* ritmos = nullptr) {
  const QString desc = fonte + QStringLiteral(" ! queue ! ") + vp8Puro.arg(bitrate) + QStringLiteral(" ! rtpvp8pay ! queue ! ") + recepcaoPura;
  return cpuDePipelines(QStringList(n, desc), saida, ritmos);
}

std::vector<std::unique_ptr<bench::Ritmo>> ritmos(const std::vector<double>& quadrosPorS) {
  std::vector<std::unique_ptr<bench::Ritmo>> r;
  for (double q : quadrosPorS) {
    r.push_back(std::make_unique<bench::Ritmo>());
    r.back()->quadrosPorS = q;
  }
  return r;
}

double codificadosPorS(const std::vector<std::unique_ptr<bench::Ritmo>>& r) {
  double q = 0;
  for (const auto& x : r) q += double(x->codificados);
  return q / (medirMs / 1000.0);
}

// The encoded stream's rate, printed beside the engine's: the same work on both sides.
void imprimirSaida(const char* nome, double bytes, double quadros) {
  const double s = medirMs / 1000.0;
  std::printf("figure webrtc_video_%s_kbit_s %.0f\n", nome, bytes * 8 / 1000 / s);
  std::printf("figure webrtc_video_%s_quadros_codificados_por_s %.1f\n", nome, quadros / s);
}

double puroTela(double quadrosPorS, bool imprimir = true) {
  Saida saida;
  auto r = ritmos({quadrosPorS});
  const double cpu = puro(QStringLiteral("ximagesrc use-damage=false show-pointer=false ! videoconvert ! videoscale ! "
                             "videorate drop-only=true ! video/x-raw,format=I420,framerate=%1/1,"
                             "pixel-aspect-ratio=1/1")
                  .arg(telaQuadros),
              telaBitrate, 1, &saida, &r);
  if (imprimir) imprimirSaida("tela_puro", double(saida.bytes), double(saida.quadros));
  return cpu;
}

// Two engines with nothing to send or receive: what their playback (the mixer's silence)
// costs on its own.
double motoresOciosos() {
  Dupla d;
  bench::rodarPor(1000);
  return bench::cpuPorSegundo(medirMs);
}

// A share of the whole screen, one way, with the bit rate a room gives it. `quadrosPorS`: the
// frames its encoder encoded per second while measured.
double motorTela(double* quadrosPorS) {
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
  bench::rodarPor(1000);
  webrtc::RTCRtpSender* sender = d.a.pc->getSenders().first();
  const auto enviado = [sender] {
    const QVariantMap m = relatorio(esperar(sender->getStats()), QStringLiteral("outbound-rtp"));
    return std::pair{m.value(QStringLiteral("bytesSent")).toDouble(), m.value(QStringLiteral("framesEncoded")).toDouble()};
  };
  const auto e0 = enviado();
  const double r = bench::cpuPorSegundo(medirMs);
  const auto e1 = enviado();
  std::printf("figure webrtc_video_tela_quadros_ui_por_s %.1f\n", mostrados / ((medirMs + 1000) / 1000.0));
  // RTP payload bytes, a few percent above the encoder's.
  imprimirSaida("tela", e1.first - e0.first, e1.second - e0.second);
  *quadrosPorS = (e1.second - e0.second) / (medirMs / 1000.0);
  return r;
}

// A mesh of `n` engines: every pair has a connection on which each sends its camera to the
// other, as a call or a room does (one engine per person, one connection per pair). Each engine
// encodes its camera once for all its peers (the same parameters for all). `nome` names the
// figures of the frames shown and key frames sent; `quadrosPorS` gets each engine's encoded
// frames per second while measured.
double motorMalha(int n, int largura, int altura, const char* nome, std::vector<double>* quadrosPorS) {
  std::vector<std::unique_ptr<webrtc::MotorMidia>> motores;
  QList<webrtc::MediaStream*> cameras;
  for (int i = 0; i < n; ++i) {
    motores.emplace_back(esperar(webrtc::MotorMidia::criar(nullptr)));
    motores.back()->setOutputDevice(QStringLiteral("ondrel.nulo"));
    cameras << camera(*motores.back(), QStringLiteral("ondrel.camera.bola"), largura, altura, quadros);
  }
  std::vector<std::unique_ptr<Lado>> lados;
  std::vector<int> motorDoLado;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      auto& oferece = *lados.emplace_back(std::make_unique<Lado>());
      auto& responde = *lados.emplace_back(std::make_unique<Lado>());
      motorDoLado.insert(motorDoLado.end(), {i, j});
      oferece.pc = motores[i]->createPeerConnection(configLoopback());
      responde.pc = motores[j]->createPeerConnection(configLoopback());
      for (Lado* l : {&oferece, &responde})
        QObject::connect(l->pc, &webrtc::RTCPeerConnection::track, l->pc, [l](const webrtc::RTCTrackEvent& e) { l->trilhas << e; });
      ligarCandidatos(oferece, responde);
      ligarCandidatos(responde, oferece);
      oferece.pc->addTrack(cameras[i]->getVideoTracks().first(), {cameras[i]});
      const auto oferta = esperar(oferece.pc->createOffer());
      esperar(oferece.pc->setLocalDescription(oferta));
      esperar(responde.pc->setRemoteDescription(oferta));
      entregarPendentes(oferece, responde);
      // Takes the offered transceiver: one m-line each way.
      responde.pc->addTrack(cameras[j]->getVideoTracks().first(), {cameras[j]});
      const auto resposta = esperar(responde.pc->createAnswer());
      esperar(responde.pc->setLocalDescription(resposta));
      esperar(oferece.pc->setRemoteDescription(resposta));
      entregarPendentes(responde, oferece);
    }
  }
  QList<webrtc::FonteVideo*> fontes;
  const bool todas = ate([&] {
    fontes.clear();
    for (const auto& l : lados)
      if (l->trilhaRecebida() && l->trilhaRecebida()->fonteVideo()->tamanho() == QSize(largura, altura))
        fontes << l->trilhaRecebida()->fonteVideo();
    return fontes.size() == int(lados.size());
  }, 20000);
  if (!todas) {
    std::fprintf(stderr, "mesh of %d: %d of %zu streams shown\n", n, int(fontes.size()), lados.size());
    return -1;
  }
  int mostrados = 0;
  for (webrtc::FonteVideo* f : fontes)
    QObject::connect(f, &webrtc::FonteVideo::quadro, f, [&mostrados](const QImage&) { ++mostrados; });
  bench::rodarPor(1000);
  const auto chaves = [&lados] {
    qlonglong k = 0;
    for (const auto& l : lados)
      for (webrtc::RTCRtpSender* s : l->pc->getSenders())
        k += relatorio(esperar(s->getStats()), QStringLiteral("outbound-rtp")).value(QStringLiteral("keyFramesEncoded")).toLongLong();
    return k;
  };
  // An engine's senders share its one encoding: its count is theirs.
  const auto codificados = [&] {
    std::vector<double> q(size_t(n), 0);
    for (size_t i = 0; i < lados.size(); ++i)
      for (webrtc::RTCRtpSender* s : lados[i]->pc->getSenders())
        q[size_t(motorDoLado[i])] = std::max(
            q[size_t(motorDoLado[i])],
            relatorio(esperar(s->getStats()), QStringLiteral("outbound-rtp")).value(QStringLiteral("framesEncoded")).toDouble());
    return q;
  };
  const std::vector<double> q0 = codificados();
  const qlonglong k0 = chaves();
  const double r = bench::cpuPorSegundo(medirMs);
  const std::vector<double> q1 = codificados();
  quadrosPorS->clear();
  for (int i = 0; i < n; ++i) quadrosPorS->push_back((q1[size_t(i)] - q0[size_t(i)]) / (medirMs / 1000.0));
  // Key frames are the dearest to encode and decode; a peer that misses packets asks for one.
  std::printf("figure webrtc_video_%s_quadros_chave_por_s_por_fluxo %.2f\n", nome,
              (chaves() - k0) / (medirMs / 1000.0) / lados.size());
  // Frames reach the UI as images, as a room would show them.
  std::printf("figure webrtc_video_%s_quadros_ui_por_s_por_fluxo %.1f\n", nome,
              mostrados / ((medirMs + 1000) / 1000.0) / fontes.size());
  for (const auto& l : lados) l->pc->close();
  return r;
}

// The same bare: per peer a source, an encoder fed the engine's rate and a tee to one receiver
// per other peer. `codificados` gets the bare encoders' frames per second.
double puroMalha(int n, int largura, int altura, const std::vector<double>& quadrosPorS, double* codificados) {
  const QString fonte = QStringLiteral(
                            "videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420,width=%1,height=%2,"
                            "framerate=%3/1 ! queue ! ")
                            .arg(largura)
                            .arg(altura)
                            .arg(quadros) +
                        vp8Puro.arg(600000) + QStringLiteral(" ! tee name=t");
  QString desc = fonte;
  for (int j = 1; j < n; ++j) desc += QStringLiteral(" t. ! queue ! rtpvp8pay ! ") + recepcaoPura;
  auto r = ritmos(quadrosPorS);
  const double cpu = cpuDePipelines(QStringList(n, desc), nullptr, &r);
  *codificados = codificadosPorS(r);
  return cpu;
}

double soma(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

void malha() {
  const auto pares = [](int n) { return n * (n - 1) / 2; };
  double m2 = 0, m4 = 0, p2 = 0, p4 = 0;
  for (int n : {2, 3, 4}) {
    const QByteArray nome = "malha_" + QByteArray::number(n);
    std::vector<double> quadrosMotor;
    double quadrosPuro = 0;
    const double m = motorMalha(n, malhaLargura, malhaAltura, nome.constData(), &quadrosMotor);
    const double p = puroMalha(n, malhaLargura, malhaAltura, quadrosMotor, &quadrosPuro);
    std::printf("figure webrtc_video_malha_%d_cpu_s_por_s %.3f\n", n, m);
    std::printf("figure webrtc_video_malha_%d_puro_cpu_s_por_s %.3f\n", n, p);
    std::printf("figure webrtc_video_malha_%d_quadros_codificados_por_s %.1f\n", n, soma(quadrosMotor));
    std::printf("figure webrtc_video_malha_%d_puro_quadros_codificados_por_s %.1f\n", n, quadrosPuro);
    if (n == 2) std::tie(m2, p2) = std::pair{m, p};
    if (n == 4) std::tie(m4, p4) = std::pair{m, p};
  }
  const double extra = (m4 - m2) / (pares(4) - pares(2));
  const double extraPuro = (p4 - p2) / (pares(4) - pares(2));
  std::printf("figure webrtc_video_cpu_por_par_extra_s_por_s %.3f\n", extra);
  std::printf("figure webrtc_video_puro_cpu_por_par_extra_s_por_s %.3f\n", extraPuro);
  std::printf("figure webrtc_video_cpu_por_par_extra_razao %.3f\n", extraPuro > 0 ? extra / extraPuro : -1.0);
}

// Another process keeps the screen changing (a moving ball over the whole screen), so the share
// encodes real motion; its CPU is not this process's.
QProcess* animarTela(const char* programa) {
  auto* p = new QProcess;
  p->start(QString::fromLocal8Bit(programa), {QStringLiteral("--animar")});
  p->waitForStarted();
  bench::rodarPor(1500);
  return p;
}

}  // namespace

bool parte(int argc, char** argv, const char* nome) {
  if (argc < 2) return true;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], nome) == 0) return true;
  return false;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--animar") == 0) return bench::manterTelaEmMovimento(argc, argv, telaLargura, telaAltura, telaQuadros * 2);
  if (!std::getenv("DISPLAY")) {
    if (parte(argc, argv, "tela")) return bench::reexecutarSobXvfb(argv, telaLargura, telaAltura);
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QGuiApplication app(argc, argv);
  gst_init(&argc, &argv);
  bool ok = true;
  if (parte(argc, argv, "camera")) {
    // A call: two engines, one connection, a camera each way.
    std::vector<double> quadrosMotor;
    double quadrosPuro = 0;
    const double m = motorMalha(2, largura, altura, "camera", &quadrosMotor);
    const double p = puroMalha(2, largura, altura, quadrosMotor, &quadrosPuro);
    std::printf("figure webrtc_video_camera_720p30_cpu_s_por_s %.3f\n", m);
    std::printf("figure webrtc_video_camera_720p30_puro_cpu_s_por_s %.3f\n", p);
    std::printf("figure webrtc_video_camera_720p30_quadros_codificados_por_s %.1f\n", soma(quadrosMotor));
    std::printf("figure webrtc_video_camera_720p30_puro_quadros_codificados_por_s %.1f\n", quadrosPuro);
    std::printf("figure webrtc_video_camera_720p30_razao %.3f\n", p > 0 ? m / p : -1.0);
    ok = ok && m > 0;
  }
  if (parte(argc, argv, "tela")) {
    if (QGuiApplication::primaryScreen()->size() != QSize(telaLargura, telaAltura)) {
      std::fprintf(stderr, "the screen share needs a %dx%d screen\n", telaLargura, telaAltura);
      return 1;
    }
    QProcess* animacao = animarTela(argv[0]);
    const double ociosos = motoresOciosos();
    double quadrosTela = 0;
    const double mt = motorTela(&quadrosTela);
    const double pt = puroTela(quadrosTela);
    double ptOciosos = -1;
    {
      Dupla d;
      ptOciosos = puroTela(quadrosTela, false);
    }
    animacao->kill();
    animacao->waitForFinished();
    delete animacao;
    std::printf("figure webrtc_video_tela_1080p15_cpu_s_por_s %.3f\n", mt);
    std::printf("figure webrtc_video_tela_1080p15_puro_cpu_s_por_s %.3f\n", pt);
    std::printf("figure webrtc_video_tela_1080p15_razao %.3f\n", pt > 0 ? mt / pt : -1.0);
    // What the engine's figure holds that no video causes: its two engines' playback (the
    // mixer's silence); and the bare chains beside two such idle engines, the reference for
    // the video path alone.
    std::printf("figure webrtc_video_dois_motores_ociosos_cpu_s_por_s %.3f\n", ociosos);
    std::printf("figure webrtc_video_tela_1080p15_puro_com_motores_ociosos_cpu_s_por_s %.3f\n", ptOciosos);
    std::printf("figure webrtc_video_tela_1080p15_razao_so_video %.3f\n", ptOciosos > 0 ? mt / ptOciosos : -1.0);
    ok = ok && mt > 0;
  }
  if (parte(argc, argv, "malha")) malha();
  return ok ? 0 : 1;
}
