#pragma once
// What the adapter reads from a session description itself, because webrtcbin 1.22 does not
// expose it: stream ids per mid (media-level "a=msid:" as browsers send it, and the ssrc-level
// form webrtcbin writes), ICE credentials (to tell an ICE restart), the codecs of each m-line.
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace webrtc::sdp {

struct Codec {
  int payload = -1;
  QString nome;  // encoding name as written ("opus", "H264", ...)
  int clockRate = 0;
  int canais = 0;
  QString fmtp;
};

struct Midia {
  QString tipo;  // "audio", "video", "application"
  QString mid;
  QString direcao;  // "sendrecv", "sendonly", "recvonly", "inactive"
  QStringList streams;  // stream ids, first occurrence order
  QString trilha;       // track id of the msid, when given
  QString ufrag;
  QList<Codec> codecs;  // in m-line order
  QList<quint32> ssrcs;
  bool recusada = false;  // port 0 outside a bundle ("a=bundle-only" keeps a section)
};

struct Descricao {
  QList<Midia> midias;
  QString ufragSessao;
  QString fingerprint;  // first one (session or media level)
  // The ICE user fragment of m-line i (media level, else session level).
  QString ufrag(int i) const;
  int indiceDoMid(const QString& mid) const;
};

Descricao ler(const QString& texto);

// The DTLS role of the first "a=setup:" line ("actpass", "active", "passive"), empty without one.
QString setup(const QString& texto);
// Every "a=setup:" line set to `papel`, line ends kept.
QString comSetup(const QString& texto, const QString& papel);
// The ICE credentials (ufrag, pwd) of the m-line that leads the BUNDLE group (else of the first
// m-line that has them, else of the session); empty without any.
std::pair<QString, QString> credenciaisIce(const QString& texto);
// Every "a=ice-ufrag:" and "a=ice-pwd:" line set to these, line ends kept.
QString comCredenciaisIce(const QString& texto, const QString& ufrag, const QString& pwd);
// Without the "sprop-parameter-sets" of its fmtp lines: the H.264 parameter sets of the
// writer's own stream (they also travel in-band before every key frame).
QString semParametrosH264(const QString& texto);
// The direction an m-line ends up with, seen from the side whose own direction is `local`,
// against the other side's `remota` (an empty one is "sendrecv", as SDP says).
QString direcaoFinal(const QString& local, const QString& remota);

}  // namespace webrtc::sdp
