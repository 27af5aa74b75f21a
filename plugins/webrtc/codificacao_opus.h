#pragma once
// Internal. One Opus encoding of a local audio track, shared by every sender that sends the
// track at the same bit rate:
//   [track tee] ► convert/resample ► 48 kHz mono ► opusenc ► tee   (on the capture thread)
// A mesh sends one voice to every peer; with this each connection adds its payloader (its own
// SSRC and sequence) and encryption, not an encoder. It looks to the senders like a track (a tee
// to take outputs from, farewells before it goes), lives as a child of the track it encodes and
// is torn down when its last output is given back or when the track goes away.
#include <QPointer>

#include "plugins/webrtc/codificacao_partilhada.h"

namespace webrtc::detalhe {

class Nucleo;

class CodificacaoOpus : public CodificacaoPartilhada {
  Q_OBJECT
 public:
  // The encoding of `trilha` at `bps` on `nucleo`'s pipeline: the existing one, else a new one;
  // null when it cannot be built.
  static CodificacaoOpus* de(Nucleo* nucleo, TrilhaLocal* trilha, int bps);
  ~CodificacaoOpus() override;

  int bitrate() const { return _bps; }

 private:
  CodificacaoOpus(Nucleo* nucleo, TrilhaLocal* trilha, int bps);
  bool montar();
  void desmontar() override;

  QPointer<TrilhaLocal> _fonte;
  int _bps;
};

}  // namespace webrtc::detalhe
