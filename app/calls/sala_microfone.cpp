// The room's microphone beyond opening it: mute and deafen with their tones, the settings'
// microphone-test pause, voice activity and push-to-talk, the repeated ducking opt-out and
// device pinning, following the system's default microphone and replacing a default
// microphone that sends no sound.
#include <QJsonValue>

#include "app/calls/microfone_mudo.h"
#include "app/calls/protocolo_sala.h"
#include "app/calls/sala.h"
#include "app/calls/sfu.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/rtc_rtp.h"

namespace {

// Runs the microphone of a call room once it can be opened. Mute and deafen take the track out of
// the broadcast but leave the capture in _streamDoMic, so unmuting can reuse it, while the
// settings test and a device change go through stopMic and startMic. Speaking is decided by a
// timer that samples sender statistics, or by the push-to-talk key, and both end in
// _definirFalando. Nearly every coroutine here can outlive the room, so each checks a QPointer to
// it after a wait before touching members.
const QString kMic = QStringLiteral("mic");
constexpr double kTomLiga = 880.0;
constexpr double kTomDesliga = 587.33;

// A missing store or a value that is not a JSON boolean gives padrao, so the text "false" also
// yields the default.
bool prefBool(const PrefsDaSala* prefs, const char* chave, bool padrao) {
  const QJsonValue v = prefs ? prefs->valor(QLatin1String(chave)) : QJsonValue();
  return v.isBool() ? v.toBool() : padrao;
}

// Takes a number or numeric text: 80 and "80" both give 80, while "abc", a boolean or a missing
// value gives padrao.
double prefNumero(const PrefsDaSala* prefs, const char* chave, double padrao) {
  const QJsonValue v = prefs ? prefs->valor(QLatin1String(chave)) : QJsonValue();
  if (v.isDouble()) return v.toDouble();
  bool ok = false;
  const double n = v.toString().toDouble(&ok);
  return ok ? n : padrao;
}

webrtc::MediaStreamTrack* primeiraDeAudio(webrtc::MediaStream* s) {
  return s && !s->getAudioTracks().isEmpty() ? s->getAudioTracks().first() : nullptr;
}

}  // namespace

void Sala::_ligarMicrofone() {
  // The check keeps a single listener when this is called again, so one key press is not handled
  // twice.
  if (!_ouvintePtt) _ouvintePtt = _ctx.midia->seguirPtt(this, [this](bool segurando) { _aoPtt(segurando); });
}

// Stopping detection last also clears the speaking flag, so the room does not stay marked as
// speaking without a timer to correct it.
void Sala::_desligarMicrofone() {
  disconnect(_ouvintePtt);
  disconnect(_ouvinteAparelhos);
  _pararDeteccaoDeVoz();
}

// The microphone `stream` is now sent: the host may undo the ducking opt-out and the pinned
// devices in the first seconds, so both are asked again.
void Sala::_aposAbrirMic(QPointer<webrtc::MediaStream> stream) {
  for (int ms : {600, 2000, 5000})
    _temporizador(ms, true, [this] {
      if (!_saiu) _ctx.midia->sairDoDucking();
    });
  for (int ms : {1000, 3000})
    _temporizador(ms, true, [this, ms] {
      if (!_saiu) _fixarDeNovo(ms);
    });
  // A search reopens the microphone for each candidate. Without these two flags a reopening could
  // start another check inside the running search, or repeat one that already ended with no
  // alternative.
  if (!_buscandoMicrofone && !_micMudoSemSaida) _conferirMicMudo(stream);
  _iniciarDeteccaoDeVoz();
}

// The local shared pointer keeps the media service alive through the wait even if the room is
// destroyed. aposMs only labels the log entry.
QCoro::Task<> Sala::_fixarDeNovo(int aposMs) {
  QPointer<Sala> eu(this);
  std::shared_ptr<MidiaDaSala> midia = _ctx.midia;
  const QVariantMap f = co_await midia->fixarAparelhos();
  if (!eu || _saiu) co_return;
  _registrar(QStringLiteral("info"), QStringLiteral("Audio: aparelhos fixados por indice"),
             {{QStringLiteral("sala"), _salaSlug},
              {QStringLiteral("apos"), aposMs},
              {QStringLiteral("entrada"), f.value(QStringLiteral("entrada")).toBool()},
              {QStringLiteral("saida"), f.value(QStringLiteral("saida")).toBool()}});
}

// ---- mute, deafen, the test pause

QCoro::Task<> Sala::_mutarMic() {
  // _micOn falls before the wait, so whatever runs meanwhile already sees the microphone as off.
  // Only the broadcast loses its track; _streamDoMic stays as it is for _desmutarMic.
  QPointer<Sala> eu(this);
  _micOn = false;
  _avisar();
  _pararDeteccaoDeVoz();
  if (_streamDaCamera) {
    co_await _broadcastTrack(kMic, nullptr, _streamDaCamera);
    if (!eu) co_return;
  }
  publicarEstado();
  _avisar();
}

// Puts the kept track back when it is still live and there is a stream to broadcast it with. An
// ended track, or none, goes through startMic instead.
QCoro::Task<> Sala::_desmutarMic() {
  QPointer<Sala> eu(this);
  QPointer<webrtc::MediaStreamTrack> track = primeiraDeAudio(_streamDoMic);
  if (!track || track->readyState() != QLatin1String("live") || !_streamDaCamera) {
    co_await startMic();
    co_return;
  }
  // On before the wait, so a deafen meanwhile mutes it again.
  _micOn = true;
  co_await _broadcastTrack(kMic, track, _streamDaCamera);
  if (!eu) co_return;
  publicarEstado();
  // A mute during the wait has cleared _micOn again, and detection must then stay stopped.
  if (_micOn) _iniciarDeteccaoDeVoz();
  _avisar();
}

// Does nothing while muted, so a change of device cannot turn the microphone back on.
QCoro::Task<> Sala::_reabrirMicrofone() {
  if (!_micOn) co_return;
  QPointer<Sala> eu(this);
  co_await stopMic();
  if (!eu || _saiu) co_return;
  co_await startMic();
}

// The tones follow the result, not the click. Someone who was already muted before deafening and
// presses the button is undeafened with the microphone still off, so no tone plays.
QCoro::Task<> Sala::alternarMic() {
  if (_saiu) co_return;
  QPointer<Sala> eu(this);
  if (_micOn) {
    co_await _mutarMic();
    if (eu) _bip({kTomDesliga});
    co_return;
  }
  // Deafened: the button undeafens, which gives the microphone back only if deafening took it.
  if (_deafened)
    co_await alternarSurdo();
  else
    co_await _desmutarMic();
  if (eu && _micOn) _bip({kTomLiga});
}

// The flag flips before any wait, so a second press meanwhile acts on the new state. Example:
// microphone on, deafen records true and mutes, undeafen unmutes; microphone off, it records false
// and undeafening leaves it off.
QCoro::Task<> Sala::alternarSurdo() {
  if (_saiu) co_return;
  QPointer<Sala> eu(this);
  _deafened = !_deafened;
  _avisar();
  if (_deafened) {
    // A microphone still opening counts as on: it is closed as soon as it opens.
    _micAntesDoSurdo = _micOn || _abrindoMic;
    if (_micOn) {
      co_await _mutarMic();
      if (!eu) co_return;
    }
  } else if (_micAntesDoSurdo) {
    // Cleared before the wait: clearing it afterwards would wipe what a deafen arriving in between
    // had recorded.
    _micAntesDoSurdo = false;
    co_await _desmutarMic();
    if (!eu) co_return;
  }
  _aplicarVolumes();
  publicarEstado();
  _avisar();
}

// Unlike a mute this goes through stopMic. The flag makes a repeated call return early, which
// protects _micAntesDoTeste from being overwritten with false once the microphone is closed.
QCoro::Task<> Sala::pausarParaTesteDeMic() {
  if (_pausadoParaTeste) co_return;
  QPointer<Sala> eu(this);
  _pausadoParaTeste = true;
  _micAntesDoTeste = _micOn || _abrindoMic;
  if (_micOn) {
    co_await stopMic();
    if (!eu) co_return;
  }
  _aplicarVolumes();
  _avisar();
}

// The flag drops before _aplicarVolumes so the volumes are worked out for the resumed state. The
// microphone returns only if it was on or opening before the test and the room is not deafened
// now.
QCoro::Task<> Sala::retomarAposTesteDeMic() {
  if (!_pausadoParaTeste) co_return;
  QPointer<Sala> eu(this);
  _pausadoParaTeste = false;
  _aplicarVolumes();
  if (_micAntesDoTeste) {
    _micAntesDoTeste = false;
    if (!_deafened) {
      co_await startMic();
      if (!eu) co_return;
    }
  }
  _avisar();
}

// Deafen and the test pause silence the tones, so callers change state first and call this after.
// With no stored preferences the defaults let the tone play.
void Sala::_bip(QList<double> frequencias) {
  if (_deafened || _pausadoParaTeste) return;
  if (!prefBool(_ctx.prefs.get(), "somChamada", true)) return;
  if (prefNumero(_ctx.prefs.get(), "volumeSaida", 100) <= 0) return;
  _ctx.midia->tocarTons(std::move(frequencias));
}

// Both volumes are cut to whole numbers before the gain is computed, so 80.7 counts as 80.
double Sala::ganhoDosSons() const {
  return volumes::ganhoDosSons(int(prefNumero(_ctx.prefs.get(), "volumeSons", 100)),
                               int(prefNumero(_ctx.prefs.get(), "volumeSaida", 100)));
}

// ---- who speaks

bool Sala::falando(const QString& tileId) const {
  // The microphone state is checked as well, so a speaking flag left over from before a mute does
  // not show.
  if (tileId == QLatin1String("self")) return _euFalando && _micOn;
  const Par* p = _pares.value(tileId);
  return p && p->falando && p->micOn;
}

bool Sala::contaFalando(const QString& contaId) const {
  if (contaId == _meuPerfil.value(QLatin1String("id")).toString()) return falando(QStringLiteral("self"));
  for (const QString& id : _ordemDosPares)
    if (_contaDoPar.value(id) == contaId) return falando(id);
  return false;
}

bool Sala::_comApertarParaFalar() const { return prefBool(_ctx.prefs.get(), "apertarParaFalar", false); }

// Stopping first cancels the previous timer and resets _voz, so the new run does not inherit old
// levels. The new timer also marks the run for _amostrarVoz.
void Sala::_iniciarDeteccaoDeVoz() {
  _pararDeteccaoDeVoz();
  _timerDeteccaoDeVoz = _temporizador(AtividadeDeVoz::kAmostragemMs, false, [this] { _amostrarVoz(); });
}

void Sala::_pararDeteccaoDeVoz() {
  cancelar(_timerDeteccaoDeVoz);
  _voz.reiniciar();
  _definirFalando(false);
}

// With the SFU there is one microphone sender. In mesh each peer has its own, and the first in
// order that holds a track is enough to measure; peers with no sender or an empty one are skipped.
webrtc::RTCRtpSender* Sala::_senderDoMic() const {
  if (_ctx.config.sfuAtivo) return _sfu ? _sfu->sender(kMic) : nullptr;
  for (const QString& id : _ordemDosPares) {
    const Par* p = _pares.value(id);
    webrtc::RTCRtpSender* s = p ? p->senders.value(kMic).data() : nullptr;
    if (s && s->track()) return s;
  }
  return nullptr;
}

QCoro::Task<> Sala::_amostrarVoz() {
  if (_saiu) co_return;
  // With push-to-talk the key alone decides, and no statistics are read.
  if (_comApertarParaFalar()) {
    _definirFalando(_micOn && _ctx.midia->pttSegurando());
    co_return;
  }
  // Statistics may take longer than one timer tick; a tick that finds a read in progress is
  // dropped instead of piling up.
  if (_amostrando) co_return;
  QPointer<webrtc::RTCRtpSender> sender = _senderDoMic();
  if (!sender) co_return;
  QPointer<Sala> eu(this);
  QPointer<Temporizador> vez = _timerDeteccaoDeVoz;
  _amostrando = true;
  webrtc::RTCStatsReport relatorio;
  bool ok = true;
  try {
    relatorio = co_await sender->getStats();
  } catch (...) {
    ok = false;
  }
  if (!eu) co_return;
  // Lowered before the checks below, because returning with it raised would block every later
  // sample.
  _amostrando = false;
  // Stopped or restarted meanwhile: the sample belongs to the old run.
  if (!ok || _saiu || !vez || vez != _timerDeteccaoDeVoz) co_return;
  const std::optional<double> nivel = nivelDasEstatisticas(relatorio);
  // A report without a level leaves the speaking state as it was.
  if (nivel) _definirFalando(_voz.amostrar(*nivel, _ctx.relogio->monotonicoMs()));
}

// Acts only on a change: true, true, false from a silent start sends two messages, not three.
// After leaving, the local state still updates but nothing is sent.
void Sala::_definirFalando(bool on) {
  if (on == _euFalando) return;
  _euFalando = on;
  _ultimaAtividadeEm = _agoraMs();
  if (!_saiu) _enviar(protocolo::kFalando, protocolo::falando(_ctx.peerId, on));
  versaoDeFala.definir(versaoDeFala.valor() + 1);
}

// Reacts to the key at once instead of waiting for the next sample. While muted, or with
// push-to-talk off, the key neither marks speech nor plays a tone.
void Sala::_aoPtt(bool segurando) {
  if (_saiu || !_comApertarParaFalar() || !_micOn) return;
  _definirFalando(segurando);
  _bip({segurando ? kTomLiga : kTomDesliga});
}

// ---- the system's default microphone

void Sala::_seguirPadraoDoSistema() {
  if (_seguindoPadraoDoSistema) return;
  _seguindoPadraoDoSistema = true;
  if (_ctx.aparelhos) _ctx.aparelhos();  // primes the shared list
  _ouvinteAparelhos = _ctx.midia->seguirAparelhos(this, [this] { _aoMudarAparelhos(); });
}

// Follows the system only while no microphone is stored in micId. The microphone is reopened only
// if the resolved device differs from the one in use, so plugging in an unrelated device does not
// interrupt the call.
QCoro::Task<> Sala::_aoMudarAparelhos() {
  if (!_micOn || _saiu || _buscandoMicrofone || !_ctx.prefs || !_ctx.prefs->texto(QStringLiteral("micId")).isEmpty()) co_return;
  QPointer<Sala> eu(this);
  std::shared_ptr<MidiaDaSala> midia = _ctx.midia;
  const QString escolhido = co_await midia->microfoneEscolhido();
  if (!eu || _saiu || _buscandoMicrofone) co_return;
  if (!escolhido.isEmpty() && escolhido != _microfoneEmUso && _micOn) co_await _reabrirMicrofone();
}

// Compares two snapshots taken kJanelaMs apart, so the level covers that window only. An empty
// result means not measured, which callers must keep apart from a measured zero.
QCoro::Task<std::optional<double>> Sala::_rmsDeEntrada() {
  QPointer<Sala> eu(this);
  std::shared_ptr<MidiaDaSala> midia = _ctx.midia;
  const QVariantMap antes = co_await midia->estatisticasDoMicrofone();
  if (!eu) co_return std::nullopt;
  const bool esperou = co_await esperar(this, microfone_mudo::kJanelaMs);
  if (!eu || !esperou) co_return std::nullopt;
  const QVariantMap depois = co_await midia->estatisticasDoMicrofone();
  if (!eu) co_return std::nullopt;
  co_return microfone_mudo::rmsDeEntrada(antes, depois);
}

// Only for the default microphone: a chosen one is never replaced. Each candidate is opened as
// a provisional choice that is never stored; the preference changes only once a candidate was
// heard, and a search that stops early gives the user's choice back.
QCoro::Task<> Sala::_conferirMicMudo(QPointer<webrtc::MediaStream> stream) {
  // Reads the preference anew at each call, so a choice the user makes during a wait is noticed.
  const auto escolhido = [this] { return _ctx.prefs ? _ctx.prefs->texto(QStringLiteral("micId")) : QString(); };
  if (!escolhido().isEmpty()) co_return;
  QPointer<Sala> eu(this);
  std::shared_ptr<MidiaDaSala> midia = _ctx.midia;
  const bool esperou = co_await esperar(this, microfone_mudo::kEsperaMs);
  const auto mesmoMic = [&] { return eu && !_saiu && _micOn && stream && stream == _streamDoMic && !_buscandoMicrofone; };
  if (!esperou || !mesmoMic()) co_return;
  const std::optional<double> nivel = co_await _rmsDeEntrada();
  // Only a measured level of zero counts as silent; faint noise such as 0.0004 is enough to keep
  // the microphone.
  if (!nivel || *nivel > 0 || !mesmoMic() || !escolhido().isEmpty()) co_return;
  QList<webrtc::MediaDeviceInfo> lista;
  try {
    if (_ctx.aparelhos) lista = co_await _ctx.aparelhos();
  } catch (...) {
    co_return;
  }
  if (!mesmoMic()) co_return;
  const QList<webrtc::MediaDeviceInfo> candidatos = microfone_mudo::candidatos(lista, _microfoneEmUso);

  // While raised, _aoMudarAparelhos ignores device changes, which would otherwise compete with the
  // candidates for the open microphone.
  _buscandoMicrofone = true;
  // Does not compare streams as mesmoMic does, because each candidate brings a new one.
  const auto seguir = [&] { return eu && !_saiu && _micOn && escolhido().isEmpty(); };
  bool parou = false;
  for (const webrtc::MediaDeviceInfo& c : candidatos) {
    if (!seguir()) {
      parou = true;
      break;
    }
    midia->usarMicrofoneProvisorio(c.deviceId);
    co_await _reabrirMicrofone();
    if (!seguir()) {
      parou = true;
      break;
    }
    const bool esperouCandidato = co_await esperar(this, microfone_mudo::kPorCandidatoMs);
    if (!esperouCandidato || !seguir()) {
      parou = true;
      break;
    }
    const std::optional<double> n = co_await _rmsDeEntrada();
    if (!seguir()) {
      parou = true;
      break;
    }
    if (n && *n > 0) {
      midia->usarMicrofoneProvisorio(QString());
      _buscandoMicrofone = false;
      // Proven: now it is the user's microphone. Already open, so the change reopens nothing.
      _micIdAplicado = c.deviceId;
      _ctx.prefs->gravar(QStringLiteral("micId"), c.deviceId);
      _registrar(QStringLiteral("warn"), QStringLiteral("Microfone padrao mudo, trocado"), {{QStringLiteral("sala"), _salaSlug}});
      if (_aoAvisar) _aoAvisar(QStringLiteral("Microfone"), microfone_mudo::textoDaTroca(c.label), false);
      co_return;
    }
  }
  // Runs before the room is checked: the media service may outlive it and must not keep a
  // provisional device.
  midia->usarMicrofoneProvisorio(QString());
  if (!eu) co_return;
  _buscandoMicrofone = false;
  if (parou) {
    // A provisional capture left open under a mute would come back on unmute: closed, so the
    // next start opens the user's choice.
    if (!_saiu && !_micOn && _streamDoMic && escolhido().isEmpty()) co_await stopMic();
    co_return;
  }
  // Searched once for this room: reopening the default would only find it silent again.
  _micMudoSemSaida = true;
  // After a failed search the last candidate is still open, so the default is reopened. With no
  // candidates it was never replaced.
  if (!candidatos.isEmpty() && _micOn) {
    co_await _reabrirMicrofone();
    if (!eu) co_return;
  }
  _registrar(QStringLiteral("warn"), QStringLiteral("Microfone padrao mudo, sem alternativa"),
             {{QStringLiteral("sala"), _salaSlug}, {QStringLiteral("outros"), int(candidatos.size())}});
  if (_aoAvisar) _aoAvisar(QStringLiteral("Microfone"), QString::fromUtf8(microfone_mudo::kTextoSemAlternativa), true);
}
