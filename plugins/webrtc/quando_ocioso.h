#pragma once
// Internal. Relinking a pad while buffers flow through it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <gst/gst.h>

#include "plugins/webrtc/gst_ptr.h"

namespace webrtc::detalhe {

// Runs `f` while `pad` carries nothing (between two buffers), then returns. Blocks the caller
// for at most one buffer's time; when nothing flows it runs at once.
template <typename F>
inline void quandoOcioso(GstPad* pad, F f) {
  struct Estado {
    std::mutex m;
    std::condition_variable cv;
    bool feito = false;
    std::function<void()> f;
  };
  auto e = std::make_shared<Estado>();
  e->f = std::move(f);
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_IDLE,
      [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        auto& e = dado<Estado>(d);
        std::lock_guard l(e.m);
        if (!e.feito) {
          e.f();
          e.feito = true;
          e.cv.notify_all();
        }
        return GST_PAD_PROBE_REMOVE;
      },
      guardarDado(e), soltarDado<Estado>);
  std::unique_lock l(e->m);
  // A stalled stream (nothing downstream running) must not hang the UI thread.
  if (!e->cv.wait_for(l, std::chrono::milliseconds(500), [&e] { return e->feito; })) {
    e->f();
    e->feito = true;
  }
}

}  // namespace webrtc::detalhe
