/*
 * Ranks and orders video codecs so that the preferred H.264 profiles come first.
 * capacidadesDeVideo keeps the sender codecs that can also be received; codecsPreferidos sorts a
 * list by rankDoCodec and, for a screen, drops what is not H.264.
 */
#include "app/calls/codec_preferido.h"

#include <QRegularExpression>
#include <algorithm>

#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/rtc_rtp.h"

int rankDoCodec(const webrtc::RTCRtpCodecCapability& c) {
  if (c.mimeType.compare(QLatin1String("video/h264"), Qt::CaseInsensitive) != 0) return 2;
  if (!c.sdpFmtpLine.contains(QLatin1String("packetization-mode=1"))) return 2;
  static const QRegularExpression perfil(QStringLiteral("profile-level-id=([0-9a-fA-F]{6})"));
  // With mode 1, "640c1f" gives 0, "42E01F" gives 1 and "42001f" gives 2; a line without a profile
  // also ranks 2.
  const auto m = perfil.match(c.sdpFmtpLine);
  if (!m.hasMatch()) return 2;
  const QString id = m.captured(1).toLower();
  if (id.startsWith(QLatin1String("64"))) return 0;
  if (id == QLatin1String("42e01f")) return 1;
  return 2;
}

std::optional<QList<webrtc::RTCRtpCodecCapability>> codecsPreferidos(const QList<webrtc::RTCRtpCodecCapability>& capacidades,
                                                                     bool ehTela) {
  const bool algumH264 = std::any_of(capacidades.begin(), capacidades.end(), [](const auto& c) { return rankDoCodec(c) < 2; });
  if (!algumH264) return std::nullopt;
  QList<webrtc::RTCRtpCodecCapability> ordem = capacidades;
  // Stability keeps the engine's order within a rank: VP8, 42e01f, 640c1f becomes 640c1f, 42e01f,
  // VP8.
  std::stable_sort(ordem.begin(), ordem.end(), [](const auto& a, const auto& b) { return rankDoCodec(a) < rankDoCodec(b); });
  if (!ehTela) return ordem;
  QList<webrtc::RTCRtpCodecCapability> soH264;
  for (const auto& c : ordem)
    if (c.mimeType.compare(QLatin1String("video/h264"), Qt::CaseInsensitive) == 0) soH264 << c;
  return soH264.isEmpty() ? ordem : soH264;
}

QList<webrtc::RTCRtpCodecCapability> capacidadesDeVideo() {
  const auto recebe = webrtc::RTCRtpReceiver::getCapabilities(QStringLiteral("video")).codecs;
  QList<webrtc::RTCRtpCodecCapability> r;
  for (const auto& c : webrtc::RTCRtpSender::getCapabilities(QStringLiteral("video")).codecs) {
    const bool decodifica = std::any_of(recebe.begin(), recebe.end(), [&](const auto& d) {
      // Rank 2 needs only the same MIME type, but ranks 0 and 1 need a receiver codec of equal
      // rank: a sendable 640c1f is dropped when only 42e01f can be received.
      return d.mimeType.compare(c.mimeType, Qt::CaseInsensitive) == 0 && (rankDoCodec(c) == 2 || rankDoCodec(d) == rankDoCodec(c));
    });
    if (decodifica) r << c;
  }
  return r;
}
