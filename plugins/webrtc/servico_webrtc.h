#pragma once
// The service the host registers as "webrtc": creates room engines, lists devices and carries
// the capture post-processing hook (gancho_captura.h). Creating it starts GStreamer off the UI
// thread, so the first room does not wait for the registry scan.
#include <QObject>

#include <qcoro/qcorotask.h>

namespace webrtc {

class MediaDevices;
class MotorMidia;

class ServicoWebrtc : public QObject {
  Q_OBJECT
 public:
  explicit ServicoWebrtc(QObject* pai = nullptr);

  // A new engine for one room (owned by `dono`).
  QCoro::Task<MotorMidia*> criarMotor(QObject* dono = nullptr);
  MediaDevices& mediaDevices();
};

}  // namespace webrtc
