#pragma once
// GStreamer start-up off the UI thread: gst_init and the registry scan (cached by GStreamer in
// the user's cache folder) run on a worker; everything that builds pipelines awaits `pronto()`.
#include <qcoro/qcorotask.h>

namespace webrtc::gst {

// Starts the worker once; later calls do nothing. Call it early (the plug-in does at creation).
void iniciarEmSegundoPlano();
bool iniciado();
// Completes on the UI thread once GStreamer is usable; starts the worker when needed.
QCoro::Task<> pronto();

}  // namespace webrtc::gst
