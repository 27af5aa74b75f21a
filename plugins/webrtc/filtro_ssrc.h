#pragma once
// Internal. Holds back, at a connection's receiving transport, the RTP and RTCP of streams that
// the remote description does not name yet, while this side waits for the answer to its offer.
//
// An answer may make the peer send on a new section at once (its own pending track matched to
// our offered section). Its packets then outrun the answer, which travels through the site:
// webrtcbin 1.22 files an unknown SSRC under no section, which in a bundle means the first one,
// and never moves it once the answer names it. The remote camera was then decoded into the
// audio section's track (or nowhere) for the rest of the call. Dropped until the answer is in,
// the stream is first seen with the answer's SSRC lines, under its own section; the receiver
// asks for the key frame it missed.
// The streams of a section that either description rejected are dropped at all times: webrtcbin
// gives such a section no transport and aborts the process on the stream's first packet.
#include <QList>
#include <QSet>
#include <memory>
#include <mutex>

typedef struct _GstElement GstElement;

namespace webrtc::detalhe {

class FiltroSsrc {
 public:
  // `ativo`: while an offer of ours waits for its answer; `conhecidos`: the SSRCs of the
  // current remote description's live sections (a remote that names none is not held back);
  // `recusados`: those of its rejected sections.
  void definir(bool ativo, const QList<quint32>& conhecidos, const QList<quint32>& recusados);
  bool deixaPassar(quint32 ssrc) const;
  // On the rtp_src and rtcp_src pads of one of webrtcbin's TransportReceiveBins.
  static void instalar(const std::shared_ptr<FiltroSsrc>& filtro, GstElement* recepcao);

 private:
  mutable std::mutex _m;
  bool _ativo = false;
  QSet<quint32> _conhecidos, _recusados;
};

}  // namespace webrtc::detalhe
