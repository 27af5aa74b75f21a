// Screen and window sharing: the picker's source captured on the room's engine and sent on the
// screen stream (one per room, so its id stays when the source changes), and the probe of the
// capture's height that the frame-rate cap depends on.
#include <QUuid>

#include "app/calls/midia_erro.h"
#include "app/calls/sala.h"
#include "app/calls/sfu.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"
#include "plugins/webrtc/rtc_rtp.h"

namespace {

// Captures the source picked by the user and moves its tracks onto the room's single screen
// stream. Start, change and stop are queued on `_filaTela`, so they take turns. After each capture
// a probe reads the height being sent, and a later check tells whether the encoder really scaled
// it down; both results feed `applyQualitySettings`. The two results belong to one capture and are
// reset when another takes over.
constexpr int kSondaMs = 2000;
// At 2 s per tick the probe gives up after 240 s.
constexpr int kSondaTicks = 120;
constexpr int kConferenciaMs = 6000;

// The first positive "frameHeight" of the "outbound-rtp" reports.
std::optional<double> alturaEnviada(const webrtc::RTCStatsReport& r) {
  for (const QVariantMap& m : r) {
    if (m.value(QStringLiteral("type")) != QLatin1String("outbound-rtp")) continue;
    const QVariant h = m.value(QStringLiteral("frameHeight"));
    if (h.isValid() && h.toDouble() > 0) return h.toDouble();
  }
  return std::nullopt;
}

// {"video": {"deviceId": {"exact": id}, "mandatory": {"frameRate": fps}}, "audio": bool}.
QVariantMap restricoesDaTela(const EscolhaDeTela& escolha, double fps) {
  const QVariantMap video{{QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), escolha.id}}},
                          {QStringLiteral("mandatory"), QVariantMap{{QStringLiteral("frameRate"), fps}}}};
  return {{QStringLiteral("video"), video}, {QStringLiteral("audio"), escolha.audio}};
}

}  // namespace

QCoro::Task<> Sala::startShare() { return _filaTela->executar([this] { return _iniciarTela(false); }); }
QCoro::Task<> Sala::changeShare() { return _filaTela->executar([this] { return _iniciarTela(true); }); }
QCoro::Task<> Sala::stopShare() { return _filaTela->executar([this] { return _pararTela(); }); }
QCoro::Task<> Sala::alternarTela() {
  // `_sharing` is read when the turn comes, not when the call is made, so two quick toggles start
  // the share and then stop it.
  return _filaTela->executar([this] { return _sharing ? _pararTela() : _iniciarTela(false); });
}

webrtc::MediaStream* Sala::_garantirStreamDaTela() {
  if (!_streamDaTela)
    _streamDaTela = new webrtc::MediaStream(QStringLiteral("tela-") + QUuid::createUuid().toString(QUuid::WithoutBraces), this);
  return _streamDaTela;
}

QCoro::Task<webrtc::MediaStream*> Sala::_capturarTela() {
  QPointer<Sala> eu(this);
  QPointer<webrtc::MotorMidia> motor = _motor;
  if (!_ctx.escolherTela || !motor) co_return nullptr;
  const double fps = _preset().frameRate;
  const std::optional<EscolhaDeTela> escolha = co_await _ctx.escolherTela();
  // A dismissed picker ends in null, which `_iniciarTela` takes as no change and not as an error.
  if (!eu || !motor || !escolha || _saiu) co_return nullptr;
  const QVariantMap restricoes = restricoesDaTela(*escolha, fps);
  webrtc::MediaStream* s = co_await motor->getDisplayMedia(restricoes);
  co_return s;
}

QCoro::Task<> Sala::_iniciarTela(bool trocar) {
  // Starting requires that nothing is shared, and changing requires a share: with `trocar` false
  // this leaves when `_sharing` is true, and with `trocar` true when it is false.
  if (_saiu || !_motor || _sharing == !trocar) co_return;
  QPointer<Sala> eu(this);
  QPointer<webrtc::MediaStream> capturado;
  std::optional<QString> erro, texto;
  try {
    capturado = co_await _capturarTela();
  } catch (const std::exception& e) {
    erro = QString::fromUtf8(e.what());
    texto = midiaErroTexto(e, QStringLiteral("tela"));
  }
  if (!eu) co_return;
  // Only a failed start is reported; after a failed change the current screen simply goes on.
  if (erro && !trocar && !_saiu) {
    if (_aoAvisar) _aoAvisar(QStringLiteral("Compartilhamento"), *texto, true);
    _registrar(QStringLiteral("warn"), QStringLiteral("Compartilhamento nao iniciou"), {{QStringLiteral("erro"), *erro}});
  }
  // A share stopped while the picker was open is not restarted by its answer.
  if (!capturado || _saiu || _sharing == !trocar) {
    if (capturado) {
      capturado->pararTudo();
      capturado->deleteLater();
    }
    co_return;
  }
  co_await _trocarTrilhasDaTela(capturado);
  if (!eu) co_return;
  if (capturado) capturado->deleteLater();  // its tracks are the screen stream's now
  if (_saiu) co_return;
  // Both values describe the previous capture and must be gone before the quality settings read
  // them.
  _alturaDaCaptura.reset();
  _escalaConferida = false;
  applyQualitySettings();
  _descobrirAlturaDaCaptura();
  if (!trocar) {
    // Raised only once the tracks are in place, and before the calls below, which depend on it.
    _sharing = true;
    publicarEstado();
    _acertarTeatro();
    _plateiaMudou();
  }
  _avisar();
}

QCoro::Task<> Sala::_trocarTrilhasDaTela(QPointer<webrtc::MediaStream> novo) {
  QPointer<Sala> eu(this);
  QPointer<webrtc::MediaStream> tela = _garantirStreamDaTela();
  for (const bool video : {true, false}) {
    auto primeira = [video](webrtc::MediaStream* s) -> webrtc::MediaStreamTrack* {
      if (!s) return nullptr;
      const QList<webrtc::MediaStreamTrack*> l = video ? s->getVideoTracks() : s->getAudioTracks();
      return l.isEmpty() ? nullptr : l.first();
    };
    QPointer<webrtc::MediaStreamTrack> nova = primeira(novo);
    QPointer<webrtc::MediaStreamTrack> velha = primeira(tela);
    // The new track reaches the senders before the old one is removed and stopped. If the new
    // source has no audio, null is sent and the old audio track still goes away.
    co_await _broadcastTrack(video ? QStringLiteral("screenVideo") : QStringLiteral("screenAudio"), nova, tela);
    if (!eu || !tela) co_return;
    if (velha) {
      tela->removeTrack(velha);
      velha->stop();
    }
    if (nova) {
      if (novo) novo->removeTrack(nova);
      tela->addTrack(nova);
    }
  }
}

QCoro::Task<> Sala::_pararTela() {
  if (!_sharing) co_return;
  QPointer<Sala> eu(this);
  // Lowered before the first wait: `_plateiaMudou` then ends the audience countdown, and a height
  // reading still in flight is discarded.
  _sharing = false;
  _plateiaMudou();
  cancelar(_timerAltura);
  cancelar(_timerAlturaFinal);
  _alturaDaCaptura.reset();
  _avisar();
  QPointer<webrtc::MediaStream> tela = _streamDaTela;
  if (tela) {
    for (webrtc::MediaStreamTrack* t : tela->getTracks()) {
      // The track may be destroyed during the wait, so it is held weakly and tested afterwards.
      QPointer<webrtc::MediaStreamTrack> trilha(t);
      const QString papel = t->kind() == QLatin1String("video") ? QStringLiteral("screenVideo") : QStringLiteral("screenAudio");
      co_await _broadcastTrack(papel, nullptr, tela);
      if (!eu) co_return;
      if (tela && trilha) tela->removeTrack(trilha);
      if (trilha) trilha->stop();
    }
  }
  if (_saiu) co_return;
  publicarEstado();
  _acertarTeatro();
  _avisar();
}

// Every 2 s, for at most 120 ticks, until the encoder reports a height for this capture.
void Sala::_descobrirAlturaDaCaptura() {
  cancelar(_timerAltura);
  // The counter is shared so that it lives as long as the timer's callback. Ticks 1 to 120 read
  // the height; tick 121 cancels the probe.
  auto ticks = std::make_shared<int>(0);
  _timerAltura = _temporizador(kSondaMs, false, [this, ticks] {
    if (!_sharing || ++*ticks > kSondaTicks) {
      cancelar(_timerAltura);
      return;
    }
    _lerAlturaDaCaptura();
  });
}

QCoro::Task<> Sala::_lerAlturaDaCaptura() {
  QPointer<Sala> eu(this);
  QPointer<webrtc::RTCRtpSender> sender = _senderDaTela();
  QPointer<Temporizador> sonda = _timerAltura;
  if (!sender) co_return;
  webrtc::RTCStatsReport r;
  try {
    r = co_await sender->getStats();
  } catch (...) {
    co_return;  // tried again at the next tick
  }
  // Another capture's probe (or none) by now: this answer is not for it.
  if (!eu || !_sharing || !sonda || sonda != _timerAltura || _alturaDaCaptura) co_return;
  const std::optional<double> h = alturaEnviada(r);
  if (!h) co_return;
  cancelar(_timerAltura);
  _alturaDaCaptura = h;
  applyQualitySettings();
  cancelar(_timerAlturaFinal);
  const double medida = *h;
  // Waits 6 s after the settings were applied, so that the encoder has time to act on the
  // requested scale.
  _timerAlturaFinal = _temporizador(kConferenciaMs, true, [this, medida] {
    _timerAlturaFinal = nullptr;
    _conferirEscala(medida);
  });
}

// Down-scaling asked for but not done by the encoder: the frame-rate cap takes over.
QCoro::Task<> Sala::_conferirEscala(double medida) {
  // Within 5% of the preset's height there is no scaling to check. For a preset of 720 the limit
  // is 756, so a capture of 740 ends here and one of 1080 goes on.
  if (!_sharing || _escalaConferida || medida <= 1.05 * _preset().altura) co_return;
  QPointer<Sala> eu(this);
  QPointer<webrtc::RTCRtpSender> sender = _senderDaTela();
  if (!sender) co_return;
  webrtc::RTCStatsReport r;
  try {
    r = co_await sender->getStats();
  } catch (...) {
    co_return;
  }
  if (!eu || !_sharing || _escalaConferida) co_return;
  const std::optional<double> h = alturaEnviada(r);
  // With 1080 measured, a height of 1026 or more means the scaling did not happen, while 720 shows
  // that it did.
  if (h && *h >= 0.95 * medida) {
    _escalaConferida = true;
    applyQualitySettings();
  }
}

webrtc::RTCRtpSender* Sala::_senderDaTela() const {
  if (_ctx.config.sfuAtivo) return _sfu ? _sfu->sender(QStringLiteral("screenVideo")) : nullptr;
  for (Par* p : pares()) {
    webrtc::RTCRtpSender* s = p->senders.value(QStringLiteral("screenVideo"));
    // Without the SFU each peer has its own sender, so the first one carrying a track stands for
    // all. In only-watchers mode, peers that are not watching are passed over.
    if (s && s->track() && (p->meAssiste || !_ctx.config.telaSoQuemAssiste)) return s;
  }
  return nullptr;
}
