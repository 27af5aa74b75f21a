/*
 * Turns microphone levels into a speaking flag that rises at the first loud sample but falls only
 * after sustained quiet, and reads such a level from WebRTC statistics.
 */
#include "app/calls/atividade_voz.h"

#include <cmath>

bool AtividadeDeVoz::amostrar(double nivel, qint64 agoraMs) {
  if (nivel >= kLimiar) {
    _silencioDesde.reset();
    _falando = true;
  } else if (_falando) {
    // Quiet at 1000 ms sets the start; samples at 1100 to 1300 keep the flag, and the one at 1400
    // clears it, since 400 >= 350.
    if (!_silencioDesde) _silencioDesde = agoraMs;
    if (agoraMs - *_silencioDesde >= kSilencioMs) {
      _falando = false;
      _silencioDesde.reset();
    }
  }
  return _falando;
}

void AtividadeDeVoz::reiniciar() {
  _falando = false;
  _silencioDesde.reset();
}

std::optional<double> nivelDasEstatisticas(const webrtc::RTCStatsReport& relatorio) {
  std::optional<double> nivel;
  for (const QVariantMap& r : relatorio) {
    const QString tipo = r.value(QStringLiteral("type")).toString();
    if (tipo != QLatin1String("media-source") && tipo != QLatin1String("track")) continue;
    const QVariant v = r.value(QStringLiteral("audioLevel"));
    const int t = v.typeId();
    if (t == QMetaType::Double || t == QMetaType::Float || t == QMetaType::Int || t == QMetaType::LongLong ||
        t == QMetaType::UInt || t == QMetaType::ULongLong) {
      if (std::isfinite(v.toDouble())) nivel = v.toDouble();
    }
  }
  return nivel;
}
