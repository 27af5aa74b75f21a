#pragma once
// Internal. GStreamer starts on a worker (the registry scan must not hold the UI thread); players
// await it before building anything.
#include <qcoro/qcorotask.h>

namespace plugins::gst {

void iniciar();             // starts the worker once; later calls do nothing
QCoro::Task<bool> pronto();  // completes on the UI thread; false when GStreamer failed to start

}  // namespace plugins::gst
