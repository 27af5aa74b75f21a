// The engine's SDP rewriting of a peer's description: codec parameters per kind of track and the
// start bit rate.
#include <cstddef>
#include <cstdint>

#include "app/calls/sdp_ajustado.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  const QString sdp = QString::fromUtf8(reinterpret_cast<const char*>(dados), qsizetype(n));
  (void)sdp::comSdpAjustado(sdp, std::nullopt, std::nullopt);
  (void)sdp::comSdpAjustado(sdp, QStringLiteral("1"), QStringLiteral("2"));
  (void)sdp::fmtpAjustado(sdp.left(200), sdp::ajustesVoz());
  (void)sdp::comStartBitrate(sdp.split(QLatin1Char('\n')));
  return 0;
}
