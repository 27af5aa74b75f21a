#pragma once
// The WebRTC engine of one room: one GStreamer pipeline holding the capture branches, the
// senders' encode chains, one webrtcbin per peer connection and the playback mix.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include "plugins/webrtc/tipos.h"

typedef struct _GstElement GstElement;

namespace webrtc {

class MediaStream;
class MediaStreamTrack;
class RTCPeerConnection;
namespace detalhe {
class Nucleo;
class TrilhaAudioLocal;
struct RestricoesVideo;
}

class MotorMidia : public QObject {
  Q_OBJECT
 public:
  // Jitter buffer of every connection (ms). Chosen for voice on real networks while keeping
  // loopback mouth-to-ear low; see docs/architecture.md for the measurement.
  static constexpr int latenciaJitterPadraoMs = 20;

  // Waits for GStreamer off the UI thread, then builds the pipeline.
  static QCoro::Task<MotorMidia*> criar(QObject* pai = nullptr, int latenciaJitterMs = latenciaJitterPadraoMs);
  ~MotorMidia() override;

  // The connection belongs to the engine unless the caller deletes it first.
  RTCPeerConnection* createPeerConnection(const RTCConfiguration& config);
  QCoro::Task<RTCPeerConnection*> createPeerConnectionAsync(RTCConfiguration config);
  // {"audio": true | {echoCancellation, noiseSuppression, autoGainControl, highpassFilter,
  //   deviceId: id | {exact: id}, optional: [{sourceId: id}]},
  //  "video": true | {deviceId, optional: [{sourceId}], width, height, frameRate}}.
  // Fails with ErroWebrtc named NotFoundError, NotReadableError, NotAllowedError,
  // OverconstrainedError or AbortError (engine destroyed meanwhile).
  QCoro::Task<MediaStream*> getUserMedia(QVariantMap restricoes);
  // {"video": {"deviceId": {"exact": "tela:<n>" | "janela:<xid>" | "portal"}, "mandatory": {"frameRate": fps}},
  //  "audio": bool (the computer's sound)}. "tela:" and "janela:" are X11's (ximagesrc); "portal"
  // asks the desktop portal, whose own dialog picks (Wayland). NotAllowedError when the user
  // cancels that dialog.
  QCoro::Task<MediaStream*> getDisplayMedia(QVariantMap restricoes);

  // Output for every remote audio track: "" = the system default, a PulseAudio sink name, or
  // "ondrel.nulo" (discard at real time). False when it cannot be opened (the old one stays).
  bool setOutputDevice(const QString& id);
  QString outputDevice() const;

  int latenciaJitterMs() const;
  // For measurements: the pipeline and the playback sink element.
  GstElement* pipeline() const;
  GstElement* elementoDeSaida() const;

 Q_SIGNALS:
  // A pipeline failure that no track or connection claimed.
  void erro(const QString& texto);

 private:
  MotorMidia(int latenciaJitterMs, QObject* pai);
  QCoro::Task<detalhe::TrilhaAudioLocal*> _abrirAudio(QVariant audio);
  QCoro::Task<MediaStream*> _comVideo(QPointer<MediaStream> stream, QPointer<detalhe::TrilhaAudioLocal> audio,
                                      detalhe::RestricoesVideo rv);
  detalhe::Nucleo* _nucleo;
  QList<QPointer<RTCPeerConnection>> _conexoes;
  QList<QPointer<MediaStreamTrack>> _trilhas;
};

}  // namespace webrtc
