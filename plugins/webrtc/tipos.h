#pragma once
// The plain values of the engine's API, named as in the WebRTC standard. Each has a map form
// (standard-codec QVariantMap with the standard's keys) for callers that carry JSON-like maps.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace webrtc {

struct RTCIceServer {
  QStringList urls;  // "stun:", "turn:", "turns:" URLs; "?transport=udp|tcp" is honoured
  QString username;
  QString credential;
};

struct RTCConfiguration {
  QList<RTCIceServer> iceServers;
  QString bundlePolicy = QStringLiteral("max-bundle");
  QString iceTransportPolicy = QStringLiteral("all");  // or "relay"
  // Host addresses ICE may use; empty means the variable ONDREL_ICE_ENDERECOS (comma list)
  // when set, else every interface. Tests pass {"127.0.0.1"}.
  QStringList enderecosLocais;

  // {"iceServers": [{"urls": text | [text], "username", "credential"}], "bundlePolicy",
  //  "iceTransportPolicy"}; "sdpSemantics" is accepted and ignored (unified plan only).
  static RTCConfiguration deMapa(const QVariantMap& mapa);
};

struct RTCSessionDescriptionInit {
  QString type;  // "offer", "answer", "pranswer", "rollback"
  QString sdp;
  bool vazia() const { return type.isEmpty(); }
  QVariantMap paraMapa() const;
  static RTCSessionDescriptionInit deMapa(const QVariantMap& mapa);
};

struct RTCIceCandidateInit {
  QString candidate;  // "candidate:..." (empty: end of candidates, ignored)
  QString sdpMid;     // empty when unknown
  int sdpMLineIndex = -1;
  QVariantMap paraMapa() const;
  static RTCIceCandidateInit deMapa(const QVariantMap& mapa);
};

struct RTCRtpCodecCapability {
  QString mimeType;  // "audio/opus", "video/H264", ...
  int clockRate = 0;
  int channels = 0;  // 0 when not given
  QString sdpFmtpLine;
  bool operator==(const RTCRtpCodecCapability&) const = default;
  QVariantMap paraMapa() const;
};

struct RTCRtpCapabilities {
  QList<RTCRtpCodecCapability> codecs;
};

struct RTCRtpEncodingParameters {
  bool active = true;
  std::optional<int> maxBitrate;  // bits per second
  std::optional<double> scaleResolutionDownBy;
  std::optional<double> maxFramerate;
  QString priority = QStringLiteral("low");
  QVariantMap paraMapa() const;
  static RTCRtpEncodingParameters deMapa(const QVariantMap& mapa);
};

struct RTCRtpSendParameters {
  QList<RTCRtpEncodingParameters> encodings;
  QString degradationPreference = QStringLiteral("balanced");
  QVariantMap paraMapa() const;
  static RTCRtpSendParameters deMapa(const QVariantMap& mapa);
};

struct MediaDeviceInfo {
  QString deviceId;
  QString kind;  // "audioinput", "audiooutput", "videoinput"
  QString label;
  QString groupId;
  bool operator==(const MediaDeviceInfo&) const = default;
  QVariantMap paraMapa() const;
};

// Reports by id; each holds "id", "type" and "timestamp" plus the standard's fields.
using RTCStatsReport = QMap<QString, QVariantMap>;

}  // namespace webrtc
