#pragma once
// The user's text for a microphone, camera or screen capture that failed to start.
#include <QString>
#include <exception>

// `erro` is the failure as text ("NotAllowedError: …"); the first class of words found in it
// (case ignored) picks the sentence. `tipo` "camera" or "tela"; anything else is the microphone.
QString midiaErroTexto(const QString& erro, const QString& tipo);
// The WebRTC engine's failures as "<name>: <message>", any other exception by its what().
QString midiaErroTexto(const std::exception& erro, const QString& tipo);
