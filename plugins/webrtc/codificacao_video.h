#pragma once
// Internal. One video encoding of a local track, shared by every sender that sends the track
// with the same parameters (codec, bit rate, size, frame rate cap):
//   [track tee] ► queue ► convert ► scale ► rate ► I420 (even size) ► encoder [► profile] ► tee
// A mesh sends one camera to every peer, and the room gives every peer the same parameters:
// each connection adds its payloader (its own SSRC and sequence) and encryption, not an
// encoder. A key frame asked by one peer (PLI/FIR reach the encoder as force-key-unit events
// through the tee) goes to all of them. Like the Opus encoding it looks to the senders like a
// track, lives as a child of the track it encodes and is torn down when its last output is
// given back or when the track goes away.
#include <QPointer>
#include <QSize>
#include <atomic>
#include <memory>

#include <gst/gst.h>

#include "plugins/webrtc/medidor_codec.h"
#include "plugins/webrtc/codificacao_partilhada.h"

namespace webrtc::detalhe {

class Nucleo;
class TrilhaVideoLocal;

struct ParametrosVideo {
  QString codec;           // "VP8", "VP9", "H264"
  int bps = 0;
  double escala = 1.0;     // the track's size divided by this, kept even
  int quadrosMaximos = 0;  // frames per second; 0: the track's
  bool operator==(const ParametrosVideo&) const = default;
};

class CodificacaoVideo : public CodificacaoPartilhada {
  Q_OBJECT
 public:
  // The encoding of `trilha` with `p`: the existing one, else a new one; null when it cannot be
  // built.
  static CodificacaoVideo* de(Nucleo* nucleo, TrilhaVideoLocal* trilha, const ParametrosVideo& p);
  static CodificacaoVideo* existente(TrilhaVideoLocal* trilha, const ParametrosVideo& p);
  ~CodificacaoVideo() override;

  const ParametrosVideo& parametros() const { return _p; }
  // Retunes the running encoder (same codec): for an encoding with a single sender, which
  // would otherwise restart an encoder for every step of its quality adaptation.
  void retocar(const ParametrosVideo& p);
  int saidas() const { return _saidas; }

  QString nomeDoCodificador() const;
  int bitrate() const;
  // The size the encoder is fed (0×0 while the track's is unknown).
  QSize tamanho() const;
  MedidaCodec medida() const { return _medidor->medida(); }
  // Frames offered to the encoder's input and, of them, dropped there because it could not keep
  // up, since the encoding started.
  std::pair<quint64, quint64> entrada() const { return {_entrada->quadros.load(), _entrada->descartados.load()}; }


  // Whether this build has an encoder for the codec, and which.
  static bool codifica(const QString& codec);
  static QString fabrica(const QString& codec);

 private:
  CodificacaoVideo(Nucleo* nucleo, TrilhaVideoLocal* trilha, const ParametrosVideo& p);
  bool montar();
  void desmontar() override;
  void _aplicarTamanho();
  void _aplicarTaxa();
  void _aplicarBitrate();

  struct Contagem {
    std::atomic<quint64> quadros{0};
    std::atomic<quint64> descartados{0};
  };

  QPointer<TrilhaVideoLocal> _fonte;
  ParametrosVideo _p;
  GstElement* _escala = nullptr;  // the raw capsfilter before the encoder
  GstElement* _taxa = nullptr;    // videorate
  GstElement* _codificador = nullptr;
  std::shared_ptr<Contagem> _entrada = std::make_shared<Contagem>();
  std::shared_ptr<MedidorCodec> _medidor = std::make_shared<MedidorCodec>(MedidorCodec::Papel::codifica);
};

}  // namespace webrtc::detalhe
