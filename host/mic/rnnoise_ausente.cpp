/*
 * Supplies a factory that returns null, so callers get no denoiser.
 */
#include "host/mic/denoiser.h"

namespace processador_mic {
std::unique_ptr<Denoiser> criarRnnoise() { return nullptr; }
}
