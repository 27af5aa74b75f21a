/*
 * Sums up the user's entry into the room as one verdict code, testing slowness first, then relay,
 * devices and number of peers.
 */
#include "app/calls/veredito.h"

QString vereditoDaEntrada(qint64 decorridoMs, bool temRelay, const QList<webrtc::MediaDeviceInfo>& aparelhos, int pares) {
  auto tem = [&](const char* tipo) {
    for (const auto& a : aparelhos)
      if (a.kind == QLatin1String(tipo)) return true;
    return false;
  };
  // Order is priority, and both limits are exclusive: 9000 ms is not yet slow, and 4 peers are not
  // yet a full room.
  if (decorridoMs > 9000) return QStringLiteral("entrada-lenta");
  if (!temRelay) return QStringLiteral("sem-relay");
  if (!aparelhos.isEmpty()) {
    if (!tem("audioinput")) return QStringLiteral("sem-microfone");
    if (!tem("videoinput")) return QStringLiteral("sem-camera");
    if (!tem("audiooutput")) return QStringLiteral("sem-saida-audio");
  }
  if (pares > 4) return QStringLiteral("sala-cheia");
  return pares > 0 ? QStringLiteral("tudo-certo") : QStringLiteral("sozinho");
}
