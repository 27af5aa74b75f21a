#pragma once
// How long an audio file plays, learnt by decoding it whole with GStreamer on a worker thread
// (the container's own header may lie or be missing). Bounded in time: a file that does not
// finish decoding within the limit counts as unreadable.
#include <QByteArray>

#include <qcoro/qcorotask.h>

namespace audio_som {

inline constexpr int kLimiteDecodificacaoMs = 10000;

// Milliseconds of audio, or 0 when it does not decode (or not within `limiteMs`).
QCoro::Task<int> duracaoDecodificada(QByteArray bytes, int limiteMs = kLimiteDecodificacaoMs);
// The same, blocking the calling thread (the worker's body; benchmarks).
int duracaoDecodificadaAgora(const QByteArray& bytes, int limiteMs = kLimiteDecodificacaoMs);

}  // namespace audio_som
