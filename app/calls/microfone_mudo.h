#pragma once
// The silent default microphone: whether the host's processor heard anything between two reads
// of its statistics, which inputs may replace the microphone, and what the user is told. Pure.
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "plugins/webrtc/tipos.h"

namespace microfone_mudo {

inline constexpr int kEsperaMs = 3000;      // after the microphone opened
inline constexpr int kJanelaMs = 1500;      // between the two reads of the statistics
inline constexpr int kPorCandidatoMs = 2500;

// "rmsEntrada" of `depois` when both reads carry numeric "blocos" and the processor ran between
// them (more blocks the second time); nothing otherwise (no processor, a stalled one, a map
// with missing or mistyped entries).
std::optional<double> rmsDeEntrada(const QVariantMap& antes, const QVariantMap& depois);

// The inputs worth trying in list order: listed ids that are not empty, not the system's
// aliases ("default", "communications"), not the one in use and not an output's monitor
// (which would pick up the speakers instead of a voice).
QList<webrtc::MediaDeviceInfo> candidatos(const QList<webrtc::MediaDeviceInfo>& lista, const QString& emUso);

QString textoDaTroca(const QString& rotulo);
inline constexpr const char* kTextoSemAlternativa =
    "Seu microfone não está mandando som. Escolha outro na seta ao lado do microfone.";

}  // namespace microfone_mudo
