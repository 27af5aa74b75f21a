#pragma once
// Internal. Owning handles for GStreamer objects.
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

inline EstruturaPtr copiaEstrutura(const GstStructure* s) {
  return EstruturaPtr(s ? gst_structure_copy(s) : nullptr, LiberaEstrutura{});
}

}  // namespace webrtc::detalhe
