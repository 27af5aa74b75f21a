/*
 * Runs a microphone test by capturing the microphone and sending it over a loopback pair of peer
 * connections, while a timer polls the sender's statistics to feed the meter. `iniciar` is a
 * coroutine that pauses the call, builds the engine, picks the output, captures and then
 * negotiates. Since `parar` or the destructor can run at any suspension, state is checked again
 * after the waits. `_liberar` is the common teardown, shared by a stop, a failure and destruction.
 * `_parado` is never cleared, so an instance serves one test.
 */
#include "app/screens/community/teste_mic.h"

#include <cmath>
#include <memory>
#include <utility>

#include "app/calls/canal_audio_cliente.h"
#include "app/foundation/prefs.h"
#include "app/state/sala_do_lobby.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"
#include "plugins/webrtc/rtc_peer_connection.h"
#include "plugins/webrtc/rtc_rtp.h"

namespace configuracoes {

namespace {

// One side's candidates for the other, held until the other has its remote description: before
// it a candidate is refused, and a pair whose candidates all came early never connects.
struct Candidatos {
  QPointer<webrtc::RTCPeerConnection> para;
  bool pronto = false;
  QList<webrtc::RTCIceCandidateInit> fila;

  // Connected to the opposite side's `icecandidate`. An empty candidate carries nothing to add and
  // is dropped.
  void receber(const webrtc::RTCIceCandidateInit& c) {
    if (!para || c.candidate.isEmpty()) return;
    if (pronto)
      para->addIceCandidate(c);
    else
      fila << c;
  }
  // Called once `para` has its remote description. The flag goes up and the queue is emptied
  // before the loop, so a candidate arriving during it goes straight through instead of changing
  // the list being walked.
  void liberar() {
    pronto = true;
    for (const webrtc::RTCIceCandidateInit& c : std::exchange(fila, {}))
      if (para) para->addIceCandidate(c);
  }
};

}  // namespace

// At volume 100 a level of 0.05 gives 0.05 × 8 = 0.4, and 0.125 already fills the meter. NaN and
// infinity read as silence.
double nivelDoMedidor(double audioLevel, int volumeMic) {
  if (!std::isfinite(audioLevel)) return 0;
  return std::clamp(audioLevel * 8.0 * volumeMic / 100.0, 0.0, 1.0);
}

// Rounds to the nearest segment: 0.4 of 28 is 11.2, so 11 light up.
int segmentosAcesos(double nivel, int total) { return int(std::lround(std::clamp(nivel, 0.0, 1.0) * total)); }

TesteMic::TesteMic(SalaDoLobby* sala, std::function<void(double)> aoNivel, DependenciasTesteMic d, QObject* pai)
    : QObject(pai), _sala(sala), _aoNivel(std::move(aoNivel)), _d(std::move(d)) {
  // Fills in the dependencies left empty, so the later steps can call both without testing them.
  // `audio` is resolved in `iniciar` instead.
  if (!_d.criarMotor) _d.criarMotor = [](QObject* dono) { return webrtc::MotorMidia::criar(dono); };
  if (!_d.prefInt) _d.prefInt = [](QString k) { return Prefs::i().n(k); };
  // A reading every 60 ms, unless the previous one is still waiting for its statistics; ticks in
  // between are skipped, not queued.
  _medidor.setInterval(60);
  connect(&_medidor, &QTimer::timeout, this, [this] {
    if (!_medindo) _medir();
  });
}

TesteMic::~TesteMic() {
  _parado = true;
  _liberar();
  // Destroyed while running (the section went away): the call still resumes.
  if (_pausou && _sala) {
    // Here the resume is started but not awaited, since a destructor cannot suspend.
    _pausou = false;
    _sala->retomarAposTesteDeMic();
  }
}

bool TesteMic::seguraAlgo() const { return _motor || _stream || _envio || _recepcao || _medidor.isActive(); }

// Can run repeatedly and on a half-built test, because each pointer is tested and then cleared.
// The timer stops first so no new reading begins, and `_rodando` goes down so a reading already
// waiting drops its result.
void TesteMic::_liberar() {
  _medidor.stop();
  _rodando = false;
  if (_envio) _envio->close();
  if (_recepcao) _recepcao->close();
  if (_stream) _stream->pararTudo();
  // The engine holds the pipeline, the connections and the capture: deleting it ends them all.
  if (_motor) delete _motor.data();
  // Deleting the engine may already have taken the stream with it; the QPointer is null in that
  // case, which avoids a second delete.
  if (_stream) delete _stream.data();
  _motor = nullptr;
  _stream = nullptr;
  _envio = _recepcao = nullptr;
  _sender = nullptr;
}

QCoro::Task<bool> TesteMic::iniciar() {
  QPointer<TesteMic> eu(this);
  // Tests `eu` first, because `_parado` can only be read while the object exists.
  auto falhou = [&]() -> bool { return !eu || _parado; };
  CanalAudioCliente& audio = _d.audio ? *_d.audio : CanalAudioCliente::i();
  QPointer<CanalAudioCliente> audioVivo(&audio);
  try {
    if (_sala) {
      // While this is set, `parar` leaves the resume alone, so the call is not resumed in the
      // middle of being paused.
      _pausando = true;
      auto t = _sala->pausarParaTesteDeMic();
      co_await std::move(t);
      if (!eu) co_return false;
      _pausando = false;
      _pausou = true;
      if (_parado) {
        // The stop came during the pause: the resume was left to this step.
        co_await parar();
        co_return false;
      }
    }
    auto criar = _d.criarMotor(this);
    webrtc::MotorMidia* motor = co_await std::move(criar);
    if (falhou() || !motor || !audioVivo) {
      delete motor;
      if (eu) co_await parar();
      co_return false;
    }
    _motor = motor;
    QPointer<webrtc::MotorMidia> m(motor);
    // The output is chosen before any connection exists, so the test is not heard first on another
    // device.
    auto saida = audio.aplicarSaida([m](QString id) { return m && m->setOutputDevice(id); });
    co_await std::move(saida);
    if (falhou() || !audioVivo) throw std::runtime_error("parado");
    // Fixed for the test: it does not follow the echo-cancellation preference.
    QVariantMap base{{QStringLiteral("echoCancellation"), true},
                     {QStringLiteral("noiseSuppression"), true},
                     {QStringLiteral("autoGainControl"), true},
                     {QStringLiteral("highpassFilter"), false}};
    auto comMic = audio.comMicrofone(base);
    const QVariantMap restricoes = co_await std::move(comMic);
    if (falhou() || !_motor || !audioVivo) throw std::runtime_error("parado");
    // Before the capture: a test run before any call would otherwise open the branch before the
    // host has hooked its processor in, and play the microphone unprocessed.
    auto proc = audio.processadorMic();
    co_await std::move(proc);
    if (falhou() || !_motor || !audioVivo) throw std::runtime_error("parado");
    auto captura = _motor->getUserMedia({{QStringLiteral("audio"), restricoes}, {QStringLiteral("video"), false}});
    webrtc::MediaStream* stream = co_await std::move(captura);
    if (falhou()) {
      if (stream) {
        stream->pararTudo();
        delete stream;
      }
      throw std::runtime_error("parado");
    }
    // Stored before it is checked, so a stream without audio tracks is still released by the
    // `parar` at the end.
    _stream = stream;
    if (!_stream || _stream->getAudioTracks().isEmpty() || !_motor || !audioVivo) throw std::runtime_error("sem microfone");

    webrtc::RTCConfiguration cfg;
    cfg.enderecosLocais = {QStringLiteral("127.0.0.1")};
    _envio = _motor->createPeerConnection(cfg);
    _recepcao = _motor->createPeerConnection(cfg);
    QPointer<webrtc::RTCPeerConnection> envio(_envio), recepcao(_recepcao);
    // Shared with the signal handlers, because candidates can still arrive after this coroutine
    // has returned and its locals are gone. Both handlers are connected before a local description
    // is set, which is what starts the gathering.
    auto paraRecepcao = std::make_shared<Candidatos>(Candidatos{recepcao});
    auto paraEnvio = std::make_shared<Candidatos>(Candidatos{envio});
    connect(_envio, &webrtc::RTCPeerConnection::icecandidate, this,
            [paraRecepcao](const webrtc::RTCIceCandidateInit& c) { paraRecepcao->receber(c); });
    connect(_recepcao, &webrtc::RTCPeerConnection::icecandidate, this,
            [paraEnvio](const webrtc::RTCIceCandidateInit& c) { paraEnvio->receber(c); });
    // Read once, so a change during the test is not followed. A preference of 150 plays at 1.5,
    // and the ceiling is 2.
    const double volume = std::clamp(_d.prefInt(QStringLiteral("volumeSaida")) / 100.0, 0.0, 2.0);
    connect(_recepcao, &webrtc::RTCPeerConnection::track, this, [volume](const webrtc::RTCTrackEvent& e) {
      if (e.track && e.track->kind() == QLatin1String("audio")) e.track->setVolume(volume);
    });
    webrtc::MediaStreamTrack* trilha = _stream->getAudioTracks().first();
    // Added before the offer is created, since the offer describes only the tracks present at that
    // moment.
    _sender = _envio->addTrack(trilha, {_stream.data()});

    // The usual offer and answer exchange, done by hand between two local ends. Each side's queue
    // is released right after that side's remote description is set: the receiver's after the
    // offer, the sender's after the answer.
    auto oferta = _envio->createOffer();
    const webrtc::RTCSessionDescriptionInit o = co_await std::move(oferta);
    if (falhou() || !envio || !recepcao) throw std::runtime_error("parado");
    auto l1 = envio->setLocalDescription(o);
    co_await std::move(l1);
    if (falhou() || !envio || !recepcao) throw std::runtime_error("parado");
    auto r1 = recepcao->setRemoteDescription(o);
    co_await std::move(r1);
    if (falhou() || !envio || !recepcao) throw std::runtime_error("parado");
    paraRecepcao->liberar();
    auto resposta = recepcao->createAnswer();
    const webrtc::RTCSessionDescriptionInit a = co_await std::move(resposta);
    if (falhou() || !envio || !recepcao) throw std::runtime_error("parado");
    auto l2 = recepcao->setLocalDescription(a);
    co_await std::move(l2);
    if (falhou() || !envio || !recepcao) throw std::runtime_error("parado");
    auto r2 = envio->setRemoteDescription(a);
    co_await std::move(r2);
    if (falhou() || !envio || !recepcao) throw std::runtime_error("parado");
    paraEnvio->liberar();
    _medidor.start();
    _rodando = true;
    co_return true;
  } catch (...) {
    // Any step failing (no microphone, capture refused, a connection step) undoes the test.
  }
  // Outside the handler because C++ does not allow `co_await` inside a catch block. If the object
  // is gone, no member is touched.
  if (eu) co_await parar();
  co_return false;
}

// Returns the meter to 0 after the release. `_pausou` is cleared before the wait, so another
// `parar` or the destructor during it does not resume the call twice.
QCoro::Task<> TesteMic::parar() {
  QPointer<TesteMic> eu(this);
  _parado = true;
  _liberar();
  if (_aoNivel) _aoNivel(0);
  // A pause still under way resumes when it ends (in `iniciar`).
  if (_pausou && !_pausando && _sala) {
    _pausou = false;
    auto t = _sala->retomarAposTesteDeMic();
    co_await std::move(t);
  }
  (void)eu;
}

QCoro::Task<> TesteMic::_medir() {
  QPointer<TesteMic> eu(this);
  if (!_envio || !_sender) co_return;
  _medindo = true;
  webrtc::RTCStatsReport r;
  try {
    auto t = _envio->getStats(_sender.data());
    r = co_await std::move(t);
  } catch (...) {
    if (eu) _medindo = false;
    co_return;
  }
  if (!eu) co_return;
  _medindo = false;
  // A stop during the wait has already set the meter to 0; a late result would light it again.
  if (!_rodando) co_return;
  std::optional<double> nivel;
  for (const QVariantMap& m : r) {
    const QString tipo = m.value(QStringLiteral("type")).toString();
    const QVariant a = m.value(QStringLiteral("audioLevel"));
    // Entries of other types, or without an audio level, are ignored; when several match, the last
    // one counts. The microphone volume is read again for each, so moving its slider shows at
    // once.
    if ((tipo == QLatin1String("media-source") || tipo == QLatin1String("track")) && a.canConvert<double>() && a.isValid())
      nivel = nivelDoMedidor(a.toDouble(), _d.prefInt(QStringLiteral("volumeMic")));
  }
  if (nivel && _aoNivel) _aoNivel(*nivel);
}

}  // namespace configuracoes
