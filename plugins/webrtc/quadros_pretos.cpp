#include "plugins/webrtc/quadros_pretos.h"

#include <cstring>
#include <utility>

#include <gst/video/video.h>

#include "plugins/webrtc/gst_ptr.h"

namespace webrtc::detalhe {

struct QuadrosPretos::Estado {
  std::atomic<bool> pretos{false};
  // Streaming thread only (and the destructor, once the probe is gone).
  GstCaps* caps = nullptr;
  GstBuffer* preto = nullptr;
  ~Estado() {
    if (caps) gst_caps_unref(caps);
    if (preto) gst_buffer_unref(preto);
  }
};

namespace {

// Black in `info`'s format: (semi-)planar YUV (the tee carries I420) gets the luma floor of its
// range and neutral chroma; anything else all zeros.
GstBuffer* quadroPreto(const GstVideoInfo& info) {
  GstBuffer* b = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  if (!b) return nullptr;
  GstVideoFrame f;
  if (!gst_video_frame_map(&f, &info, b, GST_MAP_WRITE)) {
    gst_buffer_unref(b);
    return nullptr;
  }
  const bool planar = GST_VIDEO_INFO_IS_YUV(&info) && GST_VIDEO_INFO_N_PLANES(&info) > 1;
  const int luma = GST_VIDEO_INFO_COLORIMETRY(&info).range == GST_VIDEO_COLOR_RANGE_0_255 ? 0 : 16;
  for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(&f); ++p) {
    const int valor = !planar ? 0 : p == 0 ? luma : 128;
    const gsize bytes = gsize(GST_VIDEO_FRAME_PLANE_STRIDE(&f, p)) * GST_VIDEO_FRAME_COMP_HEIGHT(&f, p == 0 ? 0 : 1);
    std::memset(GST_VIDEO_FRAME_PLANE_DATA(&f, p), valor, bytes);
  }
  gst_video_frame_unmap(&f);
  return b;
}

GstPadProbeReturn trocar(GstPad* pad, GstPadProbeInfo* info, gpointer d) {
  auto& e = dado<QuadrosPretos::Estado>(d);
  if (!e.pretos.load(std::memory_order_relaxed)) return GST_PAD_PROBE_OK;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (caps && (!e.caps || (caps != e.caps && !gst_caps_is_equal(caps, e.caps)))) {
    gst_caps_replace(&e.caps, caps);
    if (e.preto) gst_buffer_unref(std::exchange(e.preto, nullptr));
    GstVideoInfo vi;
    if (gst_video_info_from_caps(&vi, caps)) e.preto = quadroPreto(vi);
  }
  if (caps) gst_caps_unref(caps);
  // Without a black frame of these caps, nothing rather than the picture.
  if (!e.preto) return GST_PAD_PROBE_DROP;
  GstBuffer* original = GST_PAD_PROBE_INFO_BUFFER(info);
  GstBuffer* novo = gst_buffer_copy(e.preto);  // shares the black memory
  gst_buffer_copy_into(novo, original, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, -1);
  gst_buffer_unref(original);
  GST_PAD_PROBE_INFO_DATA(info) = novo;
  return GST_PAD_PROBE_OK;
}

}  // namespace

QuadrosPretos::QuadrosPretos(GstPad* pad)
    : _estado(std::make_shared<Estado>()), _pad(GST_PAD(gst_object_ref(pad))) {
  _sonda = gst_pad_add_probe(_pad, GST_PAD_PROBE_TYPE_BUFFER, trocar, guardarDado(_estado), soltarDado<Estado>);
}

QuadrosPretos::~QuadrosPretos() {
  if (_sonda) gst_pad_remove_probe(_pad, _sonda);
  gst_object_unref(_pad);
}

void QuadrosPretos::ligar(bool pretos) { _estado->pretos.store(pretos, std::memory_order_relaxed); }

}  // namespace webrtc::detalhe
