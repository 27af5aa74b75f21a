#pragma once
// Internal. Owning handles for GStreamer objects, and shared state handed to GStreamer callbacks.
#include <memory>

#include <gst/gst.h>

namespace webrtc::detalhe {

struct LiberaObjeto {
  void operator()(gpointer o) const { if (o) gst_object_unref(o); }
};
struct LiberaEstrutura {
  void operator()(GstStructure* s) const { if (s) gst_structure_free(s); }
};
struct LiberaCaps {
  void operator()(GstCaps* c) const { if (c) gst_caps_unref(c); }
};

template <typename T>
using GstPtr = std::unique_ptr<T, LiberaObjeto>;
using EstruturaPtr = std::shared_ptr<GstStructure>;
using CapsPtr = std::unique_ptr<GstCaps, LiberaCaps>;

// A callback's user data holding one reference to `p` until GStreamer lets it go (with
// `soltarDado<T>`, or `soltarDadoClosure<T>` for a signal); `dado<T>` reads it in the callback.
template <typename T>
gpointer guardarDado(std::shared_ptr<T> p) {
  return new std::shared_ptr<T>(std::move(p));
}
template <typename T>
void soltarDado(gpointer d) {
  delete static_cast<std::shared_ptr<T>*>(d);
}
template <typename T>
void soltarDadoClosure(gpointer d, GClosure*) {
  soltarDado<T>(d);
}
template <typename T>
T& dado(gpointer d) {
  return **static_cast<std::shared_ptr<T>*>(d);
}

inline EstruturaPtr copiaEstrutura(const GstStructure* s) {
  return EstruturaPtr(s ? gst_structure_copy(s) : nullptr, LiberaEstrutura{});
}

}  // namespace webrtc::detalhe
