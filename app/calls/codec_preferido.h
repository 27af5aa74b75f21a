#pragma once
// Video codec order of a mesh sender: H.264 High first, then constrained baseline 42e01f, then
// the rest; the screen keeps only H.264. Only codecs the engine can both encode and decode are
// ranked up, so a peer of the same engine never gets an H.264 it cannot decode.
#include <QList>
#include <optional>

#include "plugins/webrtc/tipos.h"

// 0 High (profile-level-id "64…", packetization-mode=1), 1 "42e01f" with mode 1, 2 the rest.
int rankDoCodec(const webrtc::RTCRtpCodecCapability& c);
// The preferences to set, or nothing to keep the engine's order (no codec of rank 0 or 1).
std::optional<QList<webrtc::RTCRtpCodecCapability>> codecsPreferidos(const QList<webrtc::RTCRtpCodecCapability>& capacidades,
                                                                     bool ehTela);
// The sender capabilities for video that the receiver side can also decode.
QList<webrtc::RTCRtpCodecCapability> capacidadesDeVideo();
