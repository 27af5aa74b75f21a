#pragma once
// A bare chain that encodes the frames the engine really encoded: a probe on the encoder's input
// that keeps a given number of frames per second, spread by their timestamps (the engine's rate
// is fractional when its encoders drop frames under load or its adaptation lowers the rate).
#include <gst/gst.h>

#include <atomic>

namespace bench {

struct Ritmo {
  double quadrosPorS = 0;  // 0: every frame
  GstClockTime proximo = GST_CLOCK_TIME_NONE;
  std::atomic<qint64> codificados{0};  // frames out of the encoder
};

inline GstPadProbeReturn ritmar(GstPad*, GstPadProbeInfo* info, gpointer d) {
  auto* c = static_cast<Ritmo*>(d);
  const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
  if (c->quadrosPorS <= 0 || !GST_CLOCK_TIME_IS_VALID(pts)) return GST_PAD_PROBE_OK;
  const auto passo = GstClockTime(double(GST_SECOND) / c->quadrosPorS);
  // Restarts the count when the frames jump (a first frame, a stall, timestamps going back).
  if (!GST_CLOCK_TIME_IS_VALID(c->proximo) || pts > c->proximo + passo || pts + passo < c->proximo) c->proximo = pts;
  if (pts + GST_MSECOND < c->proximo) return GST_PAD_PROBE_DROP;
  c->proximo += passo;
  return GST_PAD_PROBE_OK;
}

inline GstPadProbeReturn contarCodificado(GstPad*, GstPadProbeInfo*, gpointer d) {
  static_cast<Ritmo*>(d)->codificados++;
  return GST_PAD_PROBE_OK;
}

// Paces the sink pad of the element named `entrada` and counts the buffers through the sink pad
// of the one named `saida` (the encoder's src peer), in `pipeline`. False when one is missing.
inline bool ritmarCodificador(GstElement* pipeline, const char* entrada, const char* saida, Ritmo* r) {
  GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline), entrada);
  GstElement* s = gst_bin_get_by_name(GST_BIN(pipeline), saida);
  if (e && s) {
    GstPad* p = gst_element_get_static_pad(e, "sink");
    gst_pad_add_probe(p, GST_PAD_PROBE_TYPE_BUFFER, ritmar, r, nullptr);
    gst_object_unref(p);
    p = gst_element_get_static_pad(s, "sink");
    gst_pad_add_probe(p, GST_PAD_PROBE_TYPE_BUFFER, contarCodificado, r, nullptr);
    gst_object_unref(p);
  }
  if (e) gst_object_unref(e);
  if (s) gst_object_unref(s);
  return e && s;
}

}  // namespace bench
