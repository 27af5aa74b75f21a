/*
 * Hands room engine and device requests on to MotorMidia and MediaDevices, and defers GStreamer's
 * start with a timer that dies with the service.
 */
#include "plugins/webrtc/servico_webrtc.h"

#include <QTimer>

#include "plugins/webrtc/gst_inicio.h"
#include "plugins/webrtc/media_devices.h"
#include "plugins/webrtc/motor_midia.h"

namespace webrtc {

ServicoWebrtc::ServicoWebrtc(QObject* pai) : QObject(pai) {
  QTimer::singleShot(kAquecimentoMs, this, [] { gst::iniciarEmSegundoPlano(); });
}

QCoro::Task<MotorMidia*> ServicoWebrtc::criarMotor(QObject* dono) { return MotorMidia::criar(dono); }

MediaDevices& ServicoWebrtc::mediaDevices() { return MediaDevices::instancia(); }

}  // namespace webrtc
