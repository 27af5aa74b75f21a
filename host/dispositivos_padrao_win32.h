#pragma once
// Default audio endpoints and the communications-ducking opt-out through Core Audio. Called on
// the UI thread, inside its single-threaded apartment.
#include <string>

namespace dispositivos_padrao {

// Id of the default endpoint of the console role (capture or render), UTF-8; "" on any failure.
std::string idPadraoWin32(bool captura);
// Asks Windows not to duck other programs because of ours: every active endpoint's default
// session and every session of this process. Answers how many preferences were set.
int sairDoDuckingWin32();

}  // namespace dispositivos_padrao
