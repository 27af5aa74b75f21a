#pragma once
// The microphone test: the chosen microphone, through the host's microphone processor, sent
// from one local peer connection to another and played on the chosen output, with the
// captured level for the meter. A call in progress is paused meanwhile. Nothing leaves the
// machine (loopback candidates only).
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

#include <qcoro/qcorotask.h>

class SalaDoLobby;
class CanalAudioCliente;
namespace webrtc {
class MotorMidia;
class MediaStream;
class RTCPeerConnection;
class RTCRtpSender;
}  // namespace webrtc

namespace configuracoes {

// The level the meter shows for a reported audio level: clamp(level × 8 × volumeMic / 100, 0, 1).
double nivelDoMedidor(double audioLevel, int volumeMic);
// Segments lit of `total` for a meter level.
int segmentosAcesos(double nivel, int total = 28);

struct DependenciasTesteMic {
  // The test's own engine (owned by `dono`); empty: `MotorMidia::criar`.
  std::function<QCoro::Task<webrtc::MotorMidia*>(QObject* dono)> criarMotor;
  CanalAudioCliente* audio = nullptr;  // null: the process's
  std::function<int(QString)> prefInt;  // null: Prefs
};

class TesteMic : public QObject {
  Q_OBJECT
 public:
  TesteMic(SalaDoLobby* sala, std::function<void(double)> aoNivel, DependenciasTesteMic d = {}, QObject* pai = nullptr);
  ~TesteMic() override;

  // True once the loopback plays; false after a failure (already undone then) or a stop
  // that came while it started.
  QCoro::Task<bool> iniciar();
  // Releases everything and resumes the paused call; safe at any point, also during `iniciar`.
  QCoro::Task<> parar();

  bool rodando() const { return _rodando; }
  // What is still held (tests): an engine, a capture, a connection or the meter's timer.
  bool seguraAlgo() const;

 private:
  QCoro::Task<> _medir();
  void _liberar();

  QPointer<SalaDoLobby> _sala;
  std::function<void(double)> _aoNivel;
  DependenciasTesteMic _d;
  QPointer<webrtc::MotorMidia> _motor;
  QPointer<webrtc::MediaStream> _stream;
  QPointer<webrtc::RTCPeerConnection> _envio, _recepcao;
  QPointer<webrtc::RTCRtpSender> _sender;
  QTimer _medidor;
  bool _parado = false;      // parar() ran: whatever iniciar() still makes is undone
  bool _pausando = false;    // the call's pause is under way
  bool _pausou = false;      // the call was paused and is not resumed yet
  bool _rodando = false;
  bool _medindo = false;
};

}  // namespace configuracoes
