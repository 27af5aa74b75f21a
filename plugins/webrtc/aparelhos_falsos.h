#pragma once
// Device ids that need no hardware, for tests and benchmarks. They share the id space of the
// PulseAudio names (which never begin with "ondrel.").
//   ondrel.tom.<Hz>       microphone: a sine tone at <Hz> (e.g. "ondrel.tom.440")
//   ondrel.clique.<ms>    microphone: a click every <ms> milliseconds
//   ondrel.silencio       microphone: digital silence
//   ondrel.nulo           output: discards audio at real time
//   ondrel.camera.teste   camera: colour bars (also .bola, a moving ball; .branca, white;
//                         .ruido, snow that fills any bit rate; .mjpeg, colour bars offered
//                         only as MJPEG)
#include <QString>

namespace webrtc::falsos {

inline const QString prefixo = QStringLiteral("ondrel.");
inline const QString saidaNula = QStringLiteral("ondrel.nulo");
inline const QString tomPadrao = QStringLiteral("ondrel.tom.440");
inline const QString cameraPadrao = QStringLiteral("ondrel.camera.teste");

inline bool ehFalso(const QString& id) { return id.startsWith(prefixo); }

}  // namespace webrtc::falsos
