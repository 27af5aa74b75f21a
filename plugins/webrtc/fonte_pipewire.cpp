#include "plugins/webrtc/fonte_pipewire.h"

#include <QByteArray>

#include <unistd.h>

#include <gst/base/gstbasesrc.h>

// pipewiresrc (0.3.65) waits in its READY→PAUSED change, up to 30 s, until the remote has
// negotiated a format, and again when it disconnects from a remote that does not answer. The
// engine changes states on the UI thread, and a bin takes each child's state lock even when the
// child's state is locked; so pipewiresrc runs in a pipeline of its own (► proxysink), started and
// stopped from GStreamer's async-call threads, on the engine's clock and base time. What the
// engine's pipeline holds is this bin around the matching proxysrc. The bin keeps its own copy of
// the connection until pipewiresrc is stopped: pipewiresrc reuses a PipeWire core by fd number
// while one is open.
struct OndrelFontePw {
  GstBin pai;
  GstElement* interna;  // pipeline: pipewiresrc ► proxysink
  GstElement* src;      // the pipewiresrc in it
  int fd;
  gint iniciada;
  gint parando;
};
struct OndrelFontePwClass {
  GstBinClass pai;
};
G_DEFINE_TYPE(OndrelFontePw, ondrel_fonte_pw, GST_TYPE_BIN)

void webrtc::detalhe::postarErroDeLeitura(GstElement* e, const char* texto) {
  gst_element_message_full(e, GST_MESSAGE_ERROR, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, g_strdup(texto),
                           nullptr, __FILE__, G_STRFUNC, __LINE__);
}

namespace {

using webrtc::detalhe::postarErroDeLeitura;

OndrelFontePw* comoFonte(GstElement* e) { return reinterpret_cast<OndrelFontePw*>(e); }

// The inner pipeline's errors, as the bin's (any thread).
GstBusSyncReply repassar(GstBus*, GstMessage* m, gpointer dados) {
  auto* e = static_cast<GstElement*>(dados);
  if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR && !g_atomic_int_get(&comoFonte(e)->parando)) {
    GError* erro = nullptr;
    gchar* depuracao = nullptr;
    gst_message_parse_error(m, &erro, &depuracao);
    gst_element_post_message(e, gst_message_new_error(GST_OBJECT(e), erro, depuracao));
    g_clear_error(&erro);
    g_free(depuracao);
  }
  gst_message_unref(m);
  return GST_BUS_DROP;
}

void iniciarPw(GstElement* e, gpointer) {
  OndrelFontePw* f = comoFonte(e);
  if (g_atomic_int_get(&f->parando)) return;
  if (GstClock* c = gst_element_get_clock(e)) {
    gst_pipeline_use_clock(GST_PIPELINE(f->interna), c);
    gst_object_unref(c);
  }
  gst_element_set_start_time(f->interna, GST_CLOCK_TIME_NONE);
  gst_element_set_base_time(f->interna, gst_element_get_base_time(e));
  if (gst_element_set_state(f->interna, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    if (!g_atomic_int_get(&f->parando)) postarErroDeLeitura(e, "could not connect to the screen cast's PipeWire");
    return;
  }
  if (g_atomic_int_get(&f->parando)) return;
  if (gst_element_set_state(f->interna, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE && !g_atomic_int_get(&f->parando))
    postarErroDeLeitura(e, "the screen cast's PipeWire stream did not start");
}

void pararPw(GstElement* e, gpointer) {
  OndrelFontePw* f = comoFonte(e);
  // Unblocks a start still waiting for the remote; the element has a core once it is READY.
  GST_OBJECT_LOCK(f->src);
  const bool aberto = GST_STATE(f->src) >= GST_STATE_READY;
  GST_OBJECT_UNLOCK(f->src);
  if (aberto) {
    GstBaseSrcClass* k = GST_BASE_SRC_GET_CLASS(f->src);
    if (k->unlock) k->unlock(GST_BASE_SRC(f->src));
  }
  gst_element_set_state(f->interna, GST_STATE_NULL);
  // pipewiresrc has let go of its core: the connection can go now, whoever still holds the bin.
  if (f->fd >= 0) close(f->fd);
  f->fd = -1;
}

GstStateChangeReturn mudarPw(GstElement* e, GstStateChange t) {
  OndrelFontePw* f = comoFonte(e);
  if (t == GST_STATE_CHANGE_PAUSED_TO_READY && g_atomic_int_get(&f->iniciada) && !g_atomic_int_get(&f->parando)) {
    g_atomic_int_set(&f->parando, 1);
    gst_element_call_async(e, pararPw, nullptr, nullptr);
  }
  GstStateChangeReturn r = GST_ELEMENT_CLASS(ondrel_fonte_pw_parent_class)->change_state(e, t);
  if (r != GST_STATE_CHANGE_FAILURE && t == GST_STATE_CHANGE_PAUSED_TO_PLAYING && !g_atomic_int_get(&f->iniciada)) {
    g_atomic_int_set(&f->iniciada, 1);
    gst_element_call_async(e, iniciarPw, nullptr, nullptr);
  }
  return r;
}

void descartarPw(GObject* o) {
  OndrelFontePw* f = comoFonte(GST_ELEMENT(o));
  // Async calls hold a reference, so none is running; a branch is always set to NULL before.
  if (f->interna) {
    gst_element_set_state(f->interna, GST_STATE_NULL);
    gst_object_unref(f->interna);
  }
  f->interna = nullptr;
  f->src = nullptr;
  G_OBJECT_CLASS(ondrel_fonte_pw_parent_class)->dispose(o);
}

void finalizarPw(GObject* o) {
  OndrelFontePw* f = comoFonte(GST_ELEMENT(o));
  if (f->fd >= 0) close(f->fd);
  G_OBJECT_CLASS(ondrel_fonte_pw_parent_class)->finalize(o);
}

}  // namespace

GstElement* webrtc::detalhe::novaFontePipewire(int fd, quint32 no) {
  GstElement* src = gst_element_factory_make("pipewiresrc", nullptr);
  GstElement* saida = gst_element_factory_make("proxysink", nullptr);
  GstElement* entrada = gst_element_factory_make("proxysrc", nullptr);
  if (!src || !saida || !entrada) {
    g_warning("ondrel: GStreamer element pipewiresrc, proxysink or proxysrc is missing");
    for (GstElement* x : {src, saida, entrada})
      if (x) gst_object_unref(x);
    close(fd);
    return nullptr;
  }
  // A still screen sends no frames; the last one is repeated so that a key frame asked for by a
  // receiver has a picture to encode.
  g_object_set(src, "fd", fd, "path", QByteArray::number(no).constData(), "keepalive-time", 250, "client-name",
               "Ondrel", nullptr);
  // Not every producer stamps its buffers (pipewiresink does not after the first).
  g_object_set(src, "do-timestamp", TRUE, nullptr);
  // PipeWire's own buffers were seen freed under frames still on their way through the engine.
  g_object_set(src, "always-copy", TRUE, nullptr);
  g_object_set(entrada, "proxysink", saida, nullptr);
  auto* bin = static_cast<GstElement*>(g_object_new(ondrel_fonte_pw_get_type(), nullptr));
  OndrelFontePw* f = comoFonte(bin);
  f->fd = fd;
  f->src = src;
  f->interna = gst_pipeline_new(nullptr);
  gst_bin_add_many(GST_BIN(f->interna), src, saida, nullptr);
  gst_element_link(src, saida);
  GstBus* bus = gst_element_get_bus(f->interna);
  gst_bus_set_sync_handler(bus, repassar, bin, nullptr);
  gst_object_unref(bus);
  gst_bin_add(GST_BIN(bin), entrada);
  GstPad* pad = gst_element_get_static_pad(entrada, "src");
  gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
  gst_object_unref(pad);
  return bin;
}

static void ondrel_fonte_pw_class_init(OndrelFontePwClass* k) {
  G_OBJECT_CLASS(k)->dispose = descartarPw;
  G_OBJECT_CLASS(k)->finalize = finalizarPw;
  GST_ELEMENT_CLASS(k)->change_state = mudarPw;
}

static void ondrel_fonte_pw_init(OndrelFontePw* f) { f->fd = -1; }

