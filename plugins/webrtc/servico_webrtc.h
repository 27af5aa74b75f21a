#pragma once
// The service the host registers as "webrtc": creates room engines, lists devices and carries
// the capture post-processing hook (gancho_captura.h). Shortly after it is created GStreamer
// starts off the UI thread, so the first room does not wait for the registry scan; not at once,
// because loading the plug-ins (and libnice's TLS and HTTP libraries) would compete with the
// program's own start. Whatever needs GStreamer earlier starts it then.
#include <QObject>

#include <qcoro/qcorotask.h>

namespace webrtc {

class MediaDevices;
class MotorMidia;

class ServicoWebrtc : public QObject {
  Q_OBJECT
 public:
  static constexpr int kAquecimentoMs = 1500;
  explicit ServicoWebrtc(QObject* pai = nullptr);

  // A new engine for one room (owned by `dono`).
  QCoro::Task<MotorMidia*> criarMotor(QObject* dono = nullptr);
  MediaDevices& mediaDevices();
};

}  // namespace webrtc
