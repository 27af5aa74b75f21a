// A receiving branch comes down while its streaming thread is held in the playback mixer (a
// mixer that has stopped taking buffers): tearing the branch down must not wait on that thread,
// or closing a connection hangs the UI thread for good.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "plugins/webrtc/aparelhos_falsos.h"
#include "plugins/webrtc/captura_audio.h"
#include "plugins/webrtc/gst_inicio.h"
#include "plugins/webrtc/nucleo.h"
#include "plugins/webrtc/recepcao.h"
#include "plugins/webrtc/saida_audio.h"
#include "tests/support/elementos_gst.h"
#include "tests/support/qcoro_teste.h"

using namespace teste;
namespace d = webrtc::detalhe;

namespace {

// Aborts the program when the step it guards does not end in time (a hang would otherwise
// only show as the whole program's timeout).
class Vigia {
 public:
  explicit Vigia(const char* passo) : _fio([this, passo] {
    std::unique_lock l(_m);
    if (!_cv.wait_for(l, std::chrono::seconds(20), [this] { return _feito; })) {
      std::fprintf(stderr, "%s did not end\n", passo);
      std::abort();
    }
  }) {}
  ~Vigia() {
    {
      std::lock_guard l(_m);
      _feito = true;
    }
    _cv.notify_all();
    _fio.join();
  }

 private:
  std::mutex _m;
  std::condition_variable _cv;
  bool _feito = false;
  std::thread _fio;
};

TEST(RamoRecepcao, DesmontaComOMixerParado) {
  esperar(webrtc::gst::pronto());
  d::Nucleo nucleo(50, nullptr);
  ASSERT_TRUE(nucleo.saida().trocarAparelho(webrtc::falsos::saidaNula));
  GstElement* pipeline = nucleo.pipeline();

  // Opus RTP as webrtcbin hands it over.
  GstElement* fonte = gst_parse_bin_from_description(
      "audiotestsrc is-live=true ! opusenc ! rtpopuspay ! capsfilter "
      "caps=\"application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=96\"",
      TRUE, nullptr);
  ASSERT_TRUE(fonte);
  gst_bin_add(GST_BIN(pipeline), fonte);
  GstPad* src = gst_element_get_static_pad(fonte, "src");
  d::RamoRecepcao* ramo = d::montarRamo(&nucleo, src, 1.0, false);
  gst_object_unref(src);
  ASSERT_TRUE(ramo);
  ASSERT_EQ(ramo->kind, QStringLiteral("audio"));
  ASSERT_TRUE(ramo->entradaMixer);

  // The mixer's output stops (its thread held), so what the branch sends it waits there: the
  // decoder's serialized allocation query, or buffers once the input's queue is full.
  GstElement* mixer = primeiroDaFabrica(pipeline, "audiomixer");
  ASSERT_TRUE(mixer);
  GstPad* saidaMixer = gst_element_get_static_pad(mixer, "src");
  const gulong bloqueio = gst_pad_add_probe(
      saidaMixer, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
      [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }, nullptr, nullptr);
  static std::atomic<int> chegados{0};
  chegados = 0;
  gst_pad_add_probe(
      ramo->entradaMixer, GstPadProbeType(GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM | GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM),
      [](GstPad*, GstPadProbeInfo*, gpointer) {
        ++chegados;
        return GST_PAD_PROBE_OK;
      },
      nullptr, nullptr);
  gst_element_sync_state_with_parent(fonte);
  ASSERT_TRUE(ate([] { return chegados > 0; }, 10000));
  // Held: nothing more reaches the mixer's input for half a second.
  int antes = -1;
  ASSERT_TRUE(ate([&] {
    const int agora = chegados;
    const bool parado = agora == antes;
    antes = agora;
    if (!parado) ate([] { return false; }, 500);
    return parado;
  }, 10000));

  {
    Vigia vigia("tearing the branch down");
    d::desmontarRamo(&nucleo, ramo);
  }

  gst_pad_remove_probe(saidaMixer, bloqueio);
  gst_object_unref(saidaMixer);
  gst_object_unref(mixer);
  gst_element_set_state(fonte, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(pipeline), fonte);
}

}  // namespace

namespace {

// Opus RTP as webrtcbin hands it over, from a live source started now.
GstElement* fonteRtp(GstElement* pipeline) {
  GstElement* f = gst_parse_bin_from_description(
      "audiotestsrc is-live=true wave=sine volume=0.5 ! opusenc ! rtpopuspay ! capsfilter "
      "caps=\"application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=96\"",
      TRUE, nullptr);
  if (f) gst_bin_add(GST_BIN(pipeline), f);
  return f;
}

// What reaches the echo probe: blocks, and how far the clock's running time was past the last
// block's when it arrived.
struct NaSonda {
  std::atomic<int> blocos{0};
  std::atomic<double> atrasoMs{0};
  std::atomic<double> maiorAtrasoMs{0};  // since last reset
};

void vigiarSonda(GstElement* sonda, NaSonda* n) {
  GstPad* pad = gst_element_get_static_pad(sonda, "sink");
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer d) {
        auto* n = static_cast<NaSonda*>(d);
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        GstEvent* ev = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
        GstElement* dono = gst_pad_get_parent_element(pad);
        GstClock* relogio = dono ? gst_element_get_clock(dono) : nullptr;
        if (ev && relogio && GST_BUFFER_PTS_IS_VALID(b)) {
          const GstSegment* seg = nullptr;
          gst_event_parse_segment(ev, &seg);
          const GstClockTime rt = gst_segment_to_running_time(seg, GST_FORMAT_TIME, GST_BUFFER_PTS(b));
          const GstClockTime agora = gst_clock_get_time(relogio) - gst_element_get_base_time(dono);
          const double atraso = (double(agora) - double(rt)) / 1e6;
          n->atrasoMs = atraso;
          if (std::abs(atraso) > n->maiorAtrasoMs.load()) n->maiorAtrasoMs = std::abs(atraso);
          n->blocos.fetch_add(1);
        }
        if (relogio) gst_object_unref(relogio);
        if (dono) gst_object_unref(dono);
        if (ev) gst_event_unref(ev);
        return GST_PAD_PROBE_OK;
      },
      n, nullptr);
  gst_object_unref(pad);
}

// With no remote audio the playback rests (nothing of it runs), and the next remote track wakes
// it timed as before: the echo canceller matches what the microphone hears against the probe's
// blocks by their running time, so a playback resumed on another timeline would leave the echo
// in the call.
TEST(RamoRecepcao, SaidaRepousaSemVozERetomaNoMesmoTempo) {
  esperar(webrtc::gst::pronto());
  d::Nucleo nucleo(50, nullptr);
  ASSERT_TRUE(nucleo.saida().trocarAparelho(webrtc::falsos::saidaNula));
  GstElement* pipeline = nucleo.pipeline();
  GstElement* sonda = primeiroDaFabrica(pipeline, "webrtcechoprobe");
  ASSERT_TRUE(sonda);
  NaSonda n;
  vigiarSonda(sonda, &n);
  gst_object_unref(sonda);

  ate([] { return false; }, 500);
  EXPECT_TRUE(nucleo.saida().emRepouso());
  EXPECT_EQ(primeiroDaFabrica(pipeline, "audiomixer"), nullptr);
  EXPECT_EQ(n.blocos.load(), 0) << "an engine with no remote audio played silence";

  double atrasos[2] = {0, 0};
  for (double& atraso : atrasos) {
    n.maiorAtrasoMs = 0;
    GstElement* fonte = fonteRtp(pipeline);
    ASSERT_TRUE(fonte);
    GstPad* src = gst_element_get_static_pad(fonte, "src");
    d::RamoRecepcao* ramo = d::montarRamo(&nucleo, src, 1.0, false);
    gst_object_unref(src);
    ASSERT_TRUE(ramo);
    EXPECT_FALSE(nucleo.saida().emRepouso());
    gst_element_sync_state_with_parent(fonte);
    const int antes = n.blocos.load();
    ASSERT_TRUE(ate([&] { return n.blocos.load() > antes + 400; }, 10000)) << "the playback did not run";
    atraso = n.atrasoMs.load();
    // From its first block: a playback that started behind (mixing the time it rested as fast
    // as it could) would have fed the echo canceller seconds of the past.
    EXPECT_LT(n.maiorAtrasoMs.load(), 200);

    d::desmontarRamo(&nucleo, ramo);
    gst_element_set_state(fonte, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline), fonte);
    ASSERT_TRUE(ate([&] { return nucleo.saida().emRepouso(); }, 5000)) << "the playback did not rest";
    const int parado = n.blocos.load();
    ate([] { return false; }, 1000);
    EXPECT_EQ(n.blocos.load(), parado) << "the resting playback still ran";
  }
  // Blocks reach the probe ahead of the clock by up to the playback's latency; the same before
  // the rest and after it.
  EXPECT_LT(std::abs(atrasos[0]), 200) << atrasos[0];
  EXPECT_LT(std::abs(atrasos[1] - atrasos[0]), 30) << atrasos[0] << " then " << atrasos[1];
}

}  // namespace

namespace {

// A microphone whose echo canceller reads the playback keeps it running with no remote audio
// (the canceller follows one far-end timeline), and the playback rests once it closes; one
// without the canceller does not hold it.
TEST(RamoRecepcao, CancelamentoDeEcoSeguraASaida) {
  esperar(webrtc::gst::pronto());
  d::Nucleo nucleo(50, nullptr);
  ASSERT_TRUE(nucleo.saida().trocarAparelho(webrtc::falsos::saidaNula));
  GstElement* sonda = primeiroDaFabrica(nucleo.pipeline(), "webrtcechoprobe");
  ASSERT_TRUE(sonda);
  NaSonda n;
  vigiarSonda(sonda, &n);
  gst_object_unref(sonda);
  for (const bool eco : {false, true}) {
    SCOPED_TRACE(eco ? "echo canceller" : "no echo canceller");
    d::RestricoesAudio r;
    r.aparelho = QStringLiteral("ondrel.tom.440");
    r.eco = eco;
    auto* mic = new d::TrilhaAudioLocal(&nucleo, r, QStringLiteral("mic"), nullptr);
    esperar(mic->abrir());
    const int antes = n.blocos.load();
    ate([] { return false; }, 2000);
    EXPECT_EQ(nucleo.saida().emRepouso(), !eco);
    if (eco) EXPECT_GT(n.blocos.load(), antes + 400) << "the held playback did not run";
    mic->stop();
    delete mic;
    EXPECT_TRUE(ate([&] { return nucleo.saida().emRepouso(); }, 5000)) << "the playback did not rest";
  }
}

}  // namespace
