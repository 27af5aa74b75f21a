// A receiving branch comes down while its streaming thread is held in the playback mixer (a
// mixer that has stopped taking buffers): tearing the branch down must not wait on that thread,
// or closing a connection hangs the UI thread for good.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "plugins/webrtc/aparelhos_falsos.h"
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
