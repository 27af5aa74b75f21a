#include "host/mic/elemento_mic.h"

#include <atomic>
#include <cstring>
#include <gst/audio/gstaudiofilter.h>
#include <gst/gst.h>
#include <vector>

#include "host/mic/politica_eco.h"
#include "host/mic/processador.h"

namespace {

std::atomic<long long> g_ignorados{0};

struct OndrelMicProc {
  GstAudioFilter pai;
  std::vector<float>* planar;  // preallocated at setup: one 10 ms block, channels one after another
  int canais;
  int taxa;
  bool dono;
};

struct OndrelMicProcClass {
  GstAudioFilterClass pai;
};

GType ondrel_mic_proc_get_type();
G_DEFINE_TYPE(OndrelMicProc, ondrel_mic_proc, GST_TYPE_AUDIO_FILTER)

OndrelMicProc* eu(gpointer p) { return reinterpret_cast<OndrelMicProc*>(p); }

// The nearest pulsesrc upstream, through converters and ghost pads.
GstElement* pulsesrcAcima(GstElement* e) {
  gst_object_ref(e);
  for (int passo = 0; passo < 32 && e; ++passo) {
    GstPad* entrada = gst_element_get_static_pad(e, "sink");
    gst_object_unref(e);
    e = nullptr;
    if (!entrada) return nullptr;
    GstPad* par = gst_pad_get_peer(entrada);
    gst_object_unref(entrada);
    while (par && GST_IS_PROXY_PAD(par) && !GST_IS_GHOST_PAD(par)) {
      // Inside a bin: the internal pad's ghost outside.
      GstPad* fora = GST_PAD(gst_proxy_pad_get_internal(GST_PROXY_PAD(par)));
      gst_object_unref(par);
      par = fora ? gst_pad_get_peer(fora) : nullptr;
      if (fora) gst_object_unref(fora);
    }
    if (par && GST_IS_GHOST_PAD(par)) {
      GstPad* alvo = gst_ghost_pad_get_target(GST_GHOST_PAD(par));
      gst_object_unref(par);
      par = alvo;
    }
    if (!par) return nullptr;
    e = gst_pad_get_parent_element(par);
    gst_object_unref(par);
    if (!e) return nullptr;
    GstElementFactory* f = gst_element_get_factory(e);
    if (f && std::strcmp(GST_OBJECT_NAME(f), "pulsesrc") == 0) return e;
  }
  if (e) gst_object_unref(e);
  return nullptr;
}

GstStateChangeReturn mudarEstado(GstElement* e, GstStateChange t) {
  if (t == GST_STATE_CHANGE_NULL_TO_READY) {
    if (GstElement* fonte = pulsesrcAcima(e)) {
      politica_eco::aplicar(fonte);
      gst_object_unref(fonte);
    }
  }
  return GST_ELEMENT_CLASS(ondrel_mic_proc_parent_class)->change_state(e, t);
}

gboolean iniciar(GstBaseTransform* t) {
  eu(t)->dono = processador_mic::processador().reivindicar(t);
  return TRUE;
}

gboolean parar(GstBaseTransform* t) {
  if (eu(t)->dono) processador_mic::processador().soltar(t);
  eu(t)->dono = false;
  return TRUE;
}

gboolean preparar(GstAudioFilter* f, const GstAudioInfo* info) {
  OndrelMicProc* s = eu(f);
  s->canais = GST_AUDIO_INFO_CHANNELS(info);
  s->taxa = GST_AUDIO_INFO_RATE(info);
  s->planar->assign(size_t(s->taxa / 100) * size_t(s->canais), 0.f);
  if (s->dono) {
    auto& p = processador_mic::processador();
    if (!p.inicializado())
      p.inicializar(s->taxa, s->canais);
    else
      p.redefinir(s->taxa);
  }
  return TRUE;
}

GstFlowReturn transformar(GstBaseTransform* t, GstBuffer* buf) {
  OndrelMicProc* s = eu(t);
  if (!s->dono || s->canais < 1) return GST_FLOW_OK;
  GstMapInfo m;
  if (!gst_buffer_map(buf, &m, GST_MAP_READWRITE)) return GST_FLOW_OK;
  const int ch = s->canais;
  const int n = int(m.size / (sizeof(float) * size_t(ch)));
  if (n * 100 != s->taxa || size_t(n) * size_t(ch) > s->planar->size()) {
    g_ignorados.fetch_add(1, std::memory_order_relaxed);
    gst_buffer_unmap(buf, &m);
    return GST_FLOW_OK;
  }
  float* x = reinterpret_cast<float*>(m.data);
  float* p = s->planar->data();
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < ch; ++c) p[c * n + i] = x[i * ch + c] * 32768.f;
  processador_mic::processador().processar(1, n, n * ch, p);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < ch; ++c) x[i * ch + c] = p[c * n + i] / 32768.f;
  gst_buffer_unmap(buf, &m);
  return GST_FLOW_OK;
}

void finalizar(GObject* o) {
  delete eu(o)->planar;
  G_OBJECT_CLASS(ondrel_mic_proc_parent_class)->finalize(o);
}

void ondrel_mic_proc_class_init(OndrelMicProcClass* k) {
  G_OBJECT_CLASS(k)->finalize = finalizar;
  GstElementClass* ek = GST_ELEMENT_CLASS(k);
  ek->change_state = mudarEstado;
  gst_element_class_set_static_metadata(ek, "Ondrel microphone processor", "Filter/Effect/Audio",
                                        "Gate, denoiser, automatic gain and limiter for the microphone", "Ondrel");
  GstCaps* caps = gst_caps_from_string(
      "audio/x-raw, format=(string)F32LE, layout=(string)interleaved, rate=(int)[ 8000, 192000 ], channels=(int)[ 1, 2 ]");
  gst_audio_filter_class_add_pad_templates(GST_AUDIO_FILTER_CLASS(k), caps);
  gst_caps_unref(caps);
  GstBaseTransformClass* bk = GST_BASE_TRANSFORM_CLASS(k);
  bk->start = iniciar;
  bk->stop = parar;
  bk->transform_ip = transformar;
  bk->passthrough_on_same_caps = FALSE;
  GST_AUDIO_FILTER_CLASS(k)->setup = preparar;
}

void ondrel_mic_proc_init(OndrelMicProc* s) {
  s->planar = new std::vector<float>();
  s->canais = 0;
  s->taxa = 0;
  s->dono = false;
  gst_base_transform_set_in_place(GST_BASE_TRANSFORM(s), TRUE);
}

}  // namespace

namespace elemento_mic {

bool registrar() {
  static const bool ok = (gst_is_initialized() || gst_init_check(nullptr, nullptr, nullptr)) &&
                         gst_element_register(nullptr, "ondrelmicproc", GST_RANK_NONE, ondrel_mic_proc_get_type());
  return ok;
}

GstElement* criar() { return registrar() ? gst_element_factory_make("ondrelmicproc", nullptr) : nullptr; }

long long ignorados() { return g_ignorados.load(); }

}  // namespace elemento_mic
