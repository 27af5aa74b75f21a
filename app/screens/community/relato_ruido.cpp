/*
 * Turns the microphone processor's raw statistics into the fixed JSON summary of a report. The
 * user's settings come first; then `estagio` is either null beside an `erro` text or an object of
 * renamed statistics. Values are checked by type on the way, so a missing or mistyped number
 * becomes null and a flag becomes false, while the set of keys stays the same.
 */
#include "app/screens/community/relato_ruido.h"

#include <cmath>
#include <functional>

namespace relato_ruido {

std::optional<double> arredondar(std::optional<double> valor, int casas) {
  if (!valor || !std::isfinite(*valor)) return std::nullopt;
  // With one place, -0.25 is scaled to -2.5, rounded to -3 and returned as -0.3.
  const double escala = std::pow(10.0, casas);
  return std::round(*valor * escala) / escala;  // std::round: halves away from zero
}

namespace {

// A finite number; truth values and texts are not numbers here, even when they convert.
std::optional<double> numero(const QVariantMap& stats, const char* chave) {
  const QVariant v = stats.value(QString::fromLatin1(chave));
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong: {
      const double d = v.toDouble();
      if (std::isfinite(d)) return d;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

QJsonValue ou(std::optional<double> v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
// A whole number; one too large for an integer stays a (whole) double rather than overflow.
QJsonValue inteiroDe(double d) {
  // The bound lies just under 2^53, up to which a double holds every whole number exactly, and far
  // inside the range of qint64, beyond which the cast would be undefined.
  const double t = std::trunc(d);
  return std::fabs(t) < 9.0e15 ? QJsonValue(qint64(t)) : QJsonValue(t);
}
QJsonValue inteiro(std::optional<double> v) { return v ? inteiroDe(*v) : QJsonValue(QJsonValue::Null); }
QJsonValue decibeis(std::optional<double> v) {
  if (!v) return QJsonValue::Null;
  // A linear level of 0.5 gives -6.0 dB and 1.0 gives 0. The floor of 1e-6 keeps silence from
  // becoming minus infinity: zero is reported as -120.
  return ou(arredondar(20.0 * std::log10(std::max(*v, 1e-6)), 1));
}

}  // namespace

QJsonObject ruidoParaRelato(const QVariantMap& stats, bool audioTela, const QString& nivelPref, int volumeMicPct) {
  QJsonObject r{{QStringLiteral("nivel_pref"), nivelPref.left(20)},
                {QStringLiteral("volume_mic_pct"), volumeMicPct},
                {QStringLiteral("audio_tela_pref"), audioTela}};
  // An empty map counts as no answer and gets its own text. Both routes return before any
  // statistic is read.
  if (stats.isEmpty() || stats.contains(QStringLiteral("erro"))) {
    r.insert(QStringLiteral("estagio"), QJsonValue::Null);
    const QString erro = stats.isEmpty() ? QStringLiteral("sem resposta do estagio") : stats.value(QStringLiteral("erro")).toString();
    r.insert(QStringLiteral("erro"), erro.left(120));
    return r;
  }
  const auto n = [&](const char* chave) { return numero(stats, chave); };
  const auto verdade = [&](const char* chave) {
    const QVariant v = stats.value(QString::fromLatin1(chave));
    // Only a real boolean true counts; a 1 or the text "true" reads as false.
    return v.typeId() == QMetaType::Bool && v.toBool();
  };
  const QVariant nivel = stats.value(QStringLiteral("nivel"));
  const std::optional<double> tamanho = n("tamanho"), quadros = n("quadros");
  QJsonValue canais = QJsonValue::Null;
  // Testing the truncated divisor rules out a division by zero: 0.5 truncates to 0 and leaves
  // null. A `tamanho` of 960 over 480 `quadros` gives 2.
  if (tamanho && quadros && std::trunc(*quadros) >= 1)
    canais = inteiroDe(std::round(std::trunc(*tamanho) / std::trunc(*quadros)));
  // A fraction, written below as a whole percentage: 0.256 becomes 26.
  const std::optional<double> fechada = n("fechada");
  QJsonObject e{
      {QStringLiteral("instalado"), verdade("instalado")},
      {QStringLiteral("nivel"), nivel.typeId() == QMetaType::QString ? QJsonValue(nivel.toString().left(20)) : QJsonValue(QJsonValue::Null)},
      {QStringLiteral("porta"), verdade("porta")},
      {QStringLiteral("ganho"), ou(arredondar(n("ganho"), 2))},
      {QStringLiteral("taxa_hz"), inteiro(n("taxa"))},
      {QStringLiteral("bandas"), inteiro(n("bandas"))},
      {QStringLiteral("quadros"), inteiro(quadros)},
      {QStringLiteral("tamanho"), inteiro(tamanho)},
      {QStringLiteral("canais_estimados"), canais},
      {QStringLiteral("blocos"), inteiro(n("blocos"))},
      {QStringLiteral("rms_entrada_db"), decibeis(n("rmsEntrada"))},
      {QStringLiteral("rms_saida_db"), decibeis(n("rmsSaida"))},
      {QStringLiteral("pico_saida_db"), decibeis(n("picoSaida"))},
      {QStringLiteral("fechada_pct"), fechada ? inteiroDe(std::round(*fechada * 100)) : QJsonValue(QJsonValue::Null)},
      {QStringLiteral("ruido_db"), ou(arredondar(n("ruidoDb"), 1))},
      {QStringLiteral("limiar_db"), ou(arredondar(n("limiarDb"), 1))},
      {QStringLiteral("voz_max_db"), ou(arredondar(n("vozMaxDb"), 1))},
      {QStringLiteral("aberturas"), inteiro(n("aberturas"))},
      {QStringLiteral("atraso_ms"), ou(arredondar(n("atrasoMs"), 0))},
      {QStringLiteral("rnnoise_quadros"), inteiro(n("rnnoiseQuadros"))},
      {QStringLiteral("vad_medio"), ou(arredondar(n("vadMedio"), 2))},
      {QStringLiteral("rnnoise_us"), ou(arredondar(n("rnnoiseUs"), 0))},
      {QStringLiteral("aec_windows_recusas"), inteiro(n("aecWindowsRecusas"))},
  };
  r.insert(QStringLiteral("estagio"), e);
  return r;
}

}  // namespace relato_ruido
