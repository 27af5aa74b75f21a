#pragma once
// Internal. Black pictures in place of a disabled video track's. A buffer probe on the pad that
// feeds the track's tee swaps each buffer for a black one of the same caps carrying the
// original's timestamps and flags, so every consumer (senders, the preview) keeps its caps and
// frame rate and nothing renegotiates. The black frame is made once per caps and shared
// read-only by every swap; switching is one atomic store.
#include <atomic>
#include <memory>

#include <gst/gst.h>

namespace webrtc::detalhe {

class QuadrosPretos {
 public:
  explicit QuadrosPretos(GstPad* pad);
  ~QuadrosPretos();
  QuadrosPretos(const QuadrosPretos&) = delete;
  QuadrosPretos& operator=(const QuadrosPretos&) = delete;

  // Any thread; takes effect from the next buffer.
  void ligar(bool pretos);

  struct Estado;

 private:
  std::shared_ptr<Estado> _estado;
  GstPad* _pad;
  gulong _sonda = 0;
};

}  // namespace webrtc::detalhe
