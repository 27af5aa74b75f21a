// What a voice call costs the computer, per engine, as a room runs it: two engines in one call
// over loopback, each capturing the default source of a private sound server (a sine, through
// PulseAudio) with the room's default constraints (echo cancellation, noise suppression, gain
// control: webrtcdsp) and the host's microphone processor at its default level, and playing
// into the server's null sink. Beside it, in the same run, a bare two-way call doing the same
// work: per side pulsesrc → webrtcdsp → the same processor element → opusenc (the engine's
// settings) → RTP → udpsink, and udpsrc → jitter buffer (same latency) → opusdec →
// webrtcechoprobe → pulsesink (the engine's sink settings). CPU is the process's over 10 s,
// halved (per engine / per side), in % of one core. Muted is as the room mutes: the capture
// stays open and each sender's track is replaced by none. Leaves out: signalling and ICE/DTLS setup
// (the bare call has neither; both are measured only once connected), SRTP (the bare call
// sends plain RTP), the UI. Also what an idle engine costs (two of them, connected to nothing),
// beside the same process without one.
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <optional>

#include <gst/gst.h>

#include "bench/laco.h"
#include "bench/medidas.h"
#include "host/mic/elemento_mic.h"
#include "host/mic/processador.h"
#include "plugins/webrtc/gancho_captura.h"
#include "plugins/webrtc/saida_audio.h"
#include "tests/plugins/webrtc_apoio.h"
#include "tests/support/pulse_privado.h"

using namespace teste;

namespace {

constexpr const char* nomeSink = "ondrel_custo";
constexpr int janelaMs = 10000;

// The room's constraints for its microphone (app/calls/midia_da_sala_real.cpp).
webrtc::MediaStream* microfoneDaSala(webrtc::MotorMidia& m) {
  const QVariantMap audio{{QStringLiteral("echoCancellation"), true},
                          {QStringLiteral("noiseSuppression"), true},
                          {QStringLiteral("autoGainControl"), true},
                          {QStringLiteral("highpassFilter"), false}};
  return esperar(m.getUserMedia({{QStringLiteral("audio"), audio}}));
}

double cpuPct() { return bench::cpuPorSegundo(janelaMs) * 100.0 / 2.0; }

struct Chamada {
  double aberta = -1, muda = -1;
};

Chamada chamadaDoMotor() {
  Dupla d;
  for (Lado* l : {&d.a, &d.b}) l->motor->setOutputDevice(QString::fromLatin1(nomeSink));
  auto* micA = microfoneDaSala(*d.a.motor);
  auto* micB = microfoneDaSala(*d.b.motor);
  webrtc::RTCRtpSender* envioA = d.a.pc->addTrack(micA->getAudioTracks().first(), {micA});
  webrtc::RTCRtpSender* envioB = d.b.pc->addTrack(micB->getAudioTracks().first(), {micB});
  Dupla::negociar(d.a, d.b);
  Chamada c;
  if (!d.conectados() || !ate([&] { return d.a.trilhas.size() == 1 && d.b.trilhas.size() == 1; }, 5000)) return c;
  bench::rodarPor(2000);
  c.aberta = cpuPct();
  // As the room mutes: the capture stays open and the senders stop sending.
  esperar(envioA->replaceTrack(nullptr));
  esperar(envioB->replaceTrack(nullptr));
  bench::rodarPor(1000);
  c.muda = cpuPct();
  return c;
}

GstElement* fazer(GstElement* bin, const char* fabrica) {
  GstElement* e = gst_element_factory_make(fabrica, nullptr);
  if (e) gst_bin_add(GST_BIN(bin), e);
  return e;
}

GstElement* caps(GstElement* bin, const char* texto) {
  GstElement* f = fazer(bin, "capsfilter");
  GstCaps* c = gst_caps_from_string(texto);
  g_object_set(f, "caps", c, nullptr);
  gst_caps_unref(c);
  return f;
}

// One side of the bare call: sends to `porta`, receives on `escuta`; `sonda` names its
// playback's echo probe, which its webrtcdsp follows.
GstElement* ladoNu(int porta, int escuta, const char* sonda) {
  GstElement* p = gst_pipeline_new(nullptr);
  GstElement* src = fazer(p, "pulsesrc");
  GstElement* c1 = fazer(p, "audioconvert");
  GstElement* r1 = fazer(p, "audioresample");
  GstElement* taxa = caps(p, "audio/x-raw,rate=48000");
  GstElement* dsp = fazer(p, "webrtcdsp");
  g_object_set(dsp, "probe", sonda, "echo-cancel", TRUE, "noise-suppression", TRUE, "gain-control", TRUE,
               "high-pass-filter", FALSE, nullptr);
  GstElement* c2 = fazer(p, "audioconvert");
  GstElement* f32 = caps(p, "audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=1");
  GstElement* split = fazer(p, "audiobuffersplit");
  g_object_set(split, "output-buffer-duration", 1, 100, nullptr);
  GstElement* proc = webrtc::criarProcessadorCaptura();
  if (proc) gst_bin_add(GST_BIN(p), proc);
  GstElement* c3 = fazer(p, "audioconvert");
  GstElement* r3 = fazer(p, "audioresample");
  GstElement* mono = caps(p, "audio/x-raw,rate=48000,channels=1");
  GstElement* enc = fazer(p, "opusenc");
  g_object_set(enc, "bitrate", 32000, "inband-fec", TRUE, "audio-type", 2048, "frame-size", 10,
               "packet-loss-percentage", 5, nullptr);
  GstElement* pay = fazer(p, "rtpopuspay");
  GstElement* udpsink = fazer(p, "udpsink");
  g_object_set(udpsink, "host", "127.0.0.1", "port", porta, "sync", FALSE, "async", FALSE, nullptr);
  if (proc)
    gst_element_link_many(src, c1, r1, taxa, dsp, c2, f32, split, proc, c3, r3, mono, enc, pay, udpsink, nullptr);
  else
    gst_element_link_many(src, c1, r1, taxa, dsp, c2, f32, split, c3, r3, mono, enc, pay, udpsink, nullptr);

  GstElement* udpsrc = fazer(p, "udpsrc");
  GstCaps* rtp = gst_caps_from_string("application/x-rtp,media=audio,encoding-name=OPUS,payload=96,clock-rate=48000");
  g_object_set(udpsrc, "address", "127.0.0.1", "port", escuta, "caps", rtp, nullptr);
  gst_caps_unref(rtp);
  GstElement* jb = fazer(p, "rtpjitterbuffer");
  g_object_set(jb, "latency", guint(webrtc::MotorMidia::latenciaJitterPadraoMs), nullptr);
  GstElement* dep = fazer(p, "rtpopusdepay");
  GstElement* dec = fazer(p, "opusdec");
  g_object_set(dec, "plc", TRUE, "use-inband-fec", FALSE, nullptr);
  GstElement* c4 = fazer(p, "audioconvert");
  GstElement* r4 = fazer(p, "audioresample");
  GstElement* s16 = caps(p, "audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved");
  GstElement* probe = gst_element_factory_make("webrtcechoprobe", sonda);
  gst_bin_add(GST_BIN(p), probe);
  GstElement* sink = webrtc::detalhe::SaidaAudio::criarSink(QString::fromLatin1(nomeSink));
  gst_bin_add(GST_BIN(p), sink);
  gst_element_link_many(udpsrc, jb, dep, dec, c4, r4, s16, probe, sink, nullptr);
  for (GstElement* e : {src, udpsrc, dep}) {
    GstPad* pad = gst_element_get_static_pad(e, "src");
    webrtc::detalhe::SaidaAudio::elevarFiosDe(pad);
    gst_object_unref(pad);
  }
  return p;
}

double chamadaNua() {
  const int porta = 40000 + int(QRandomGenerator::global()->bounded(10000)) * 2;
  GstElement* a = ladoNu(porta, porta + 1, "custo-sonda-a");
  GstElement* b = ladoNu(porta + 1, porta, "custo-sonda-b");
  gst_element_set_state(a, GST_STATE_PLAYING);
  gst_element_set_state(b, GST_STATE_PLAYING);
  // Each side's output must be playing what the other sends, or the figure is not a call's.
  std::atomic<int> recebidos{0};
  for (GstElement* p : {a, b}) {
    GstElement* dec = nullptr;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(p));
    GValue v = G_VALUE_INIT;
    while (!dec && gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
      auto* e = GST_ELEMENT(g_value_get_object(&v));
      if (g_str_equal(GST_OBJECT_NAME(gst_element_get_factory(e)), "opusdec")) dec = e;
      g_value_reset(&v);
    }
    g_value_unset(&v);
    gst_iterator_free(it);
    GstPad* pad = gst_element_get_static_pad(dec, "src");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer d) {
          static_cast<std::atomic<int>*>(d)->fetch_add(1);
          return GST_PAD_PROBE_OK;
        },
        &recebidos, nullptr);
    gst_object_unref(pad);
  }
  bench::rodarPor(3000);
  const int antes = recebidos.load();
  const double r = cpuPct();
  // 10 ms frames both ways over the window, less what a loaded machine may drop.
  if (recebidos.load() - antes < janelaMs / 10) {
    std::fprintf(stderr, "the bare call did not carry audio both ways (%d frames)\n", recebidos.load() - antes);
    return -1;
  }
  for (GstElement* p : {a, b}) {
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
  }
  return r;
}

// Two engines as a call leaves them before it starts or after it ends: each with its
// connection, no track either way. Per engine, in CPU seconds per second; beside it the same
// process with no engine, over the same window.
std::pair<double, double> motoresOciosos() {
  bench::rodarPor(500);
  const double semMotor = bench::cpuPorSegundo(janelaMs / 2);
  Dupla d;
  bench::rodarPor(2000);
  return {bench::cpuPorSegundo(janelaMs / 2) / 2.0, semMotor};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gst_init(&argc, &argv);
  teste::PulsePrivado som;
  if (!som.iniciar(QString::fromLatin1(nomeSink), 440)) {
    std::fprintf(stderr, "no private PulseAudio daemon (scripts/setup installs pulseaudio)\n");
    return 1;
  }
  // The daemon opens its socket a moment after it starts.
  bool pronto = false;
  for (int i = 0; i < 150 && !pronto; ++i) {
    GstElement* s = webrtc::detalhe::SaidaAudio::criarSink(QString::fromLatin1(nomeSink));
    pronto = s != nullptr;
    if (s) {
      gst_element_set_state(s, GST_STATE_NULL);
      gst_object_unref(s);
    } else {
      QThread::msleep(100);
    }
  }
  if (!pronto) {
    std::fprintf(stderr, "the private PulseAudio daemon did not open its sink\n");
    return 1;
  }
  processador_mic::processador().configurar(1.0, "isolamento", std::nullopt);
  webrtc::definirGanchoCaptura([] { return elemento_mic::criar(); });
  const auto [ocioso, semMotor] = motoresOciosos();
  const Chamada motor = chamadaDoMotor();
  const double nua = chamadaNua();
  webrtc::definirGanchoCaptura({});
  std::printf("figure chamada_cpu_pct %.1f\n", motor.aberta);
  std::printf("figure chamada_nua_cpu_pct %.1f\n", nua);
  std::printf("figure chamada_razao %.2f\n", nua > 0 ? motor.aberta / nua : -1.0);
  std::printf("figure chamada_mudo_cpu_pct %.1f\n", motor.muda);
  std::printf("figure chamada_mudo_razao_aberta %.2f\n", motor.aberta > 0 ? motor.muda / motor.aberta : -1.0);
  std::printf("figure motor_ocioso_cpu_s_por_s %.4f\n", ocioso);
  std::printf("figure processo_sem_motor_cpu_s_por_s %.4f\n", semMotor);
  return 0;
}
