#pragma once
// "ondrelmicproc": the capture post-processing element. It takes F32LE interleaved audio of
// 1 or 2 channels in 10 ms buffers and runs the process-wide microphone processor on it in
// place, on the streaming thread. Of several capture branches running at once, the first to
// start owns the processor; the others pass their audio through untouched. Going to READY it
// applies the echo-canceller policy to the pulsesrc upstream of it (politica_eco.h).
typedef struct _GstElement GstElement;

namespace elemento_mic {

// Registers the element in this process (once; GStreamer must be initialised).
bool registrar();
// A new element, or null when it can't be registered.
GstElement* criar();
// Buffers passed through because they were not 10 ms long (for diagnostics and tests).
long long ignorados();

}  // namespace elemento_mic
