#pragma once
// Mouth-to-ear benchmarks send clicks: the offset inside a raw audio buffer (S16LE or F32LE) of the
// first sample above 0.05, or none.
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace bench {

inline std::optional<GstClockTime> inicioDoClique(GstBuffer* b, GstCaps* caps) {
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  const char* formato = gst_structure_get_string(s, "format");
  int canais = 1, taxa = 48000;
  gst_structure_get_int(s, "channels", &canais);
  gst_structure_get_int(s, "rate", &taxa);
  if (!formato) return std::nullopt;
  GstMapInfo map;
  if (!gst_buffer_map(b, &map, GST_MAP_READ)) return std::nullopt;
  std::optional<GstClockTime> r;
  const bool f32 = g_str_equal(formato, "F32LE");
  const gsize n = map.size / (f32 ? 4 : 2);
  for (gsize i = 0; i < n; ++i) {
    const double v = f32 ? reinterpret_cast<const float*>(map.data)[i] : reinterpret_cast<const gint16*>(map.data)[i] / 32768.0;
    if (std::abs(v) > 0.05) {
      r = gst_util_uint64_scale(i / gsize(std::max(1, canais)), GST_SECOND, guint64(taxa));
      break;
    }
  }
  gst_buffer_unmap(b, &map);
  return r;
}

// The click source of an engine's pipeline (an audiotestsrc with the click wave), or null.
inline GstElement* fonteDoClique(GstElement* pipeline) {
  GstElement* achado = nullptr;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue v = G_VALUE_INIT;
  while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
    GstElement* el = GST_ELEMENT(g_value_get_object(&v));
    gint onda = 0;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(el), "wave")) g_object_get(el, "wave", &onda, nullptr);
    if (onda == 8) achado = el;
    g_value_reset(&v);
  }
  gst_iterator_free(it);
  return achado;
}

// Milliseconds from the latest capture before `ouvido` (captures in time order) to it, when
// there is one less than `limite` before it: the click that was heard.
inline std::optional<double> atrasoDoClique(const std::vector<GstClockTime>& capturas, GstClockTime ouvido, GstClockTime limite) {
  GstClockTime c = 0;
  for (GstClockTime x : capturas)
    if (x < ouvido) c = x;
  if (!c || ouvido - c >= limite) return std::nullopt;
  return double(ouvido - c) / GST_MSECOND;
}

}  // namespace bench
