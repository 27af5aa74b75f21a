#pragma once
// A hand-written publisher offer for driving the site's /sfu against its Janus without media.
#include <QString>

namespace teste::sfu {

inline const QString kTransporte = QStringLiteral(
    "a=ice-ufrag:Ab1c\r\na=ice-pwd:Ab1cAb1cAb1cAb1cAb1cAb1c\r\n"
    "a=fingerprint:sha-256 "
    "11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00\r\n");

// A send-only offer with the microphone on "audio0" and, optionally, the camera on "video1".
inline QString ofertaPublicando(bool camera) {
  QString s = QStringLiteral("v=0\r\no=- 7 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE audio0%1\r\n")
                  .arg(camera ? QStringLiteral(" video1") : QString());
  s += QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\n") + kTransporte +
       QStringLiteral("a=setup:actpass\r\na=mid:audio0\r\na=sendonly\r\na=rtcp-mux\r\na=rtpmap:96 OPUS/48000/2\r\n"
                      "a=ssrc:1111 cname:teste\r\n"
                      "a=candidate:1 1 UDP 2015363327 192.0.2.1 9 typ host\r\na=end-of-candidates\r\n");
  if (camera)
    s += QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 97\r\nc=IN IP4 0.0.0.0\r\n") + kTransporte +
         QStringLiteral("a=setup:actpass\r\na=mid:video1\r\na=sendonly\r\na=rtcp-mux\r\na=rtpmap:97 VP8/90000\r\n"
                        "a=ssrc:2222 cname:teste\r\n");
  return s;
}

}  // namespace teste::sfu
