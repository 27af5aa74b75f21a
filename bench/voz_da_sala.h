#pragma once
// The voice a room opens, for the room benchmarks: the host's microphone processor at the
// room's default level attached to every capture as the host attaches it. It processes one
// capture at a time (the first that claims it, as one person's process has one microphone);
// in a room of engines in one process the others pass through it. With the sessions' media
// asked for the room's own constraints (MidiaDeTeste::comoASala) the measured path is the one
// a person hears: DSP, processor, encoder.
#include <cstdio>
#include <optional>

#include "host/mic/elemento_mic.h"
#include "host/mic/processador.h"
#include "plugins/webrtc/gancho_captura.h"

namespace bench {

// False (and nothing attached) when the processor's element cannot be registered.
inline bool ligarProcessadorDoHost() {
  if (!elemento_mic::registrar()) {
    std::fprintf(stderr, "the microphone processor element can't be registered\n");
    return false;
  }
  processador_mic::processador().configurar(1.0, "isolamento", std::nullopt);
  webrtc::definirGanchoCaptura([] { return elemento_mic::criar(); });
  return true;
}

}  // namespace bench
