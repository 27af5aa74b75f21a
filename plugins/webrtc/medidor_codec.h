#pragma once
// Internal. What an encoder or a decoder element does, measured by probes on its pads (the
// streaming threads) and read on the UI thread: frames in and out, the time each frame spent
// inside (a frame out is matched to its frame in by timestamp, else in order), key frames,
// frames out over the last second and the size of the raw frames. One meter may follow several
// elements in turn (a swapped encoder); its counts go on.
#include <QSize>
#include <QString>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

#include <gst/gst.h>

namespace webrtc::detalhe {

struct MedidaCodec {
  QString implementacao;  // the factory of the element measured last
  quint64 quadros = 0;       // frames out
  quint64 chave = 0;         // of them, key frames
  quint64 perdidos = 0;      // frames in that never came out
  double tempoTotal = 0;     // seconds, frame in to frame out, summed
  int ultimoSegundo = 0;     // frames out during the last second
  QSize tamanho;             // raw frames: what the encoder takes, what the decoder gives
};

class MedidorCodec {
 public:
  enum class Papel { codifica, decodifica };
  explicit MedidorCodec(Papel papel) : _papel(papel) {}

  // Probes `elemento` from now on; the probes hold the meter.
  static void medir(const std::shared_ptr<MedidorCodec>& m, GstElement* elemento);
  MedidaCodec medida() const;

 private:
  using Relogio = std::chrono::steady_clock;
  struct Entrada {
    GstClockTime pts;
    Relogio::time_point quando;
    bool chave;
  };
  void _entrou(GstBuffer* b);
  void _saiu(GstBuffer* b);
  void _caps(GstCaps* caps);

  const Papel _papel;
  mutable std::mutex _trava;
  MedidaCodec _m;
  std::deque<Entrada> _dentro;
  mutable std::deque<Relogio::time_point> _saidas;  // of the last second
};

}  // namespace webrtc::detalhe
