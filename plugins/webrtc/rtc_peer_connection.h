#pragma once
// A peer connection shaped like the WebRTC standard's RTCPeerConnection, on webrtcbin 1.22.
//
// Signals arrive on the UI thread. Promise-based steps are coroutines; closing or destroying
// the connection fails the pending ones with InvalidStateError (never a crash, never a hang).
//
// Where webrtcbin 1.22 cannot do what the standard says, the adapter replaces the webrtcbin
// under this object by a fresh one, with the same transceivers, senders and tracks re-attached:
// - restartIce(): the next offer comes from a fresh connection (new ICE credentials and DTLS).
// - a remote offer with new ICE credentials (the peer restarted): applied to a fresh connection.
// - setLocalDescription({"rollback"}): the glare fall-back. webrtcbin cannot roll back, so the
//   connection is replaced and is "stable" again; the remote offer is then applied to it.
//   Mid-call, the answer then carries new credentials; the peer's setRemoteDescription of
//   that answer fails with InvalidStateError, replaces its own connection and raises
//   negotiationneeded; the offer it then makes restarts both, and one session remains.
// Each replacement emits conexaoSubstituida() and bumps geracao(); media pauses until the new
// connection connects.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "plugins/webrtc/rtc_rtp.h"
#include "plugins/webrtc/sdp_info.h"
#include "plugins/webrtc/tipos.h"

namespace webrtc {

class MediaStream;
class MediaStreamTrack;
class RTCRtpReceiver;
class RTCRtpSender;
class RTCRtpTransceiver;
namespace detalhe {
class ConexaoGst;
class Nucleo;
struct RamoRecepcao;
}  // namespace detalhe

struct RTCTrackEvent {
  RTCRtpReceiver* receiver = nullptr;
  MediaStreamTrack* track = nullptr;
  QList<MediaStream*> streams;
  RTCRtpTransceiver* transceiver = nullptr;
};

struct RTCRtpTransceiverInit {
  QString direction = QStringLiteral("sendrecv");
  QList<MediaStream*> streams;
};

class RTCPeerConnection : public QObject {
  Q_OBJECT
 public:
  ~RTCPeerConnection() override;

  // Options ({"mandatory":{}, "optional":[]} and the like) are accepted and ignored.
  QCoro::Task<RTCSessionDescriptionInit> createOffer(QVariantMap opcoes = {});
  QCoro::Task<RTCSessionDescriptionInit> createAnswer(QVariantMap opcoes = {});
  // An empty description sets an offer or answer made now (the standard's implicit form).
  QCoro::Task<> setLocalDescription(RTCSessionDescriptionInit d = {});
  QCoro::Task<> setRemoteDescription(RTCSessionDescriptionInit d);
  // An empty candidate text is the end of candidates and is ignored. Fails with
  // InvalidStateError without a remote description and OperationError for an unknown m-line.
  QCoro::Task<> addIceCandidate(RTCIceCandidateInit c);
  void restartIce();
  // Everything, or what concerns one sender / receiver.
  QCoro::Task<RTCStatsReport> getStats(RTCRtpSender* sender = nullptr);
  QCoro::Task<RTCStatsReport> getStats(RTCRtpReceiver* receiver);
  void close();

  RTCRtpSender* addTrack(MediaStreamTrack* track, const QList<MediaStream*>& streams = {});
  void removeTrack(RTCRtpSender* sender);
  RTCRtpTransceiver* addTransceiver(const QString& kind, const RTCRtpTransceiverInit& init = {});
  RTCRtpTransceiver* addTransceiver(MediaStreamTrack* track, const RTCRtpTransceiverInit& init = {});
  QList<RTCRtpTransceiver*> getTransceivers() const;
  QList<RTCRtpSender*> getSenders() const;
  QList<RTCRtpReceiver*> getReceivers() const;

  RTCSessionDescriptionInit localDescription() const;
  RTCSessionDescriptionInit remoteDescription() const;
  RTCSessionDescriptionInit currentLocalDescription() const;
  RTCSessionDescriptionInit currentRemoteDescription() const;
  RTCSessionDescriptionInit pendingLocalDescription() const;
  RTCSessionDescriptionInit pendingRemoteDescription() const;
  QString signalingState() const;
  QString connectionState() const;
  QString iceConnectionState() const;
  QString iceGatheringState() const;
  // Milliseconds since the current connection last received a packet from the peer (media,
  // RTCP or DTLS; ICE checks do not count), and since it last sent media (RTP); -1 before the
  // first one or once closed. A peer that stops answering media it is sent went away.
  qint64 msSemReceber() const;
  qint64 msSemEnviarMidia() const;

  // New TURN servers apply from the next gathering; STUN and removals need a restart.
  void setConfiguration(const RTCConfiguration& config);
  RTCConfiguration getConfiguration() const { return _config; }
  // How many times the connection under this object was replaced.
  int geracao() const { return _geracao; }
  // A full exchange completed on the current connection: replacing it now (restart, rollback)
  // brings new ICE, DTLS and mids that the peer sees as another connection.
  bool jaNegociou() const { return !_papelDtls.isEmpty(); }
  // The offer restarts ICE (new credentials against the current remote description).
  bool reiniciaIce(const QString& sdpOferta) const;
  // Answering the offer would change the direction of an m-line already negotiated (a browser
  // that starts sending on a section it only received on), which webrtcbin 1.22 refuses.
  bool mudaDirecao(const QString& sdpOferta) const;
  // Something is left to negotiate: a transceiver without a section or wanting another
  // direction, or an ICE restart asked for. An offer queued behind the peer's own may find
  // that offer's answer already settled everything.
  bool precisaNegociar() const;

 Q_SIGNALS:
  void negotiationneeded();
  void icecandidate(const webrtc::RTCIceCandidateInit& candidato);
  void track(const webrtc::RTCTrackEvent& evento);
  void connectionstatechange();
  void iceconnectionstatechange();
  void signalingstatechange();
  void icegatheringstatechange();
  // motivo: "restartIce", "remoteRestart" or "rollback".
  void conexaoSubstituida(const QString& motivo);

 private:
  friend class MotorMidia;
  friend class RTCRtpSender;
  friend class RTCRtpTransceiver;
  RTCPeerConnection(detalhe::Nucleo* nucleo, RTCConfiguration config, QObject* pai);

  void _novaConexao();
  void _substituir(const QString& motivo);
  void _anexar(RTCRtpTransceiver* t);
  void _garantirCadeia(RTCRtpTransceiver* t);
  // A video sender's new chain for another codec; false when it cannot be built.
  bool _trocarCodecDoEnvio(RTCRtpTransceiver* t, const QString& codec);
  void _ligarFila(RTCRtpTransceiver* t);
  void _soltarFila(RTCRtpTransceiver* t);
  RTCRtpTransceiver* _criarTransceiver(const QString& kind, const QString& direction);
  RTCRtpTransceiver* _envolver(GstWebRTCRTPTransceiver* gst);
  void _atualizarTransceivers();
  void _prepararOferta();
  void _pedirNegociacao();
  void _aoEstado();
  void _aoCandidato(int mline, const QString& texto);
  void _aoTrilha(GstWebRTCRTPTransceiver* gst, detalhe::RamoRecepcao* ramo);
  void _anunciarTrilha(RTCRtpTransceiver* t);
  QCoro::Task<RTCStatsReport> _stats(RTCRtpSender* sender, RTCRtpReceiver* receiver);
  void _verificarAberta() const;
  // Streams the remote description does not name wait for the answer to an offer of ours.
  void _filtrarSsrcs();
  RTCSessionDescriptionInit _comCredenciaisDoTransporte(RTCSessionDescriptionInit d) const;

  QPointer<detalhe::Nucleo> _nucleo;
  RTCConfiguration _config;
  detalhe::ConexaoGst* _conexao = nullptr;
  QList<RTCRtpTransceiver*> _transceivers;
  QHash<QString, MediaStream*> _streamsRemotos;
  QList<detalhe::RamoRecepcao*> _orfaos;  // branches of pads no transceiver claimed
  std::optional<sdp::Descricao> _remota;
  bool _fechada = false;
  bool _reiniciarIce = false;
  // The DTLS role this side took in the last completed exchange ("active"/"passive"), and the
  // "a=setup:" of the last remote description: an answer to a re-offer keeps the role.
  QString _papelDtls, _setupRemoto;
  // The ICE credentials the current connection's transport took from its first local
  // description (ufrag, pwd); empty before it.
  std::pair<QString, QString> _credenciaisIce;
  bool _negociacaoAgendada = false;
  int _geracao = 0;
  QString _sinalizacao = QStringLiteral("stable");
  QString _conexaoEstado = QStringLiteral("new");
  QString _iceEstado = QStringLiteral("new");
  QString _coleta = QStringLiteral("new");
};

}  // namespace webrtc
