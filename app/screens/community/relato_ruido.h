#pragma once
// The noise summary of a problem report: the user's noise-reduction settings and a fixed,
// renamed set of the microphone processor's statistics, levels in decibels, numbers cut to a
// few decimals. Only numbers and settings, never sound.
#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace relato_ruido {

// `valor` × 10^casas rounded half away from zero, then divided back; nothing when missing or
// not finite.
std::optional<double> arredondar(std::optional<double> valor, int casas);

// {nivel_pref, volume_mic_pct, audio_tela_pref, estagio: {...}} or, for an empty map or one
// holding "erro", {..., estagio: null, erro}.
QJsonObject ruidoParaRelato(const QVariantMap& stats, bool audioTela, const QString& nivelPref, int volumeMicPct);

}  // namespace relato_ruido
