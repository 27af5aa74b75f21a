#pragma once
// The sound server's default devices, as the PulseAudio names that pulsesrc/pulsesink's
// "device" property and the device lists use (PipeWire's pulse server answers the same).
// Runs on the UI thread, so the question is bounded by a time-out.
#include <QString>

namespace dispositivos_padrao {

enum class Direcao { Captura, Reproducao };

// "" when no server answers within `msLimite` or it has no default device.
QString padrao(Direcao d, int msLimite = 1000);

}  // namespace dispositivos_padrao
