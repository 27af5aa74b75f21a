#pragma once
// The WebRTC engine's debug log (GStreamer's WebRTC, DTLS and ICE categories and libnice) into
// a file of the diagnostics folder, by making that file the process's standard error. The two
// loggers write through a filter that masks ICE passwords and TURN credentials.
#include <string>

namespace log_webrtc {

// Creates (or truncates) `nome` (a path, or a bare name in the diagnostics folder), mode 0600, and sends standard error
// there. False, with standard error and the log levels unchanged, when it can't be created.
bool abrir(const std::string& nome);

// `linha` with the ICE passwords (SDP "ice-pwd", libnice's "pwd"/"password") and the TURN
// user names and passwords (in turn:/turns: URLs and "username"/"credential" fields) as "***".
std::string mascarar(const std::string& linha);

// At start-up: ONDREL_WEBRTC_LOG (shorter than 260 characters) names the file.
void abrirDoAmbiente();

}  // namespace log_webrtc
