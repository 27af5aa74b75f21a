#pragma once
// Internal. A source element reading one PipeWire stream without ever blocking the thread that
// changes its state: a bin around a proxysrc fed by pipewiresrc in a pipeline of its own, started
// and stopped from GStreamer's async-call threads on the engine's clock and base time.
#include <QtGlobal>

#include <gst/gst.h>

namespace webrtc::detalhe {

// Reads node `no` on the PipeWire connection `fd`, which it takes (closed once pipewiresrc has
// stopped); null when an element is missing (`fd` is closed then too).
GstElement* novaFontePipewire(int fd, quint32 no);
// Fails a source as unreadable (NotReadableError for the track reading it), from any thread.
void postarErroDeLeitura(GstElement* e, const char* texto);

}  // namespace webrtc::detalhe
