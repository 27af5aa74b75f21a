/*
 * Converts the API's value types to and from maps keyed by the standard's names. Reading begins
 * with a default-built struct or plain lookups, so missing keys raise no error. Writing either
 * leaves an unset optional field out or, for ICE candidates, stores a null. Send parameters hand
 * each of their encodings to the encoding type's own conversion.
 */
#include "plugins/webrtc/tipos.h"

namespace webrtc {

RTCConfiguration RTCConfiguration::deMapa(const QVariantMap& mapa) {
  RTCConfiguration c;
  for (const QVariant& v : mapa.value(QStringLiteral("iceServers")).toList()) {
    const QVariantMap s = v.toMap();
    RTCIceServer servidor;
    // "url" is consulted only when the key "urls" is missing altogether.
    const QVariant urls = s.value(QStringLiteral("urls"), s.value(QStringLiteral("url")));
    // A single text becomes a list of one. Anything else is read as a list, so a server with
    // neither key ends up without URLs and is dropped below.
    if (urls.typeId() == QMetaType::QString) {
      servidor.urls << urls.toString();
    } else {
      for (const QVariant& u : urls.toList()) servidor.urls << u.toString();
    }
    servidor.username = s.value(QStringLiteral("username")).toString();
    servidor.credential = s.value(QStringLiteral("credential")).toString();
    if (!servidor.urls.isEmpty()) c.iceServers << servidor;
  }
  // The test keeps the struct's default: without it a missing key would replace "max-bundle" with
  // an empty text.
  if (mapa.contains(QStringLiteral("bundlePolicy")))
    c.bundlePolicy = mapa.value(QStringLiteral("bundlePolicy")).toString();
  if (mapa.contains(QStringLiteral("iceTransportPolicy")))
    c.iceTransportPolicy = mapa.value(QStringLiteral("iceTransportPolicy")).toString();
  return c;
}

QVariantMap RTCSessionDescriptionInit::paraMapa() const {
  return {{QStringLiteral("type"), type}, {QStringLiteral("sdp"), sdp}};
}

RTCSessionDescriptionInit RTCSessionDescriptionInit::deMapa(const QVariantMap& mapa) {
  return {mapa.value(QStringLiteral("type")).toString(), mapa.value(QStringLiteral("sdp")).toString()};
}

QVariantMap RTCIceCandidateInit::paraMapa() const {
  QVariantMap m{{QStringLiteral("candidate"), candidate}};
  // Unknown values are written as null, so both keys are present in the map whatever the candidate
  // holds. Index 0 is a real m-line; only a negative one counts as unknown.
  m.insert(QStringLiteral("sdpMid"), sdpMid.isEmpty() ? QVariant() : QVariant(sdpMid));
  m.insert(QStringLiteral("sdpMLineIndex"), sdpMLineIndex < 0 ? QVariant() : QVariant(sdpMLineIndex));
  return m;
}

RTCIceCandidateInit RTCIceCandidateInit::deMapa(const QVariantMap& mapa) {
  RTCIceCandidateInit c;
  c.candidate = mapa.value(QStringLiteral("candidate")).toString();
  c.sdpMid = mapa.value(QStringLiteral("sdpMid")).toString();
  const QVariant i = mapa.value(QStringLiteral("sdpMLineIndex"));
  // `toInt` on a missing or null value would give 0 and point the candidate at the first m-line,
  // hence the explicit -1.
  c.sdpMLineIndex = i.isValid() && !i.isNull() ? i.toInt() : -1;
  return c;
}

QVariantMap RTCRtpCodecCapability::paraMapa() const {
  QVariantMap m{{QStringLiteral("mimeType"), mimeType}, {QStringLiteral("clockRate"), clockRate}};
  if (channels > 0) m.insert(QStringLiteral("channels"), channels);
  if (!sdpFmtpLine.isEmpty()) m.insert(QStringLiteral("sdpFmtpLine"), sdpFmtpLine);
  return m;
}

QVariantMap RTCRtpEncodingParameters::paraMapa() const {
  QVariantMap m{{QStringLiteral("active"), active}, {QStringLiteral("priority"), priority}};
  // Testing the optional and not its value means that a limit of 0 is still written, while an
  // unset one leaves no key.
  if (maxBitrate) m.insert(QStringLiteral("maxBitrate"), *maxBitrate);
  if (scaleResolutionDownBy) m.insert(QStringLiteral("scaleResolutionDownBy"), *scaleResolutionDownBy);
  if (maxFramerate) m.insert(QStringLiteral("maxFramerate"), *maxFramerate);
  return m;
}

RTCRtpEncodingParameters RTCRtpEncodingParameters::deMapa(const QVariantMap& m) {
  RTCRtpEncodingParameters e;
  if (m.contains(QStringLiteral("active"))) e.active = m.value(QStringLiteral("active")).toBool();
  // Missing, null and non-numeric values all come out as "not set". A numeric text is accepted:
  // "2.5" gives 2.5, "abc" gives nothing.
  auto numero = [&m](const char* chave) -> std::optional<double> {
    const QVariant v = m.value(QLatin1String(chave));
    if (!v.isValid() || v.isNull()) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
  };
  // The cast drops the fraction: 1500.7 becomes 1500.
  if (auto b = numero("maxBitrate")) e.maxBitrate = static_cast<int>(*b);
  e.scaleResolutionDownBy = numero("scaleResolutionDownBy");
  e.maxFramerate = numero("maxFramerate");
  if (m.contains(QStringLiteral("priority"))) e.priority = m.value(QStringLiteral("priority")).toString();
  return e;
}

QVariantMap RTCRtpSendParameters::paraMapa() const {
  QVariantList lista;
  for (const auto& e : encodings) lista << e.paraMapa();
  return {{QStringLiteral("encodings"), lista},
          {QStringLiteral("degradationPreference"), degradationPreference}};
}

RTCRtpSendParameters RTCRtpSendParameters::deMapa(const QVariantMap& m) {
  RTCRtpSendParameters p;
  // The order of the encodings is kept, and a missing list gives none.
  for (const QVariant& v : m.value(QStringLiteral("encodings")).toList())
    p.encodings << RTCRtpEncodingParameters::deMapa(v.toMap());
  if (m.contains(QStringLiteral("degradationPreference")))
    p.degradationPreference = m.value(QStringLiteral("degradationPreference")).toString();
  return p;
}

QVariantMap MediaDeviceInfo::paraMapa() const {
  return {{QStringLiteral("deviceId"), deviceId}, {QStringLiteral("kind"), kind},
          {QStringLiteral("label"), label}, {QStringLiteral("groupId"), groupId}};
}

}  // namespace webrtc
