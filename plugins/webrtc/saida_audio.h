#pragma once
// Internal. The engine's playback: every remote audio track is mixed into one output, so the
// echo canceller of the microphone branches hears exactly what is played.
//   silence (live) ─┐
//   track volumes ──┴► audiomixer ► S16 48k stereo ► webrtcechoprobe ► sink
// The silent live input keeps the mixer running while remote tracks are linked (or a microphone
// cancels its echo against the probe), so the echo probe and the sink have a timeline whether or
// not their packets arrive. With neither the playback rests: no mixer, no silent input, nothing
// through the probe and the sink. The first input builds it again; the new
// mixer starts at its first input's running time, so what reaches the probe is timed as before.
// Sinks are added with async=false (a running pipeline must not lose its state for a new sink).
// Threads: the playback's streaming threads (mixer, silence, each remote track's jitter buffer
// and decoder) and the sound client's thread run at a real-time priority where the system
// allows it: on a loaded machine, normal-priority threads miss the device's deadline.
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>

#include <gst/gst.h>

namespace webrtc::detalhe {

// What every mixer input brings and the mixer puts out.
inline constexpr const char* formatoDaMistura = "audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved";

class SaidaAudio {
 public:
  SaidaAudio(GstElement* pipeline, QString nomeSonda);
  ~SaidaAudio();
  SaidaAudio(const SaidaAudio&) = delete;
  SaidaAudio& operator=(const SaidaAudio&) = delete;

  // A new mixer input; thread-safe (called from pad-added). Release it with liberarEntrada (any
  // thread). The first input wakes a resting playback; a second after the last one goes, it
  // rests again.
  GstPad* novaEntrada();
  void liberarEntrada(GstPad* entrada);
  // A capture whose echo canceller reads the probe keeps the playback up, remote audio or not:
  // the canceller's filter and delay estimate follow one continuous far-end timeline, and one
  // that started with the first remote packet left the microphone test's loopback cancelled
  // and then gated as noise. UI thread; each `prenderSonda` with one `soltarSonda`.
  void prenderSonda();
  void soltarSonda();
  bool emRepouso() const;
  static constexpr int kRepousoMs = 1000;

  const QString& nomeSonda() const { return _nomeSonda; }
  // The device id now in use ("" default, "ondrel.nulo" discard, else a PulseAudio sink name).
  const QString& aparelho() const { return _aparelho; }
  GstElement* sink() const { return _sink; }

  // Replaces the sink. Returns false (and keeps the old one) when the device cannot be opened.
  // May be called while media flows; the switch happens between two buffers.
  bool trocarAparelho(const QString& id);
  // Whether the output moved to another device moments ago. A sound server may take seconds to
  // start playing a new stream (an idle null sink wakes at its 2 s latency), and the mixer
  // waits on the new sink meanwhile: that wait is no stall to repair.
  bool acabouDeTrocar() const { return _desdeTroca.isValid() && _desdeTroca.elapsed() < kEsperaTrocaMs; }
  static constexpr int kEsperaTrocaMs = 5000;

  // Blocks the mixer has put out so far (its thread counts): it stands still only when the
  // mixer does, since the silent input always feeds it.
  quint64 blocos() const { return _blocos->load(std::memory_order_relaxed); }
  // Rebuilds everything before the echo probe (silent input, mixer, conversions) after the
  // mixer stalled. The inputs taken so far belong to the old mixer and feed nothing: their
  // branches must be rebuilt. UI thread.
  void reiniciar();

  // Builds the sink element for a device id, opened (READY) or null.
  static GstElement* criarSink(const QString& id);

  // Makes every streaming thread that carries a buffer through `pad` real-time; with
  // `herdavel` the threads they start directly (not from a pool) inherit it.
  static void elevarFiosDe(GstPad* pad, bool herdavel = false);
  // Makes the calling thread real-time (a thread that is not a streaming task: no priority
  // goes back on its own).
  static void elevarEsteFio();
  // The calling thread back to normal priority when it was raised: streaming threads come from
  // a pool, and one that carried voice may next run a video encoder.
  static void voltarAoNormal();

 private:
  void _montarMistura();
  void _desmontarMistura();
  void _repousar();

  GstElement* _pipeline;
  QString _nomeSonda;
  QString _aparelho;
  GstElement* _silencio = nullptr;
  GstElement* _mixer = nullptr;
  GstElement* _sonda = nullptr;
  GstElement* _sink = nullptr;
  QList<GstElement*> _mistura;  // silence … S16, before the probe
  QList<GstElement*> _elementos;
  QElapsedTimer _desdeTroca;
  // The mix and its count of inputs: inputs come from streaming threads.
  mutable std::mutex _trava;
  int _entradas = 0;
  QObject _contexto;  // UI thread: releases from other threads start the rest's timer there
  QTimer _repouso;
  std::shared_ptr<std::atomic<quint64>> _blocos = std::make_shared<std::atomic<quint64>>(0);
};

}  // namespace webrtc::detalhe
