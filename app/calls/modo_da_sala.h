#pragma once
// The pure rules of the room's mode, of the SFU application a split room converges to, of the
// latency probe and of the ring-back tone.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "plugins/webrtc/tipos.h"

// The relay application of an SFU session id: the text before the first "."; "1" without a
// dot; nothing for an empty id.
std::optional<QString> appDaSessao(const std::optional<QString>& id);
// The application the user's session should move to: the most used one among `meuApp` and the
// peers' (ties by name, ascending); nothing when that is `meuApp`, or without `meuApp` or peers.
std::optional<QString> appAlvoDaSala(const std::optional<QString>& meuApp, const QStringList& appsDosPares);

struct LatenciaEnviada {
  qint64 em = 0;
  std::optional<int> ms;
};
// Whether a measured own latency is broadcast: the first one, a change of 5 ms or more, or
// 15 s since the last one sent.
bool deveEnviarLatencia(const LatenciaEnviada& ultima, int ms, qint64 agoraMs);

// The round trip of a connection's statistics, in ms: the last "candidate-pair" that succeeded
// with a numeric "currentRoundTripTime" (seconds). Nothing when there is none.
std::optional<int> rttDoRelatorio(const webrtc::RTCStatsReport& relatorio);
// The rounded mean of the known values; nothing when none is known.
std::optional<int> mediaDasLatencias(const QList<std::optional<int>>& valores);

// The ring-back tone's peak for the output volume (0..200): volume × 0.07 / 100 within
// 0.0001..1; nothing (silent) at 0 or below.
std::optional<double> ganhoDoRetorno(double volumeSaida);
