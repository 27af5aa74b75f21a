// The camera: opened on the room's engine with the chosen device, sent on the camera stream's
// "cameraVideo" sender of every peer (kept when it stops, so the next start is a track swap).
#include "app/calls/midia_erro.h"
#include "app/calls/sala.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"

namespace {

// {"deviceId", "optional": [{"sourceId"}]} only for a chosen device; 720p at 24 fps.
QVariantMap restricoesDaCamera(const QString& cameraId) {
  QVariantMap video{{QStringLiteral("width"), 1280}, {QStringLiteral("height"), 720}, {QStringLiteral("frameRate"), 24}};
  if (!cameraId.isEmpty()) {
    video.insert(QStringLiteral("deviceId"), cameraId);
    video.insert(QStringLiteral("optional"), QVariantList{QVariantMap{{QStringLiteral("sourceId"), cameraId}}});
  }
  return {{QStringLiteral("audio"), false}, {QStringLiteral("video"), video}};
}

}  // namespace

QCoro::Task<> Sala::startCamera() { return _filaCamera->executar([this] { return _ligarCamera(); }); }
QCoro::Task<> Sala::stopCamera() { return _filaCamera->executar([this] { return _desligarCamera(); }); }
QCoro::Task<> Sala::alternarCamera() {
  // Decided when its turn comes: a double click is a start and then a stop.
  return _filaCamera->executar([this] { return _cameraOn ? _desligarCamera() : _ligarCamera(); });
}
QCoro::Task<> Sala::_reiniciarCamera() {
  return _filaCamera->executar([this]() -> QCoro::Task<> {
    QPointer<Sala> eu(this);
    co_await _desligarCamera();
    if (eu) co_await _ligarCamera();
  });
}

QCoro::Task<> Sala::_ligarCamera() {
  if (_cameraOn || _saiu || !_motor) co_return;
  QPointer<Sala> eu(this);
  QPointer<webrtc::MotorMidia> motor = _motor;
  const QVariantMap restricoes = restricoesDaCamera(_ctx.prefs ? _ctx.prefs->texto(QStringLiteral("cameraId")) : QString());
  QPointer<webrtc::MediaStream> aberto;
  std::optional<QString> erro, texto;
  try {
    aberto = co_await motor->getUserMedia(restricoes);
  } catch (const std::exception& e) {
    erro = QString::fromUtf8(e.what());
    texto = midiaErroTexto(e, QStringLiteral("camera"));
  }
  if (!eu) co_return;
  QPointer<webrtc::MediaStreamTrack> track =
      aberto && !aberto->getVideoTracks().isEmpty() ? aberto->getVideoTracks().first() : nullptr;
  if (aberto) aberto->deleteLater();  // only a list: the track moves to the camera stream
  if (erro || !track || _saiu) {
    if (track) track->stop();
    if (erro && !_saiu) {
      if (_aoAvisar) _aoAvisar(QStringLiteral("Câmera"), *texto, true);
      _registrar(QStringLiteral("warn"), QStringLiteral("Camera nao ligou"), {{QStringLiteral("erro"), *erro}});
      _avisar();
    }
    co_return;
  }
  webrtc::MediaStream* camera = _garantirStreamDaCamera();
  camera->addTrack(track);
  co_await _broadcastTrack(QStringLiteral("cameraVideo"), track, camera);
  if (!eu) co_return;
  if (_saiu) {
    if (track) track->stop();
    co_return;
  }
  _cameraOn = true;
  applyQualitySettings();
  publicarEstado();
  _avisar();
}

QCoro::Task<> Sala::_desligarCamera() {
  if (!_streamDaCamera) co_return;
  QPointer<Sala> eu(this);
  QPointer<webrtc::MediaStream> camera = _streamDaCamera;
  _cameraOn = false;
  _avisar();
  for (webrtc::MediaStreamTrack* t : camera->getVideoTracks()) {
    QPointer<webrtc::MediaStreamTrack> trilha(t);
    co_await _broadcastTrack(QStringLiteral("cameraVideo"), nullptr, camera);
    if (!eu) co_return;
    if (camera && trilha) camera->removeTrack(trilha);
    if (trilha) trilha->stop();
  }
  if (_saiu) co_return;
  publicarEstado();
  _avisar();
}
