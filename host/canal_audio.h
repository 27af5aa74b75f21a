#pragma once
#include "engine/motor.h"

namespace hospedeiro {
// Opens the method channel "ondrel/audio" on the engine's messenger.
void abrirCanalAudio(engine::Motor* motor);
// Releases what the channel holds before the engine goes away.
void fecharCanalAudio(engine::Motor* motor);
}
