#pragma once
// The voice benchmarks' shared bench pieces: click instants at a live source or a sink's monitor,
// the listening window, and the bare webrtcbin pair (codec, jitter buffer, output sink and the
// host's processor as the engine sets them) that the engine's paths are compared with. All
// pipelines run on the system clock, so capture and render instants compare directly.
#include <QCoreApplication>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include "bench/clique.h"
#include "bench/medidas.h"
#include "bench/webrtc_audio_aparelho.h"
#include "host/mic/elemento_mic.h"
#include "plugins/webrtc/gancho_captura.h"
#include "plugins/webrtc/saida_audio.h"
#include "tests/support/qcoro_teste.h"

namespace bench_audio {

using teste::ate;

constexpr int cliqueMs = 1000;
constexpr int cliques = 8;

// Click instants: the capture side records when a click was captured, the render side when it
// was rendered; the pairs give the delays.
struct Medidor {
  std::mutex m;
  std::vector<GstClockTime> capturas;
  std::vector<GstClockTime> renderizacoes;
  GstClockTime ultimaCaptura = 0, ultimaRenderizacao = 0;

  void capturou(GstClockTime t) {
    std::lock_guard l(m);
    if (t > ultimaCaptura + 100 * GST_MSECOND) capturas.push_back(t), ultimaCaptura = t;
  }
  void renderizou(GstClockTime t) {
    std::lock_guard l(m);
    if (t > ultimaRenderizacao + 100 * GST_MSECOND) renderizacoes.push_back(t), ultimaRenderizacao = t;
  }
  std::vector<double> atrasosMs() {
    std::lock_guard l(m);
    std::vector<double> r;
    for (GstClockTime f : renderizacoes)
      if (const auto a = bench::atrasoDoClique(capturas, f, 900 * GST_MSECOND)) r.push_back(*a);
    return r;
  }
};

// On a live source's src pad: the instant a click was captured = base time + PTS + offset of the
// click. At a sink's monitor that is when the sink played it.
template <bool render = false>
inline void medirCaptura(GstElement* e, Medidor* m) {
  GstPad* pad = gst_element_get_static_pad(e, "src");
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* p, GstPadProbeInfo* info, gpointer d) {
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        GstCaps* caps = gst_pad_get_current_caps(p);
        if (!caps) return GST_PAD_PROBE_OK;
        if (auto o = bench::inicioDoClique(b, caps)) {
          GstElement* el = gst_pad_get_parent_element(p);
          const GstClockTime base = gst_element_get_base_time(el);
          gst_object_unref(el);
          const GstClockTime t = base + GST_BUFFER_PTS(b) + *o;
          if (render)
            static_cast<Medidor*>(d)->renderizou(t);
          else
            static_cast<Medidor*>(d)->capturou(t);
        }
        gst_caps_unref(caps);
        return GST_PAD_PROBE_OK;
      },
      m, nullptr);
  gst_object_unref(pad);
}

// On a synchronising fakesink: handoff happens at render time.
inline void medirRender(GstElement* sink, Medidor* m) {
  g_object_set(sink, "signal-handoffs", TRUE, nullptr);
  g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement* s, GstBuffer* b, GstPad* p, gpointer d) {
    GstCaps* caps = gst_pad_get_current_caps(p);
    if (!caps) return;
    if (auto o = bench::inicioDoClique(b, caps)) {
      GstClock* relogio = gst_element_get_clock(s);
      const GstClockTime agora = gst_clock_get_time(relogio);
      gst_object_unref(relogio);
      static_cast<Medidor*>(d)->renderizou(agora + *o);
    }
    gst_caps_unref(caps);
  }), m);
}

inline void esperarMs(int ms) { ate([] { return false; }, ms); }

inline void relogioDoSistema(GstElement* pipeline) {
  GstClock* sistema = gst_system_clock_obtain();
  gst_pipeline_use_clock(GST_PIPELINE(pipeline), sistema);
  gst_object_unref(sistema);
}

// The latency B's output was configured with in the last run: what it waits for (mouth-to-ear
// minus this is the sending side).
inline double latenciaSaidaMs = -1;

// Where B's audio is heard: its output element (no device), or the benchmark's null sink at its
// monitor; for how long; whether with every core busy.
struct Escuta {
  bool aparelho = false;
  int ms = cliqueMs * cliques;
  bool carga = false;
  // The capture's echo canceller, noise suppressor and gain control (webrtcdsp, with its probe
  // at B's output), as the microphone test fixes them.
  bool dsp = false;
  // The room's capture processing: webrtcdsp with the room's settings on A, fed by an echo probe
  // on A's own playback (silent, as a sender's is), and a probe on B's playback too, as every
  // engine's output has one.
  bool sala = false;
};

struct Resultado {
  std::vector<double> atrasos;
  int subexecucoes = -1;
};

// The sink's monitor as a live capture: what the sink played, when it played it.
class Monitor {
 public:
  explicit Monitor(Medidor* m) : _p(gst_pipeline_new(nullptr)) {
    relogioDoSistema(_p);
    GstElement* src = gst_element_factory_make("pulsesrc", nullptr);
    // Each buffer stamped from the clock as it is read, less what the server still holds: the
    // default slaving fixes the offset once at start and drifts by tens of ms between runs.
    g_object_set(src, "device", bancada::ServidorSom::monitor().toUtf8().constData(), "buffer-time", gint64(20000),
                 "latency-time", gint64(5000), "slave-method", 1 /* re-timestamp */, nullptr);
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    GstCaps* c = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1");
    g_object_set(caps, "caps", c, nullptr);
    gst_caps_unref(c);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(_p), src, caps, sink, nullptr);
    gst_element_link_many(src, caps, sink, nullptr);
    medirCaptura<true>(src, m);
    gst_element_set_state(_p, GST_STATE_PLAYING);
  }
  ~Monitor() {
    gst_element_set_state(_p, GST_STATE_NULL);
    gst_object_unref(_p);
  }

 private:
  GstElement* _p;
};

// The listening window, loaded when asked (the load settles for a second first), counting the
// underruns of `sink` when there is one.
inline int escutar(const Escuta& e, GstElement* sink) {
  std::optional<bancada::CargaCpu> carga;
  if (e.carga) {
    carga.emplace();
    esperarMs(1000);
  }
  if (sink) bancada::Subexecucoes::vigiar(sink);
  esperarMs(e.ms);
  return sink ? bancada::Subexecucoes::contagem() : -1;
}


// --- the bare pair ---

inline constexpr const char* nomeSondaPura = "sonda_par_nu";

inline GstElement* webrtcPuro(GstElement* pipeline, int latencia) {
  GstElement* w = gst_element_factory_make("webrtcbin", nullptr);
  g_object_set(w, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", guint(latencia), nullptr);
  GstWebRTCICE* ice = nullptr;
  g_object_get(w, "ice-agent", &ice, nullptr);
  GObject* agente = nullptr;
  g_object_get(ice, "agent", &agente, nullptr);
  g_object_set(agente, "upnp", FALSE, nullptr);
  g_object_unref(agente);
  gboolean ok;
  g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &ok);
  gst_object_unref(ice);
  // As in the engine: outgoing RTP is not held back by the pipeline's latency, and the
  // transport's threads are real-time (fair to both).
  g_signal_connect(w, "deep-element-added", G_CALLBACK(+[](GstBin*, GstBin*, GstElement* e, gpointer) {
    GstElementFactory* f = gst_element_get_factory(e);
    if (f && g_str_equal(GST_OBJECT_NAME(f), "clocksync")) g_object_set(e, "sync", FALSE, nullptr);
    const bool recebe = f && g_str_equal(GST_OBJECT_NAME(f), "nicesrc");
    if (recebe || (f && g_str_equal(GST_OBJECT_NAME(f), "dtlssrtpenc"))) {
      GstPad* saida = gst_element_get_static_pad(e, "src");
      webrtc::detalhe::SaidaAudio::elevarFiosDe(saida, recebe);
      gst_object_unref(saida);
    }
  }), nullptr);
  gst_bin_add(GST_BIN(pipeline), w);
  return w;
}

inline GstWebRTCSessionDescription* responder(GstElement* w, const char* acao, const char* campo, GstWebRTCSessionDescription* arg) {
  GstPromise* p = gst_promise_new();
  g_signal_emit_by_name(w, acao, arg, p);
  gst_promise_wait(p);
  GstWebRTCSessionDescription* d = nullptr;
  if (campo) gst_structure_get(gst_promise_get_reply(p), campo, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr);
  gst_promise_unref(p);
  return d;
}

// A pipeline's latency follows its elements as any application must make it: recomputed on
// the bus's LATENCY message (on the main thread).
inline void seguirLatencia(GstElement* pipeline) {
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* m, gpointer p) {
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_LATENCY)
          QMetaObject::invokeMethod(QCoreApplication::instance(),
                                    [p] { gst_bin_recalculate_latency(GST_BIN(p)); }, Qt::QueuedConnection);
        return GST_BUS_DROP;
      },
      pipeline, nullptr);
  gst_object_unref(bus);
}

inline Resultado bocaOuvidoPuro(int latencia, Escuta e = {}) {
  Medidor m;
  GstElement* pa = gst_pipeline_new(nullptr);
  GstElement* pb = gst_pipeline_new(nullptr);
  relogioDoSistema(pa);
  relogioDoSistema(pb);
  std::optional<Monitor> monitor;
  if (e.aparelho) monitor.emplace(&m);
  seguirLatencia(pa);
  seguirLatencia(pb);
  GstElement* src = gst_element_factory_make("audiotestsrc", nullptr);
  g_object_set(src, "is-live", TRUE, "wave", 8, "tick-interval", guint64(cliqueMs) * GST_MSECOND, "volume", 0.8,
               "samplesperbuffer", 480, nullptr);
  GstElement* enc = gst_element_factory_make("opusenc", nullptr);
  g_object_set(enc, "bitrate", 32000, "inband-fec", TRUE, "audio-type", 2048, "frame-size", 10,
               "packet-loss-percentage", 5, nullptr);
  GstElement* pay = gst_element_factory_make("rtpopuspay", nullptr);
  g_object_set(pay, "pt", 111u, "ssrc", 4242u, nullptr);
  GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
  GstCaps* c = gst_caps_from_string(
      "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2,ssrc=(uint)4242");
  g_object_set(caps, "caps", c, nullptr);
  gst_caps_unref(c);
  GstElement* conv = gst_element_factory_make("audioconvert", nullptr);
  GstElement* res = gst_element_factory_make("audioresample", nullptr);
  // Captured at 48 kHz like the engine's microphone (no resampler delay on either path).
  GstElement* taxa = gst_element_factory_make("capsfilter", nullptr);
  GstCaps* c48 = gst_caps_from_string("audio/x-raw,rate=48000,channels=1");
  g_object_set(taxa, "caps", c48, nullptr);
  gst_caps_unref(c48);
  GstElement* wa = webrtcPuro(pa, latencia);
  GstElement* wb = webrtcPuro(pb, latencia);
  gst_bin_add_many(GST_BIN(pa), src, taxa, conv, res, enc, pay, caps, nullptr);
  static std::atomic<int> sondas{0};
  const QByteArray sondaA = "sonda-nua-" + QByteArray::number(++sondas);
  const QByteArray sondaB = "sonda-nua-" + QByteArray::number(++sondas);
  GstElement* depoisDaTaxa = taxa;
  if (e.sala) {
    // A's playback, silent as a sender's is: a live silence into its probe and its sink.
    GstElement* silencio = gst_element_factory_make("audiotestsrc", nullptr);
    g_object_set(silencio, "is-live", TRUE, "wave", 4, "samplesperbuffer", 480, nullptr);
    GstElement* s16 = gst_element_factory_make("capsfilter", nullptr);
    GstCaps* cs = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved");
    g_object_set(s16, "caps", cs, nullptr);
    gst_caps_unref(cs);
    GstElement* cvs = gst_element_factory_make("audioconvert", nullptr);
    GstElement* sonda = gst_element_factory_make("webrtcechoprobe", sondaA.constData());
    GstElement* saida = webrtc::detalhe::SaidaAudio::criarSink(e.aparelho ? QString() : QStringLiteral("ondrel.nulo"));
    gst_bin_add_many(GST_BIN(pa), silencio, cvs, s16, sonda, saida, nullptr);
    gst_element_link_many(silencio, cvs, s16, sonda, saida, nullptr);
  }
  if (e.dsp || e.sala) {
    GstElement* convDsp = gst_element_factory_make("audioconvert", nullptr);
    GstElement* dsp = gst_element_factory_make("webrtcdsp", nullptr);
    g_object_set(dsp, "echo-cancel", TRUE, "noise-suppression", TRUE, "gain-control", TRUE, "high-pass-filter", FALSE,
                 "probe", e.sala ? sondaA.constData() : nomeSondaPura, nullptr);
    gst_bin_add_many(GST_BIN(pa), convDsp, dsp, nullptr);
    gst_element_link_many(taxa, convDsp, dsp, nullptr);
    depoisDaTaxa = dsp;
  }
  // With the host's processor, as the engine runs it: F32 in 10 ms blocks.
  if (GstElement* proc = webrtc::criarProcessadorCaptura()) {
    GstElement* f32 = gst_element_factory_make("capsfilter", nullptr);
    GstCaps* cf = gst_caps_from_string("audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=1");
    g_object_set(f32, "caps", cf, nullptr);
    gst_caps_unref(cf);
    GstElement* conv2 = gst_element_factory_make("audioconvert", nullptr);
    GstElement* split = gst_element_factory_make("audiobuffersplit", nullptr);
    g_object_set(split, "output-buffer-duration", 1, 100, nullptr);
    gst_bin_add_many(GST_BIN(pa), conv2, f32, split, proc, nullptr);
    gst_element_link(src, taxa);
    gst_element_link_many(depoisDaTaxa, conv2, f32, split, proc, conv, res, enc, pay, caps, nullptr);
  } else {
    gst_element_link(src, taxa);
    gst_element_link_many(depoisDaTaxa, conv, res, enc, pay, caps, nullptr);
  }
  gst_element_link_pads(caps, "src", wa, "sink_%u");
  medirCaptura(src, &m);
  GstPad* saidaFonte = gst_element_get_static_pad(src, "src");
  webrtc::detalhe::SaidaAudio::elevarFiosDe(saidaFonte);
  gst_object_unref(saidaFonte);
  struct Ctx {
    GstElement* pb;
    Medidor* m;
    bool aparelho;
    GstElement* sonda;
    const char* sondaDaSala;  // the name of B's own probe in a room, or null
    std::atomic<GstElement*> sink{nullptr};
  } ctx{pb, &m, e.aparelho, nullptr, e.sala ? sondaB.constData() : nullptr};
  // The canceller's reference is what B plays, right before its sink; it must exist when A's
  // canceller starts.
  if (e.dsp && !e.sala) {
    ctx.sonda = gst_element_factory_make("webrtcechoprobe", nomeSondaPura);
    gst_bin_add(GST_BIN(pb), ctx.sonda);
  }
  g_signal_connect(wb, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer d) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    auto* x = static_cast<Ctx*>(d);
    GstElement* dep = gst_element_factory_make("rtpopusdepay", nullptr);
    GstElement* dec = gst_element_factory_make("opusdec", nullptr);
    GstElement* cv = gst_element_factory_make("audioconvert", nullptr);
    GstElement* sink = nullptr;
    if (x->aparelho) {
      sink = webrtc::detalhe::SaidaAudio::criarSink(QString::fromLatin1(bancada::ServidorSom::nomeSink));
    } else {
      sink = gst_element_factory_make("fakesink", nullptr);
      g_object_set(sink, "sync", TRUE, "async", FALSE, nullptr);
      medirRender(sink, x->m);
    }
    gst_bin_add_many(GST_BIN(x->pb), dep, dec, cv, sink, nullptr);
    if (x->sonda) {
      gst_element_link_many(dep, dec, cv, x->sonda, sink, nullptr);
    } else if (x->sondaDaSala) {
      // The engine's playback hands S16 stereo to its probe before the sink.
      GstElement* s16 = gst_element_factory_make("capsfilter", nullptr);
      GstCaps* cs = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved");
      g_object_set(s16, "caps", cs, nullptr);
      gst_caps_unref(cs);
      GstElement* sonda = gst_element_factory_make("webrtcechoprobe", x->sondaDaSala);
      gst_bin_add_many(GST_BIN(x->pb), s16, sonda, nullptr);
      gst_element_link_many(dep, dec, cv, s16, sonda, sink, nullptr);
      for (GstElement* e : {sink, sonda, s16}) gst_element_sync_state_with_parent(e);
    } else {
      gst_element_link_many(dep, dec, cv, sink, nullptr);
    }
    for (GstElement* e : {sink, cv, dec, dep}) gst_element_sync_state_with_parent(e);
    GstPad* entrada = gst_element_get_static_pad(dep, "sink");
    webrtc::detalhe::SaidaAudio::elevarFiosDe(entrada);  // the jitter buffer's thread decodes and plays
    gst_pad_link(pad, entrada);
    gst_object_unref(entrada);
    x->sink.store(sink);
  }), &ctx);
  auto candidatos = +[](GstElement*, guint mline, gchar* cand, gpointer outro) {
    g_signal_emit_by_name(outro, "add-ice-candidate", mline, cand);
  };
  // webrtcbin keeps candidates that come before the descriptions.
  g_signal_connect(wa, "on-ice-candidate", G_CALLBACK(candidatos), wb);
  g_signal_connect(wb, "on-ice-candidate", G_CALLBACK(candidatos), wa);
  GstWebRTCRTPTransceiver* t = nullptr;
  GstCaps* rc = gst_caps_from_string("application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2");
  g_signal_emit_by_name(wb, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, rc, &t);
  gst_caps_unref(rc);
  if (t) gst_object_unref(t);
  gst_element_set_state(pa, GST_STATE_PLAYING);
  gst_element_set_state(pb, GST_STATE_PLAYING);
  esperarMs(200);
  GstWebRTCSessionDescription* oferta = responder(wa, "create-offer", "offer", nullptr);
  responder(wa, "set-local-description", nullptr, oferta);
  responder(wb, "set-remote-description", nullptr, oferta);
  GstWebRTCSessionDescription* resposta = responder(wb, "create-answer", "answer", nullptr);
  responder(wb, "set-local-description", nullptr, resposta);
  responder(wa, "set-remote-description", nullptr, resposta);
  gst_webrtc_session_description_free(oferta);
  gst_webrtc_session_description_free(resposta);
  Resultado r;
  if (ate([&ctx] { return ctx.sink.load() != nullptr; }, 10000))
    r.subexecucoes = escutar(e, e.aparelho ? ctx.sink.load() : nullptr);
  GstElement* sink = ctx.sink.load();
  latenciaSaidaMs = sink ? double(gst_base_sink_get_latency(GST_BASE_SINK(sink))) / GST_MSECOND : -1;
  gst_element_set_state(pa, GST_STATE_NULL);
  gst_element_set_state(pb, GST_STATE_NULL);
  QCoreApplication::processEvents();
  gst_object_unref(pa);
  gst_object_unref(pb);
  monitor.reset();
  r.atrasos = m.atrasosMs();
  return r;
}


}  // namespace bench_audio
