/*
 * Judges from two statistics snapshots whether the microphone processor advanced and how loud its
 * input was, narrows a device list to possible replacements, and words the notice of a switch. The
 * public functions share no state and do not call one another.
 */
#include "app/calls/microfone_mudo.h"

#include <cmath>

namespace microfone_mudo {

namespace {

// Text is refused even if it looks numeric, and NaN or infinity counts as missing, so the block
// comparison below is always between real numbers.
std::optional<double> numero(const QVariantMap& m, const char* chave) {
  const QVariant v = m.value(QLatin1String(chave));
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      if (std::isfinite(v.toDouble())) return v.toDouble();
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<double> rmsDeEntrada(const QVariantMap& antes, const QVariantMap& depois) {
  const auto b0 = numero(antes, "blocos");
  const auto b1 = numero(depois, "blocos");
  const auto rms = numero(depois, "rmsEntrada");
  // A count that stood still (100, then 100) or restarted (100, then 40) gives nothing, so a
  // returned 0.0 means the processor ran and its input was silent, not that it was stopped.
  if (!b0 || !b1 || !rms || *b1 <= *b0) return std::nullopt;
  return rms;
}

QList<webrtc::MediaDeviceInfo> candidatos(const QList<webrtc::MediaDeviceInfo>& lista, const QString& emUso) {
  QList<webrtc::MediaDeviceInfo> r;
  for (const webrtc::MediaDeviceInfo& a : lista) {
    if (a.kind != QLatin1String("audioinput") || a.deviceId.isEmpty() || a.deviceId == emUso) continue;
    if (a.deviceId == QLatin1String("default") || a.deviceId == QLatin1String("communications")) continue;
    if (a.deviceId.endsWith(QLatin1String(".monitor")) || a.deviceId == QLatin1String("@DEFAULT_MONITOR@")) continue;
    r << a;
  }
  return r;
}

QString textoDaTroca(const QString& rotulo) {
  const QString nome = rotulo.isEmpty() ? QStringLiteral("outro microfone") : QLatin1Char('"') + rotulo + QLatin1Char('"');
  return QStringLiteral("O microfone padrão não estava mandando som. Trocamos para ") + nome + QLatin1Char('.');
}

}  // namespace microfone_mudo
