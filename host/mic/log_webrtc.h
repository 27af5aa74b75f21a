#pragma once
// The WebRTC engine's debug log (GStreamer's WebRTC, DTLS and ICE categories and libnice) into
// a file of the diagnostics folder, by making that file the process's standard error.
#include <string>

namespace log_webrtc {

// Creates (or truncates) `nome` (a path, or a bare name in the diagnostics folder), mode 0600, and sends standard error
// there. False, with standard error and the log levels unchanged, when it can't be created.
bool abrir(const std::string& nome);

// At start-up: ONDREL_WEBRTC_LOG (shorter than 260 characters) names the file.
void abrirDoAmbiente();

}  // namespace log_webrtc
