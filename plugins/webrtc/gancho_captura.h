#pragma once
// The capture post-processing hook: a slot in every microphone branch that the host's
// microphone processor fills. Until it is filled, audio passes through unchanged.
//
// The element the factory makes is placed after the branch has converted the microphone to
// F32LE, 48 kHz, interleaved, 1 or 2 channels, and split it into 10 ms buffers (480 frames per
// channel). It must accept those caps and process in place; it runs on the streaming thread.
#include <functional>

typedef struct _GstElement GstElement;

namespace webrtc {

using FabricaProcessadorCaptura = std::function<GstElement*()>;

// Sets (or, with an empty function, clears) the factory. Branches opened afterwards use it.
void definirGanchoCaptura(FabricaProcessadorCaptura fabrica);
bool temGanchoCaptura();
// A new processor element for one capture branch, or null when the slot is empty.
GstElement* criarProcessadorCaptura();

}  // namespace webrtc
