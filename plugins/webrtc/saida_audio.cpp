#include "plugins/webrtc/saida_audio.h"

#include <QList>
#include <condition_variable>
#include <mutex>

#include "plugins/webrtc/aparelhos_falsos.h"
#include "plugins/webrtc/gst_ptr.h"
#include "plugins/webrtc/nucleo.h"

namespace webrtc::detalhe {


GstElement* SaidaAudio::criarSink(const QString& id) {
  GstElement* sink = nullptr;
  if (id == falsos::saidaNula) {
    sink = fazerElemento("fakesink");
    g_object_set(sink, "sync", TRUE, nullptr);
  } else {
    sink = fazerElemento("pulsesink");
    if (!sink) return nullptr;
    if (!id.isEmpty()) g_object_set(sink, "device", id.toUtf8().constData(), nullptr);
    // The device buffer is heard on top of the pipeline's latency; the default asks the
    // server for 200 ms. Underruns under load come from late upstream buffers, which even
    // 200 ms barely hides. The mixer's output is contiguous, so past a start-up glitch
    // or an underrun the sink would keep playing up to the default 40 ms late; 5 ms makes it
    // resync instead.
    g_object_set(sink, "client-name", "Ondrel", "buffer-time", gint64(20000), "latency-time",
                 gint64(5000), "alignment-threshold", guint64(5 * GST_MSECOND), nullptr);
    // Opening it here tells a missing server or device before the switch.
    if (gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
      gst_element_set_state(sink, GST_STATE_NULL);
      gst_object_unref(sink);
      return nullptr;
    }
  }
  g_object_set(sink, "async", FALSE, nullptr);
  return sink;
}

SaidaAudio::SaidaAudio(GstElement* pipeline, QString nomeSonda)
    : _pipeline(pipeline), _nomeSonda(std::move(nomeSonda)) {
  _silencio = fazerElemento("audiotestsrc");
  g_object_set(_silencio, "is-live", TRUE, "wave", 4 /* silence */, "samplesperbuffer", 480, nullptr);
  _mixer = fazerElemento("audiomixer");
  // The mixer adds one output block to the playback latency (10 ms by default).
  g_object_set(_mixer, "output-buffer-duration", guint64(2500 * GST_USECOND), nullptr);
  GstElement* mistura = fazerCapsfilter(QStringLiteral("audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved"));
  GstElement* conv = fazerElemento("audioconvert");
  GstElement* s16 = fazerCapsfilter(QStringLiteral("audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved"));
  _sonda = fazerElemento("webrtcechoprobe", _nomeSonda.toUtf8().constData());
  // Without a sound server the output still runs at real time and discards.
  _sink = criarSink(QString());
  _aparelho = QString();
  if (!_sink) {
    _sink = criarSink(falsos::saidaNula);
    _aparelho = falsos::saidaNula;
  }
  _elementos = {_silencio, _mixer, mistura, conv, s16, _sonda, _sink};
  for (GstElement* e : _elementos) gst_bin_add(GST_BIN(_pipeline), e);
  gst_element_link_many(_silencio, _mixer, mistura, conv, s16, _sonda, _sink, nullptr);
  for (GstElement* e : _elementos) gst_element_sync_state_with_parent(e);
}

SaidaAudio::~SaidaAudio() {
  for (GstElement* e : _elementos) gst_element_set_state(e, GST_STATE_NULL);
  for (GstElement* e : _elementos) gst_bin_remove(GST_BIN(_pipeline), e);
}

GstPad* SaidaAudio::novaEntrada() { return gst_element_request_pad_simple(_mixer, "sink_%u"); }

void SaidaAudio::liberarEntrada(GstPad* entrada) {
  if (!entrada) return;
  gst_element_release_request_pad(_mixer, entrada);
  gst_object_unref(entrada);
}

namespace {

struct Troca {
  GstElement* pipeline;
  GstElement* sonda;
  GstElement* velho;
  GstElement* novo;
  std::mutex trava;
  std::condition_variable cv;
  bool feita = false;
};

void trocar(Troca& t) {
  gst_element_unlink(t.sonda, t.velho);
  gst_element_set_state(t.velho, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(t.pipeline), t.velho);
  gst_bin_add(GST_BIN(t.pipeline), t.novo);
  gst_element_link(t.sonda, t.novo);
  gst_element_sync_state_with_parent(t.novo);
}

}  // namespace

bool SaidaAudio::trocarAparelho(const QString& id) {
  if (id == _aparelho) return true;
  GstElement* novo = criarSink(id);
  if (!novo) return false;
  auto dono = std::make_shared<Troca>();
  Troca& t = *dono;
  t.pipeline = _pipeline;
  t.sonda = _sonda;
  t.velho = _sink;
  t.novo = novo;
  // Between two buffers: block the probe's output, swap in the streaming thread, unblock.
  GstPad* saida = gst_element_get_static_pad(_sonda, "src");
  const gulong sonda = gst_pad_add_probe(
      saida, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
      [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        auto& t = dado<Troca>(d);
        std::lock_guard l(t.trava);
        if (!t.feita) {
          trocar(t);
          t.feita = true;
          t.cv.notify_all();
        }
        return GST_PAD_PROBE_REMOVE;
      },
      guardarDado(dono), soltarDado<Troca>);
  {
    std::unique_lock l(t.trava);
    // Media flows every 10 ms while playing; when it does not, nothing races the swap.
    if (!t.cv.wait_for(l, std::chrono::milliseconds(500), [&t] { return t.feita; })) {
      gst_pad_remove_probe(saida, sonda);
      trocar(t);
      t.feita = true;
    }
  }
  gst_object_unref(saida);
  _elementos.replace(_elementos.indexOf(_sink), novo);
  _sink = novo;
  _aparelho = id;
  return true;
}

}  // namespace webrtc::detalhe
