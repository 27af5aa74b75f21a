#pragma once
// Transceivers, senders and receivers as the WebRTC standard shapes them. They belong to their
// RTCPeerConnection and stay the same objects when the connection under it is replaced
// (ICE restart, rollback): the adapter re-attaches their media to the fresh webrtcbin.
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QTimer;

#include "plugins/webrtc/tipos.h"

typedef struct _GstWebRTCRTPTransceiver GstWebRTCRTPTransceiver;
typedef struct _GstPad GstPad;
typedef struct _GstElement GstElement;

namespace webrtc {

class MediaStreamTrack;
class RTCPeerConnection;
class RTCRtpTransceiver;
namespace detalhe {
class CadeiaEnvio;
class TrilhaRemota;
}  // namespace detalhe

class RTCRtpSender : public QObject {
  Q_OBJECT
 public:
  ~RTCRtpSender() override;
  // Adapter-assigned, unique in the process.
  QString id() const { return _id; }
  MediaStreamTrack* track() const { return _track; }
  // Swaps what is sent without renegotiation. Null stops sending (the m-line stays).
  // Fails with TypeError-like InvalidModificationError for a track of another kind.
  QCoro::Task<> replaceTrack(MediaStreamTrack* track);
  // encodings[0] is always there (the default encoding when none was set).
  RTCRtpSendParameters getParameters() const { return _parametros; }
  // Audio honours "active" and "maxBitrate"; video adds its own in the video chain.
  QCoro::Task<> setParameters(RTCRtpSendParameters p);
  QCoro::Task<RTCStatsReport> getStats();
  QStringList streamIds() const { return _streams; }
  RTCRtpTransceiver* transceiver() const { return _transceiver; }

  // What this engine can send: built from the encoder factories present.
  static RTCRtpCapabilities getCapabilities(const QString& kind);

 private:
  friend class RTCPeerConnection;
  friend class RTCRtpTransceiver;
  RTCRtpSender(RTCRtpTransceiver* t);
  void _aplicarParametros();
  // Video: one step of the quality adaptation (every 2 s while the chain exists).
  QCoro::Task<> _adaptar();

  QString _id;
  RTCRtpTransceiver* _transceiver;
  QPointer<MediaStreamTrack> _track;
  bool _usado = false;  // ever used to send (addTrack reuses only unused senders)
  QStringList _streams;
  RTCRtpSendParameters _parametros;
  detalhe::CadeiaEnvio* _cadeia = nullptr;  // child QObject
  QTimer* _timerAdaptacao = nullptr;         // child
  QElapsedTimer _desdeAdaptacao;
  std::optional<std::pair<qlonglong, qlonglong>> _relatorioAnterior;  // highest sequence, lost
};

class RTCRtpReceiver : public QObject {
  Q_OBJECT
 public:
  ~RTCRtpReceiver() override;
  // Exists from the transceiver's creation (the standard's receiver track), live until the
  // transceiver stops or the connection closes.
  MediaStreamTrack* track() const;
  QCoro::Task<RTCStatsReport> getStats();
  RTCRtpTransceiver* transceiver() const { return _transceiver; }
  static RTCRtpCapabilities getCapabilities(const QString& kind);

 private:
  friend class RTCPeerConnection;
  friend class RTCRtpTransceiver;
  RTCRtpReceiver(RTCRtpTransceiver* t);

  RTCRtpTransceiver* _transceiver;
  detalhe::TrilhaRemota* _trilha = nullptr;  // child QObject
};

class RTCRtpTransceiver : public QObject {
  Q_OBJECT
 public:
  ~RTCRtpTransceiver() override;
  QString kind() const { return _kind; }
  // Empty until a description gave it one ("audio0", ...).
  QString mid() const { return _mid; }
  RTCRtpSender* sender() const { return _sender; }
  RTCRtpReceiver* receiver() const { return _receiver; }
  QString direction() const { return _stopped ? QStringLiteral("stopped") : _direction; }
  // Takes effect at the next negotiation (raises negotiationneeded). InvalidStateError once
  // stopped.
  void setDirection(const QString& direction);
  QString currentDirection() const { return _stopped ? QStringLiteral("stopped") : _currentDirection; }
  // Sending ends and the receiver's track ends; the m-line stays in later descriptions
  // (webrtcbin 1.22 can neither remove m-lines nor survive an inactive one in a bundle).
  void stop();
  bool stopped() const { return _stopped; }
  // Ordered preferences; every entry must be in the engine's capabilities for this kind
  // (InvalidModificationError otherwise). An empty list restores the engine's default.
  void setCodecPreferences(const QList<RTCRtpCodecCapability>& codecs);
  QList<RTCRtpCodecCapability> codecPreferences() const { return _preferencias; }
  RTCPeerConnection* peerConnection() const { return _pc; }

 private:
  friend class RTCPeerConnection;
  friend class RTCRtpSender;
  friend class RTCRtpReceiver;
  RTCRtpTransceiver(RTCPeerConnection* pc, QString kind, QString direction);

  RTCPeerConnection* _pc;
  QString _kind;
  QString _direction;
  QString _currentDirection;
  QString _mid;
  bool _stopped = false;
  bool _trilhaAnunciada = false;
  QList<RTCRtpCodecCapability> _preferencias;
  RTCRtpSender* _sender = nullptr;
  RTCRtpReceiver* _receiver = nullptr;
  // On the current connection.
  GstWebRTCRTPTransceiver* _gst = nullptr;
  GstPad* _padEnvio = nullptr;
  // Between the sender's chain and webrtcbin, owned by the connection's side: webrtcbin blocks a
  // sink pad until it may send, and the thread it blocks must die with that webrtcbin, not be
  // the chain's own.
  GstElement* _filaEnvio = nullptr;
};

}  // namespace webrtc
