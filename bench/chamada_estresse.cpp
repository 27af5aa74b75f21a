// Stress harness for calls that go silent (not a CI test): N two-engine calls in a row, P at a
// time (one child process each), beside a busy thread per core in this process. Each call sends a
// tone each way; it passes when each side's output carries the other's tone within 2 s of
// "connected" and then keeps carrying it for the listening time with no gap over 200 ms. A
// failed call prints what its pipelines were doing (element states, mixer inputs, buffers
// arriving at each mixer input and leaving the mixer, RTP received) before it is torn down.
//
//   chamada_estresse [--chamadas N] [--paralelas P] [--carga FIOS] [--segundos S] [--aparelho ID]
//                    [--dsp]
// Prints one line per call and a final `figure`-free summary: calls, silent calls.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gst/audio/audio.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <time.h>

#include "bench/webrtc_audio_aparelho.h"
#include "tests/plugins/webrtc_apoio.h"

using namespace teste;

namespace {

// Milliseconds on the monotonic clock, so a change of wall time cannot create or hide a gap.
// Streaming threads and the main thread both take their times from here, which is why their values
// can be subtracted from one another.
double agoraMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Nanoseconds to milliseconds with one decimal, so 1500000 prints as 1.5. An unset time prints as
// "-" instead of a huge number.
QString tempo(GstClockTime t) {
  return GST_CLOCK_TIME_IS_VALID(t) ? QString::number(double(t) / 1e6, 'f', 1) : QStringLiteral("-");
}

// What one engine's output carried: buffers, and when the last loud one passed.
struct Escuta {
  // Written by the probes of escutarSaida on streaming threads and read by the main thread during
  // the call, hence the atomics. Times are agoraMs values, and 0 in them means it has not happened
  // yet.
  std::atomic<quint64> buffers{0};
  std::atomic<double> primeiroAlto{0};
  std::atomic<double> ultimoAlto{0};
  std::atomic<double> maiorLacuna{0};
  std::atomic<double> lacunaEm{0};       // when the longest gap ended
  std::atomic<double> ultimoBuffer{0};
  std::atomic<double> maiorSemBuffer{0};  // the longest time without any buffer
  // Gaps are recorded only while this is on. The last arrival times are kept up regardless, so a
  // gap already open when it is switched on is counted from its real start.
  std::atomic<bool> medindo{false};
  std::atomic<GstClockTime> primeiroPts{GST_CLOCK_TIME_NONE};
  std::atomic<double> primeiroEm{0};
  QString segmento;  // the last segment event, set before buffers
};

// A fraction of full scale, about -26 dBFS, in the same unit rmsS16 returns. Buffers below it
// count as silence even though they do arrive.
constexpr double limiarRms = 0.05;  // a tone of amplitude 0.5 has an RMS of ~0.35

// Root mean square of a buffer of signed 16-bit samples, channels taken together, scaled so that
// full scale is 1. An empty buffer or one that cannot be mapped gives 0 and so passes for silence.
double rmsS16(GstBuffer* b) {
  GstMapInfo m;
  if (!gst_buffer_map(b, &m, GST_MAP_READ)) return 0;
  const auto* s = reinterpret_cast<const qint16*>(m.data);
  const size_t n = m.size / 2;
  double soma = 0;
  for (size_t i = 0; i < n; ++i) soma += double(s[i]) * double(s[i]);
  gst_buffer_unmap(b, &m);
  return n ? std::sqrt(soma / double(n)) / 32768.0 : 0;
}

// Hooks two probes on the output element's sink pad, one for segment events and one for buffers.
// They keep the raw pointer with no destroy callback, so ownership of the Escuta stays with the
// caller. The pad reference is dropped at the end because the element holds its own.
void escutarSaida(GstElement* sink, Escuta* e) {
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad*, GstPadProbeInfo* info, gpointer d) {
        GstEvent* ev = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(ev) == GST_EVENT_SEGMENT) {
          const GstSegment* seg;
          gst_event_parse_segment(ev, &seg);
          static_cast<Escuta*>(d)->segmento = QStringLiteral("start %1 base %2 time %3 rate %4")
                                                  .arg(double(seg->start) / 1e6).arg(double(seg->base) / 1e6)
                                                  .arg(double(seg->time) / 1e6).arg(seg->rate);
        }
        return GST_PAD_PROBE_OK;
      },
      e, nullptr);
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* p, GstPadProbeInfo* info, gpointer d) {
        auto* e = static_cast<Escuta*>(d);
        // fetch_add returns the old count, so this branch runs for the first buffer alone. It
        // notes the buffer's timestamp beside the element's running time (clock minus base time)
        // on arrival; comparing the two shows whether the stream began early or late. Without a
        // clock the running time is -1.
        if (e->buffers.fetch_add(1) == 0) {
          e->primeiroPts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
          GstElement* el = gst_pad_get_parent_element(p);
          GstClock* c = gst_element_get_clock(el);
          e->primeiroEm = c ? double(gst_clock_get_time(c) - gst_element_get_base_time(el)) / 1e6 : -1;
          if (c) gst_object_unref(c);
          gst_object_unref(el);
        }
        const double t = agoraMs();
        // Timed before the loudness test, so silent buffers count as arrivals here. A long
        // maiorLacuna with a short maiorSemBuffer therefore means the output was fed silence,
        // while two long ones mean it was not fed at all.
        const double b = e->ultimoBuffer.exchange(t);
        if (e->medindo.load() && b > 0 && t - b > e->maiorSemBuffer.load()) e->maiorSemBuffer = t - b;
        // Quiet buffers leave here without touching ultimoAlto, which lets a silence grow until
        // the next loud one closes it.
        if (rmsS16(GST_PAD_PROBE_INFO_BUFFER(info)) < limiarRms) return GST_PAD_PROBE_OK;
        if (e->primeiroAlto.load() == 0) e->primeiroAlto = t;
        const double antes = e->ultimoAlto.exchange(t);
        // Loud buffers at 1000 and 1250 ms make a gap of 250 that ended at 1250. A gap is known
        // only once sound returns, so a silence still going on has to be worked out by umaChamada
        // from ultimoAlto.
        if (e->medindo.load() && antes > 0 && t - antes > e->maiorLacuna.load()) {
          e->maiorLacuna = t - antes;
          e->lacunaEm = t;
        }
        return GST_PAD_PROBE_OK;
      },
      e, nullptr);
  gst_object_unref(pad);
}

// First element at any depth whose factory has this name, or null. The caller owns the returned
// reference, which is taken here because resetting the GValue drops the iterator's. A result other
// than OK from the iterator, a resync included, ends the search.
GstElement* acharFabrica(GstElement* bin, const char* fabrica) {
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
  GValue v = G_VALUE_INIT;
  GstElement* achado = nullptr;
  while (!achado && gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
    auto* e = GST_ELEMENT(g_value_get_object(&v));
    GstElementFactory* f = gst_element_get_factory(e);
    if (f && g_strcmp0(GST_OBJECT_NAME(f), fabrica) == 0) achado = GST_ELEMENT(gst_object_ref(e));
    g_value_reset(&v);
  }
  g_value_unset(&v);
  gst_iterator_free(it);
  return achado;
}

struct Contagem {
  std::atomic<quint64> n{0};
  GstClockTime ultimoPts = GST_CLOCK_TIME_NONE;
};

// Counts buffers through `pad` for `ms`, with the last PTS seen.
quint64 contarPor(GstPad* pad, int ms, GstClockTime* pts) {
  // Counts with a temporary probe and blocks the caller for the full ms, since the condition given
  // to ate never holds. When nothing passes, the result is 0 and pts is set to an invalid time,
  // which tempo prints as "-".
  auto c = std::make_shared<Contagem>();
  const gulong id = gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer d) {
        auto* c = static_cast<Contagem*>(d);
        c->n.fetch_add(1);
        c->ultimoPts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
        return GST_PAD_PROBE_OK;
      },
      c.get(), nullptr);
  ate([] { return false; }, ms);
  gst_pad_remove_probe(pad, id);
  if (pts) *pts = c->ultimoPts;
  return c->n.load();
}


// Prints the state of one side from the output back to the network. It has to run before the Dupla
// goes, as it probes the live pipeline, and it takes at least 500 ms for each mixer input plus 500
// ms for the mixer's output.
void diagnosticar(const char* nome, Lado& l, Escuta& e) {
  std::printf("  %s: output got %llu buffers, first pts %s at running time %.1f, segment %s\n", nome,
              (unsigned long long)e.buffers.load(), qPrintable(tempo(e.primeiroPts.load())), e.primeiroEm.load(),
              qPrintable(e.segmento));
  GstElement* p = l.motor->pipeline();
  GstClock* relogio = gst_element_get_clock(p);
  const GstClockTime agora = relogio ? gst_clock_get_time(relogio) - gst_element_get_base_time(p) : GST_CLOCK_TIME_NONE;
  if (relogio) gst_object_unref(relogio);
  GstState atual, pendente;
  // A timeout of 0 asks for the state as it is now. Waiting here could block on the very element
  // that is stuck; a pending state other than VOID_PENDING shows a change still under way.
  gst_element_get_state(p, &atual, &pendente, 0);
  std::printf("  %s: pipeline %s/%s, running time %s ms\n", nome, gst_element_state_get_name(atual),
              gst_element_state_get_name(pendente), qPrintable(tempo(agora)));
  for (int i = 0; i < l.trilhas.size(); ++i)
    std::printf("  %s: track %d level %.3f\n", nome, i, l.trilhas[i].track->audioLevel());
  // Packet counts tell a network that delivers nothing from audio that is lost after reception.
  const auto stats = esperar(l.pc->getStats());
  for (const QVariantMap& r : stats)
    if (r.value(QStringLiteral("type")) == QLatin1String("inbound-rtp"))
      std::printf("  %s: inbound-rtp %s packetsReceived %lld packetsLost %lld\n", nome,
                  qPrintable(r.value(QStringLiteral("kind")).toString()),
                  r.value(QStringLiteral("packetsReceived")).toLongLong(), r.value(QStringLiteral("packetsLost")).toLongLong());
  if (GstElement* jb = acharFabrica(p, "rtpjitterbuffer")) {
    GstStructure* st = nullptr;
    // The property hands over its own copy of the structure, freed below once it has been turned
    // into text.
    g_object_get(jb, "stats", &st, nullptr);
    guint lat = 0;
    gint modo = 0;
    g_object_get(jb, "latency", &lat, "mode", &modo, nullptr);
    gchar* texto = st ? gst_structure_to_string(st) : nullptr;
    std::printf("  %s: jitter buffer latency %u mode %d %s\n", nome, lat, modo, texto ? texto : "");
    g_free(texto);
    if (st) gst_structure_free(st);
    gst_object_unref(jb);
  }
  if (GstElement* mixer = acharFabrica(p, "audiomixer")) {
    GstIterator* it = gst_element_iterate_sink_pads(mixer);
    GValue v = G_VALUE_INIT;
    while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
      auto* pad = GST_PAD(g_value_get_object(&v));
      GstPad* par = gst_pad_get_peer(pad);
      GstClockTime pts;
      // Inputs are counted one after another, so the numbers cover successive half seconds and not
      // the same one.
      const quint64 n = contarPor(pad, 500, &pts);
      std::printf("  %s: mixer %s from %s:%s flushing %d eos %d, %llu buffers in 500 ms, last pts %s\n", nome,
                  GST_PAD_NAME(pad), par ? GST_DEBUG_PAD_NAME(par) : "-", "", GST_PAD_IS_FLUSHING(pad),
                  GST_PAD_IS_EOS(pad), (unsigned long long)n, qPrintable(tempo(pts)));
      if (par) gst_object_unref(par);
      g_value_reset(&v);
    }
    g_value_unset(&v);
    gst_iterator_free(it);
    GstPad* src = gst_element_get_static_pad(mixer, "src");
    // Indexed by GstTaskState, whose values are 0 started, 1 stopped and 2 paused; the order of
    // the words must follow it.
    static const char* const estados[] = {"started", "stopped", "paused"};
    std::printf("  %s: mixer task %s\n", nome, estados[gst_pad_get_task_state(src)]);
    if (GstElement* silencio = acharFabrica(p, "audiotestsrc")) {
      GstPad* s = gst_element_get_static_pad(silencio, "src");
      std::printf("  %s: first test source's task %s\n", nome, estados[gst_pad_get_task_state(s)]);
      gst_object_unref(s);
      gst_object_unref(silencio);
    }
    GstClockTime pts;
    const quint64 n = contarPor(src, 500, &pts);
    std::printf("  %s: mixer src %llu buffers in 500 ms, last pts %s\n", nome, (unsigned long long)n, qPrintable(tempo(pts)));
    // A mixer that pushes nothing may be held up by the sink downstream, so the sink's clock, base
    // time and latency are set against the pipeline's. A different base time or clock would make
    // the sink wait for the wrong moment.
    if (n == 0) {
      GstElement* sink = l.motor->elementoDeSaida();
      GstClock* rs = gst_element_get_clock(sink);
      const GstClockTime agoraSink = rs ? gst_clock_get_time(rs) : GST_CLOCK_TIME_NONE;
      std::printf("  %s: sink base %s pipeline base %s clock now %s same clock %d, sink latency %s\n", nome,
                  qPrintable(tempo(gst_element_get_base_time(sink))), qPrintable(tempo(gst_element_get_base_time(p))),
                  qPrintable(tempo(agoraSink)), rs == gst_pipeline_get_pipeline_clock(GST_PIPELINE(p)),
                  qPrintable(tempo(gst_base_sink_get_latency(GST_BASE_SINK(sink)))));
      if (rs) gst_object_unref(rs);
      GstSample* amostra = nullptr;
      g_object_get(sink, "last-sample", &amostra, nullptr);
      if (amostra) {
        // The buffer and the segment are borrowed from the sample, so they are printed before it
        // is released. At rate 1 the running time is pts - start + base: a pts of 500 ms with
        // start 0 and base 200 plays at 700 ms.
        GstBuffer* b = gst_sample_get_buffer(amostra);
        const GstSegment* seg = gst_sample_get_segment(amostra);
        std::printf("  %s: sink last pts %s, segment start %s base %s time %s -> running %s\n", nome,
                    qPrintable(tempo(GST_BUFFER_PTS(b))), qPrintable(tempo(seg->start)), qPrintable(tempo(seg->base)),
                    qPrintable(tempo(seg->time)),
                    qPrintable(tempo(gst_segment_to_running_time(seg, GST_FORMAT_TIME, GST_BUFFER_PTS(b)))));
        gst_sample_unref(amostra);
      }
      GstClockTime lat = 0;
      g_object_get(mixer, "latency", &lat, nullptr);
      std::printf("  %s: mixer latency property %s\n", nome, qPrintable(tempo(lat)));
    }
    // With ESTRESSE_GDB set, gdb attaches to this very process and writes the stack of its
    // threads. The call blocks until gdb has detached, and the audio stands still meanwhile.
    if (n == 0 && qEnvironmentVariableIsSet("ESTRESSE_GDB")) {
      const QString arquivo = QStringLiteral("/tmp/silencio/bt-%1-%2.txt").arg(QCoreApplication::applicationPid()).arg(QLatin1String(nome));
      QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("gdb -p %1 -batch -ex 'thread apply all bt' > %2 2>&1").arg(QCoreApplication::applicationPid()).arg(arquivo)});
      std::printf("  %s: backtraces in %s\n", nome, qPrintable(arquivo));
    }
    gst_object_unref(src);
    gst_object_unref(mixer);
  }
  // Elements not in PLAYING.
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(p));
  GValue v = G_VALUE_INIT;
  while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
    auto* e = GST_ELEMENT(g_value_get_object(&v));
    GstState s, pend;
    // Again a timeout of 0. An element is listed unless it is in PLAYING with no change pending,
    // so a healthy pipeline prints nothing here.
    gst_element_get_state(e, &s, &pend, 0);
    if (s != GST_STATE_PLAYING || pend != GST_STATE_VOID_PENDING)
      std::printf("  %s: %s is %s/%s\n", nome, GST_OBJECT_NAME(e), gst_element_state_get_name(s),
                  gst_element_state_get_name(pend));
    g_value_reset(&v);
  }
  g_value_unset(&v);
  gst_iterator_free(it);
  const QByteArray dot = QByteArray("estresse-") + nome;
  // GStreamer writes this graph only when GST_DEBUG_DUMP_DOT_DIR is set; otherwise the line has no
  // effect.
  GST_DEBUG_BIN_TO_DOT_FILE_WITH_TS(GST_BIN(p), GST_DEBUG_GRAPH_SHOW_ALL, dot.constData());
}

// The longest time between two buffers through one pad, and when it ended.
struct Etapa {
  QString nome;
  std::atomic<double> ultimo{0};
  std::atomic<double> maior{0};
  std::atomic<double> em{0};
  // Points at one flag shared by the stages of both sides, so a single store in umaChamada starts
  // the measuring everywhere.
  std::atomic<bool>* medindo = nullptr;
};

// Puts a gap meter on chosen pads along the way from source to network and from network to
// decoder. In a failed call, the first stage with a long gap is where the flow stopped. The
// pipeline is walked once, so elements added afterwards are not watched.
void vigiarEtapas(GstElement* pipeline, std::vector<std::unique_ptr<Etapa>>& etapas, std::atomic<bool>* medindo,
                  const char* lado) {
  struct Alvo {
    const char* fabrica;
    const char* pad;
  };
  for (const Alvo& a : {Alvo{"audiotestsrc", "src"}, Alvo{"opusenc", "src"}, Alvo{"rtpopuspay", "src"},
                        Alvo{"rtpfunnel", "src"}, Alvo{"nicesink", "sink"},
                        Alvo{"nicesrc", "src"}, Alvo{"rtpjitterbuffer", "src"}, Alvo{"opusdec", "src"}}) {
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue v = G_VALUE_INIT;
    while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
      auto* e = GST_ELEMENT(g_value_get_object(&v));
      GstElementFactory* f = gst_element_get_factory(e);
      if (f && g_strcmp0(GST_OBJECT_NAME(f), a.fabrica) == 0) {
        if (GstPad* pad = gst_element_get_static_pad(e, a.pad)) {
          // Held by pointer because the probe keeps the address: the vector may move its pointers
          // as it grows, but the Etapa itself stays put.
          auto etapa = std::make_unique<Etapa>();
          etapa->nome = QStringLiteral("%1 %2.%3").arg(QLatin1String(lado), QLatin1String(GST_OBJECT_NAME(e)), QLatin1String(a.pad));
          etapa->medindo = medindo;
          // Buffer lists have to be asked for by name, since a probe for buffers alone is not
          // called for them. A list counts as one arrival.
          gst_pad_add_probe(
              pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
              [](GstPad*, GstPadProbeInfo*, gpointer d) {
                auto* et = static_cast<Etapa*>(d);
                const double t = agoraMs();
                const double antes = et->ultimo.exchange(t);
                if (et->medindo->load() && antes > 0 && t - antes > et->maior.load()) {
                  et->maior = t - antes;
                  et->em = t;
                }
                return GST_PAD_PROBE_OK;
              },
              etapa.get(), nullptr);
          gst_object_unref(pad);
          etapas.push_back(std::move(etapa));
        }
      }
      g_value_reset(&v);
    }
    gst_iterator_free(it);
  }
}

// Opens an audio-only capture from the named device, with one switch for echo cancellation, noise
// suppression and gain control together. It blocks until the stream is there.
webrtc::MediaStream* microfoneCom(webrtc::MotorMidia& m, const QString& aparelho, bool dsp) {
  QVariantMap audio{{QStringLiteral("deviceId"), aparelho},
                    {QStringLiteral("echoCancellation"), dsp},
                    {QStringLiteral("noiseSuppression"), dsp},
                    {QStringLiteral("autoGainControl"), dsp}};
  return esperar(m.getUserMedia({{QStringLiteral("audio"), audio}}));
}

struct Opcoes {
  // In the parent this is the total over the children; in a child it is that child's own share.
  int chamadas = 20;
  int paralelas = 4;
  // Negative means one busy thread per core, and 0 means no load at all.
  int carga = -1;
  int segundos = 10;
  QString aparelho = QStringLiteral("ondrel.nulo");
  bool dsp = false;
};

// One call; "" when both sides heard each other throughout, else what went wrong.
QString umaChamada(const Opcoes& o, int n) {
  std::vector<std::unique_ptr<Etapa>> etapas;  // outlives the pipelines whose probes use them
  Dupla d;
  Escuta ouveA, ouveB;  // what A's output carried (B's tone), what B's did
  if (o.aparelho != QLatin1String("ondrel.nulo")) {
    d.a.motor->setOutputDevice(o.aparelho);
    d.b.motor->setOutputDevice(o.aparelho);
  }
  // The output element is taken after the device has been chosen, and probed before any track is
  // added, so nothing the peer sends can pass unseen.
  escutarSaida(d.a.motor->elementoDeSaida(), &ouveA);
  escutarSaida(d.b.motor->elementoDeSaida(), &ouveB);
  auto* micA = microfoneCom(*d.a.motor, QStringLiteral("ondrel.tom.440"), o.dsp);
  auto* micB = microfoneCom(*d.b.motor, QStringLiteral("ondrel.tom.660"), o.dsp);
  d.a.pc->addTrack(micA->getAudioTracks().first(), {micA});
  d.b.pc->addTrack(micB->getAudioTracks().first(), {micB});
  Dupla::negociar(d.a, d.b);
  // Returns before the diagnosis, so there is no FAILED block for this case. filho still reports
  // the call as "silenciosa", since any non-empty text counts as a failure.
  if (!d.conectados(20000)) return QStringLiteral("never connected");
  const double conectado = agoraMs();
  // With ESTRESSE_FILAS set, lists A's elements with their parents and what feeds them, to see how
  // the pipeline was wired once connected.
  if (qEnvironmentVariableIsSet("ESTRESSE_FILAS")) {
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(d.a.motor->pipeline()));
    GValue v = G_VALUE_INIT;
    while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
      auto* e = GST_ELEMENT(g_value_get_object(&v));
      GstPad* sp = gst_element_get_static_pad(e, "sink");
      GstPad* par = sp ? gst_pad_get_peer(sp) : nullptr;
      std::printf("element %s in %s, fed by %s\n", GST_OBJECT_NAME(e), GST_OBJECT_NAME(GST_OBJECT_PARENT(e)),
                  par ? GST_DEBUG_PAD_NAME(par) : "-", "");
      if (par) gst_object_unref(par);
      if (sp) gst_object_unref(sp);
      g_value_reset(&v);
    }
    gst_iterator_free(it);
  }
  QString falha;
  std::atomic<bool> medindoEtapas{false};
  // Done after the connection because the walk finds just the elements that exist at that moment.
  // Both sides append to the same list, told apart by the "A" and "B" in the names.
  vigiarEtapas(d.a.motor->pipeline(), etapas, &medindoEtapas, "A");
  vigiarEtapas(d.b.motor->pipeline(), etapas, &medindoEtapas, "B");
  // primeiroAlto keeps the first loud buffer since the probes were attached, so sound that came
  // before this wait already satisfies it.
  const bool ouviram = ate([&] { return ouveA.primeiroAlto.load() > 0 && ouveB.primeiroAlto.load() > 0; }, 2000);
  if (!ouviram) {
    falha = QStringLiteral("not heard within 2 s: A %1, B %2").arg(ouveA.primeiroAlto.load() > 0 ? "hears" : "silent",
                                                                  ouveB.primeiroAlto.load() > 0 ? "hears" : "silent");
  } else {
    // Switched on once both sides have been heard, which keeps the gaps of the start-up out of the
    // result.
    ouveA.medindo = ouveB.medindo = true;
    medindoEtapas = true;
    // Listens for the whole time asked (10 s by default) but stops early once either side has been
    // silent for over a second, so that the diagnosis finds the fault still present.
    ate([&] {
      const double t = agoraMs();
      return t - ouveA.ultimoAlto.load() > 1000 || t - ouveB.ultimoAlto.load() > 1000;
    }, o.segundos * 1000);
    // Gaps are measured on the streaming threads; this thread, at normal priority on a loaded
    // machine, may read the clock hundreds of ms late, so only a silence that lasts is taken
    // from here.
    const double t = agoraMs();
    for (auto [nome, e] : {std::pair{"A", &ouveA}, std::pair{"B", &ouveB}}) {
      // The silence still open at the end. A cauda of 600 ms is ignored as possible lateness of
      // this thread; one of 1500 ms counts as a gap ending now. The larger of it and the longest
      // closed gap is held against the 200 ms limit.
      const double cauda = t - e->ultimoAlto.load();
      const double lacuna = std::max(e->maiorLacuna.load(), cauda > 1000 ? cauda : 0);
      if (lacuna > 200)
        falha += QStringLiteral("%1 silent for %2 ms, ending %3 ms after connected (longest without any buffer %4 ms); ")
                     .arg(QLatin1String(nome))
                     .arg(lacuna, 0, 'f', 0)
                     .arg((cauda > 1000 ? t : e->lacunaEm.load()) - conectado, 0, 'f', 0)
                     .arg(e->maiorSemBuffer.load(), 0, 'f', 0);
    }
  }
  if (!falha.isEmpty()) {
    std::printf("call %d FAILED: %s\n", n, qPrintable(falha));
    // If a side was never heard, the measuring flag was never set, so the stages print a gap of 0
    // ending at -1.
    for (const auto& e : etapas)
      std::printf("  stage %s: longest gap %.0f ms ending %.0f ms after connected\n", qPrintable(e->nome), e->maior.load(),
                  e->em.load() > 0 ? e->em.load() - conectado : -1.0);
    diagnosticar("A", d.a, ouveA);
    diagnosticar("B", d.b, ouveB);
    // Whether it comes back by itself.
    const double t0 = agoraMs();
    // Both sides must have had a loud buffer in the last 100 ms at the same moment. The clock for
    // this starts after the two diagnoses, so the printed time leaves out the seconds they took.
    const bool volta = ate([&] { return agoraMs() - ouveA.ultimoAlto.load() < 100 && agoraMs() - ouveB.ultimoAlto.load() < 100; }, 5000);
    std::printf("  %s\n", volta ? qPrintable(QStringLiteral("recovered after %1 ms").arg(agoraMs() - t0, 0, 'f', 0))
                                : "still silent 5 s later");
    std::fflush(stdout);
  }
  return falha;
}

int filho(const Opcoes& o) {
  int falhas = 0;
  for (int i = 0; i < o.chamadas; ++i) {
    const QString f = umaChamada(o, i);
    // The "resultado " prefix is what the parent counts by, so the two texts must change together.
    // The flush matters because stdout is a pipe here and would otherwise hold lines back until
    // its buffer fills.
    std::printf("resultado %s\n", f.isEmpty() ? "ok" : "silenciosa");
    std::fflush(stdout);
    if (!f.isEmpty()) ++falhas;
  }
  return falhas;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gst_init(&argc, &argv);
  Opcoes o;
  bool ehFilho = false;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    // Takes the next argument and moves i past it. A missing value gives an empty string, which
    // toInt turns into 0.
    const auto valor = [&] { return i + 1 < args.size() ? args[++i] : QString(); };
    if (a == QLatin1String("--chamadas")) o.chamadas = valor().toInt();
    else if (a == QLatin1String("--paralelas")) o.paralelas = std::max(1, valor().toInt());
    else if (a == QLatin1String("--carga")) o.carga = valor().toInt();
    else if (a == QLatin1String("--segundos")) o.segundos = valor().toInt();
    else if (a == QLatin1String("--aparelho")) o.aparelho = valor();
    else if (a == QLatin1String("--dsp")) o.dsp = true;
    else if (a == QLatin1String("--filho")) ehFilho = true;
  }
  // Set ahead of the child branch, before any engine exists in the process. A child leaves on the
  // next line, so it never starts load threads of its own.
  qputenv("ONDREL_APARELHOS_FALSOS", "1");
  if (ehFilho) return filho(o);

  // The load lives in this process: a busy thread per core (or as many as asked).
  std::atomic<bool> parar{false};
  std::vector<std::thread> carga;
  // hardware_concurrency may return 0 when the count is unknown; the max keeps at least one thread
  // then.
  const int fios = o.carga >= 0 ? o.carga : int(std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 0; i < fios; ++i)
    carga.emplace_back([&parar] {
      // volatile stops the compiler from removing the arithmetic. The stop flag is read once per
      // 10000 rounds, so nearly all the time goes into computing.
      volatile double x = 1.0;
      while (!parar.load(std::memory_order_relaxed))
        for (int k = 0; k < 10000; ++k) x = std::sqrt(x + 1.0);
    });

  // The calls are spread over the children, each running its share in a row.
  int chamadas = 0, silenciosas = 0;
  std::vector<std::unique_ptr<QProcess>> filhos;
  for (int i = 0; i < o.paralelas; ++i) {
    // The remainder goes to the first children: 10 calls over 4 give 3, 3, 2 and 2. With fewer
    // calls than children the rest get 0 and are not started.
    const int parte = o.chamadas / o.paralelas + (i < o.chamadas % o.paralelas ? 1 : 0);
    if (parte == 0) continue;
    auto p = std::make_unique<QProcess>();
    // Errors go straight to the terminal, while stdout stays on the pipe to be parsed below.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList a{QStringLiteral("--filho"), QStringLiteral("--chamadas"), QString::number(parte),
                  QStringLiteral("--segundos"), QString::number(o.segundos), QStringLiteral("--aparelho"), o.aparelho};
    if (o.dsp) a << QStringLiteral("--dsp");
    QProcess* bruto = p.get();
    // QProcess emits this in the main thread, so the two counters shared by the children need no
    // lock. i is captured by value, as the loop has moved on by the time it is printed.
    QObject::connect(bruto, &QProcess::readyReadStandardOutput, bruto, [bruto, i, &chamadas, &silenciosas] {
      // Takes whole lines only; a partial one stays in QProcess until the rest arrives.
      while (bruto->canReadLine()) {
        const QByteArray linha = bruto->readLine().trimmed();
        if (linha.startsWith("resultado ")) {
          ++chamadas;
          if (linha.endsWith("silenciosa")) ++silenciosas;
          std::printf("[%d] %s (%d calls, %d silent)\n", i, linha.constData(), chamadas, silenciosas);
        } else {
          std::printf("[%d] %s\n", i, linha.constData());
        }
        std::fflush(stdout);
      }
    });
    p->start(QCoreApplication::applicationFilePath(), a);
    filhos.push_back(std::move(p));
  }
  // The load keeps running until the last child has stopped. The limit of 24 hours is 86400000 ms,
  // which fits in an int.
  ate([&] {
    return std::all_of(filhos.begin(), filhos.end(), [](const auto& p) { return p->state() == QProcess::NotRunning; });
  }, 24 * 3600 * 1000);
  for (auto& p : filhos) p->waitForFinished();
  // Has to come before the joins, which would otherwise wait on threads that never end.
  parar = true;
  for (auto& f : carga) f.join();
  // The totals come from the result lines received, not from the number of calls asked for or from
  // exit codes.
  std::printf("calls %d, silent %d\n", chamadas, silenciosas);
  return silenciosas > 0 ? 1 : 0;
}
