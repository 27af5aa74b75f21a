#pragma once
// Whether the local user is speaking, from the microphone's level sampled every 100 ms: a level
// of at least 0.02 is speech, and speech ends once the level stayed below it for 350 ms. Pure:
// the caller gives each sample its time.
#include <QtGlobal>
#include <optional>

#include "plugins/webrtc/tipos.h"

class AtividadeDeVoz {
 public:
  static constexpr double kLimiar = 0.02;
  static constexpr qint64 kSilencioMs = 350;
  static constexpr int kAmostragemMs = 100;

  // One sample at `agoraMs`; returns the speaking flag after it.
  bool amostrar(double nivel, qint64 agoraMs);
  // Not speaking, no silence under way.
  void reiniciar();
  bool falando() const { return _falando; }

 private:
  bool _falando = false;
  std::optional<qint64> _silencioDesde;
};

// The microphone's level in a sender's statistics: the last "media-source" or "track" report
// whose "audioLevel" is a number; nothing when none is.
std::optional<double> nivelDasEstatisticas(const webrtc::RTCStatsReport& relatorio);
