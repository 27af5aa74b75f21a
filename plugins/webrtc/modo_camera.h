#pragma once
// Internal. Which of a camera's modes to capture from. USB cameras often give their larger sizes
// and frame rates only as MJPEG, so the choice is raw when a raw mode gives the asked size at the
// asked frame rate or more, else MJPEG when a JPEG mode does, else the closest mode (raw on a
// tie). Closeness is the constraints' fitness distance: |actual − ideal| / max(actual, ideal)
// for width and for height, plus the frame rate's shortfall (a higher rate costs nothing: the
// branch drops frames down to the asked one).
#include <QString>

#include <gst/gst.h>

namespace webrtc::detalhe {

struct ModoDeCamera {
  bool jpeg = false;
  QString formato;  // the raw pixel format when the mode names a single one
  int largura = 0;  // 0: no raw or JPEG mode (empty or ANY caps)
  int altura = 0;
  int quadrosN = 0;  // frame rate n/d; 0 when the mode does not state one
  int quadrosD = 1;

  bool valido() const { return largura > 0 && altura > 0; }
  double quadros() const { return quadrosN > 0 && quadrosD > 0 ? double(quadrosN) / quadrosD : 0.0; }
  // For the capsfilter right after the source.
  QString caps() const;
};

// `oferta`: what the source's pad offers (a v4l2src in READY answers with the device's modes).
ModoDeCamera escolherModo(const GstCaps* oferta, int largura, int altura, int quadros);

}  // namespace webrtc::detalhe
