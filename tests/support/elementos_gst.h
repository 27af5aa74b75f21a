#pragma once
// Finding GStreamer elements by factory anywhere inside a bin, for tests and benchmarks.
#include <gst/gst.h>

namespace teste {

// How many elements `fabrica` made inside `bin`, at any depth.
inline int contarDaFabrica(GstElement* bin, const char* fabrica) {
  int n = 0;
  GstIterator* it = gst_bin_iterate_all_by_element_factory_name(GST_BIN(bin), fabrica);
  GValue v = G_VALUE_INIT;
  while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
    ++n;
    g_value_reset(&v);
  }
  g_value_unset(&v);
  gst_iterator_free(it);
  return n;
}

// The first of them, with a reference the caller drops; null when there is none.
inline GstElement* primeiroDaFabrica(GstElement* bin, const char* fabrica) {
  GstIterator* it = gst_bin_iterate_all_by_element_factory_name(GST_BIN(bin), fabrica);
  GValue v = G_VALUE_INIT;
  GstElement* r = nullptr;
  if (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
    r = GST_ELEMENT(g_value_dup_object(&v));
    g_value_unset(&v);
  }
  gst_iterator_free(it);
  return r;
}

}  // namespace teste
