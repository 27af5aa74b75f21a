/*
 * Opens the room's microphone and directs its playback, taking settings and device choices from
 * the audio-channel client and the capture from the WebRTC engine. The engine arrives through
 * usarMotor or abrirMicrofone, and the output methods do nothing until one of them has run.
 * Coroutines copy the guarded client pointer into a local before waiting, because this object may
 * be destroyed meanwhile. Confirmation tones take a separate path: they are synthesised to WAV and
 * played outside the engine.
 */
#include "app/calls/midia_da_sala_real.h"

#include <algorithm>

#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"

namespace {

// Holds the engine weakly: if it is deleted while the client still keeps the callback, the call
// reports false instead of touching a dead object.
CanalAudioCliente::UsarAparelho tocarEm(QPointer<webrtc::MotorMidia> motor) {
  return [motor](QString id) { return motor && motor->setOutputDevice(id); };
}

}  // namespace

QVariantMap restricoesDoMicrofone(const PrefsDaSala* prefs) {
  // Missing preferences or a value that is not a boolean leave echo cancellation on; only a stored
  // false turns it off.
  const QJsonValue eco = prefs ? prefs->valor(QStringLiteral("cancelamentoEco")) : QJsonValue();
  return {{QStringLiteral("echoCancellation"), eco.isBool() ? eco.toBool() : true},
          {QStringLiteral("noiseSuppression"), true},
          {QStringLiteral("autoGainControl"), true},
          {QStringLiteral("highpassFilter"), false}};
}

MidiaDaSalaReal::MidiaDaSalaReal(CanalAudioCliente* canal, std::shared_ptr<PrefsDaSala> prefs, Registrar registrar)
    : _canal(canal), _prefs(std::move(prefs)), _registrar(std::move(registrar)) {}

// Locals only after the first wait: the room (and this seam with it) may be gone by then.
QCoro::Task<webrtc::MediaStream*> MidiaDaSalaReal::abrirMicrofone(webrtc::MotorMidia* m) {
  QPointer<webrtc::MotorMidia> motor(m);
  QPointer<CanalAudioCliente> canal = _canal;
  if (!motor || !canal) co_return nullptr;
  // Remembered so that later calls to aplicarSaida and fixarAparelhos reach the engine this
  // capture runs on.
  _motor = motor;
  const Registrar registrar = _registrar;
  const QString sala = _sala;
  QVariantMap audio = restricoesDoMicrofone(_prefs.get());
  // A provisional microphone bypasses the client's chosen one: comMicrofone is not asked, and the
  // id goes straight into the constraints.
  if (_provisorio.isEmpty()) {
    audio = co_await canal->comMicrofone(audio);
    if (!motor) co_return nullptr;
  } else {
    audio.insert(QStringLiteral("optional"), QVariantList{QVariantMap{{QStringLiteral("sourceId"), _provisorio}}});
  }
  QVariantMap restricoes;
  restricoes.insert(QStringLiteral("audio"), audio);
  // Before the capture opens: the host hooks its processor into the engine on the first of these,
  // and a branch built before that runs without it (no noise reduction, no push-to-talk).
  co_await canal->processadorMic();
  if (!motor || !canal) co_return nullptr;
  QPointer<webrtc::MediaStream> stream = co_await motor->getUserMedia(restricoes);
  // If only the client vanished, the capture is already open and still goes to the caller; just
  // the pinning and ducking steps are skipped.
  if (!stream || !canal) co_return stream.data();
  // The engine records from the device the constraints named (it has no "record from" of its
  // own: the capture is bound to its source); only the output needs pinning.
  CanalAudioCliente::UsarAparelho saida = tocarEm(motor);
  const QVariantMap fixados = co_await canal->fixarAparelhosPorIndice(nullptr, saida);
  if (registrar)
    registrar(QStringLiteral("info"), QStringLiteral("Audio: aparelhos fixados por indice"),
              {{QStringLiteral("sala"), sala},
               {QStringLiteral("entrada"), fixados.value(QStringLiteral("entrada")).toBool()},
               {QStringLiteral("saida"), fixados.value(QStringLiteral("saida")).toBool()}});
  // The stream may have been deleted during the wait; the guarded pointer then yields null rather
  // than a dangling address.
  if (!stream || !canal) co_return stream.data();
  const int desligados = co_await canal->sairDoDucking();
  // Leaving ducking is best effort: a count of 0 is logged as a warning and the microphone is
  // returned all the same.
  if (desligados == 0 && registrar)
    registrar(QStringLiteral("warn"), QStringLiteral("Ducking do Windows nao desligado"), {{QStringLiteral("sala"), sala}});
  co_return stream.data();
}

void MidiaDaSalaReal::reenviarProcessador() {
  // The task is not awaited, so the caller cannot tell when the settings have been sent or whether
  // that worked.
  if (_canal) _canal->processadorMic();
}

QCoro::Task<> MidiaDaSalaReal::enviarApertarParaFalar() {
  QPointer<CanalAudioCliente> canal = _canal;
  if (!canal) co_return;
  // Without preferences this sends push-to-talk off with an empty key.
  const bool ligado = _prefs && _prefs->valor(QStringLiteral("apertarParaFalar")).toBool();
  QString tecla;
  if (_prefs) tecla = _prefs->texto(QStringLiteral("teclaFalar"));
  co_await canal->definirApertarParaFalar(ligado, tecla);
}

QCoro::Task<> MidiaDaSalaReal::aoSairDaSala() {
  QPointer<CanalAudioCliente> canal = _canal;
  QString nenhuma;
  // Replaces whatever enviarApertarParaFalar handed over with off and no key, so the setting does
  // not outlast the room.
  if (canal) co_await canal->definirApertarParaFalar(false, nenhuma);
}

QCoro::Task<> MidiaDaSalaReal::aplicarSaida() {
  QPointer<CanalAudioCliente> canal = _canal;
  if (!canal || !_motor) co_return;
  CanalAudioCliente::UsarAparelho saida = tocarEm(_motor);
  co_await canal->aplicarSaida(saida);
}

void MidiaDaSalaReal::tocarTons(QList<double> frequencias) {
  const QJsonValue v = _prefs ? _prefs->valor(QStringLiteral("volumeSaida")) : QJsonValue();
  // An unset or non-numeric volume plays as 100. Zero must return here, because tocarNotas raises
  // a gain of 0 to its minimum instead of staying silent.
  const double saida = v.isDouble() ? v.toDouble() : 100.0;
  if (saida <= 0 || frequencias.isEmpty()) return;
  QList<Nota> notas;
  for (int i = 0; i < frequencias.size(); ++i) notas << Nota{frequencias[i], 0.11 * i, 0.11, false, 0.015};
  // A volume of 80 gives a gain of 0.24.
  tocarNotas(notas, saida * 0.3 / 100.0);
}

void MidiaDaSalaReal::tocarNotas(QList<Nota> notas, double ganho) {
  if (notas.isEmpty()) return;
  const QByteArray wav = sons::sintetizar(notas, std::clamp(ganho, 0.0001, 1.0));
  if (_tocador)
    _tocador(wav);
  else
    Sons::i().tocarBytes(wav);
}

QMetaObject::Connection MidiaDaSalaReal::seguirPtt(QObject* contexto, std::function<void(bool)> aoMudar) {
  if (!_canal) return {};
  // `contexto` is the receiver, so Qt drops the connection when it is destroyed and the callback
  // cannot outlive what it captured there. Without a client the returned connection is empty and
  // tests false.
  return QObject::connect(_canal.data(), &CanalAudioCliente::pttMudou, contexto, [f = std::move(aoMudar)](bool s) { f(s); });
}

QMetaObject::Connection MidiaDaSalaReal::seguirAparelhos(QObject* contexto, std::function<void()> aoMudar) {
  if (!_canal) return {};
  return QObject::connect(_canal.data(), &CanalAudioCliente::aparelhosMudaram, contexto, [f = std::move(aoMudar)] { f(); });
}

QCoro::Task<QString> MidiaDaSalaReal::microfoneEscolhido() {
  // The provisional id wins over the client's choice, matching what abrirMicrofone opens.
  if (!_provisorio.isEmpty()) co_return QString(_provisorio);
  QPointer<CanalAudioCliente> canal = _canal;
  if (!canal) co_return QString();
  co_return co_await canal->microfoneEscolhido();
}

QCoro::Task<QVariantMap> MidiaDaSalaReal::estatisticasDoMicrofone() {
  QPointer<CanalAudioCliente> canal = _canal;
  // An empty map has no "blocos", so microfone_mudo::rmsDeEntrada would give no reading for it.
  if (!canal) co_return QVariantMap();
  co_return co_await canal->processadorMicStats();
}

QCoro::Task<int> MidiaDaSalaReal::sairDoDucking() {
  QPointer<CanalAudioCliente> canal = _canal;
  // The same 0 that abrirMicrofone reports as ducking not switched off.
  if (!canal) co_return 0;
  co_return co_await canal->sairDoDucking();
}

QCoro::Task<QVariantMap> MidiaDaSalaReal::fixarAparelhos() {
  QPointer<CanalAudioCliente> canal = _canal;
  // Both keys are present even when nothing could be pinned, so callers read the same "entrada"
  // and "saida" either way.
  if (!canal || !_motor) co_return QVariantMap{{QStringLiteral("entrada"), false}, {QStringLiteral("saida"), false}};
  CanalAudioCliente::UsarAparelho saida = tocarEm(_motor);
  co_return co_await canal->fixarAparelhosPorIndice(nullptr, saida);
}
