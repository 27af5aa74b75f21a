#pragma once
// The process's devices (GstDeviceMonitor): microphones without PulseAudio's monitor sources
// (but with the default source when the server made a monitor the default), outputs, cameras (id = the /dev/videoN path), and the device-change event. Audio ids are
// PulseAudio names, the same space as the host's default-device ids. The fake devices (aparelhos_falsos.h) are listed when asked
// for (tests) or when ONDREL_APARELHOS_FALSOS=1.
#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include "plugins/webrtc/ponte_ui.h"
#include "plugins/webrtc/tipos.h"

typedef struct _GstDeviceMonitor GstDeviceMonitor;

namespace webrtc {

class MediaDevices : public QObject {
  Q_OBJECT
 public:
  static MediaDevices& instancia();
  ~MediaDevices() override;

  // Starts the monitor on a worker the first time (connecting to the sound server may take a
  // while); never blocks the UI thread.
  QCoro::Task<QList<MediaDeviceInfo>> enumerateDevices();
  void incluirFalsos(bool sim);

 Q_SIGNALS:
  void devicechange();

 private:
  MediaDevices();
  QList<MediaDeviceInfo> _lista() const;
  QCoro::Task<> _iniciar();

  GstDeviceMonitor* _monitor = nullptr;
  bool _iniciado = false;
  bool _falsos = false;
  detalhe::PontePtr _ponte;
};

}  // namespace webrtc
