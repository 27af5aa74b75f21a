// What the room's video costs: every 10 s, the user's outgoing screen and camera and the
// screen watched in the theater are due or not; a target gets a baseline when it starts, its
// first "Custo do video" record 20 s later and then one every 5 minutes.
#include "app/calls/qualidade_envio.h"
#include "app/calls/sala.h"
#include "plugins/webrtc/rtc_peer_connection.h"
#include "plugins/webrtc/rtc_rtp.h"

namespace {
// A target is due when its stored time is not later than the round's clock, so records land on
// rounds, not on exact seconds. With a baseline at 0 ms the first record is due at 20000, and a
// round at 10000 skips it. A round at 20000 or just after takes it and sets the next for 300000 ms
// after that round.
constexpr int kRodadaMs = 10000;
constexpr qint64 kPrimeiroMs = 20000;
constexpr qint64 kIntervaloMs = 300000;

// One sender's or receiver's sample; none when the statistics fail or have no video report.
QCoro::Task<std::optional<ResumoVideo>> amostrar(QPointer<webrtc::RTCRtpSender> sender, QPointer<webrtc::RTCRtpReceiver> receptor,
                                                 std::optional<ContadoresVideo> anterior) {
  // The sender wins if both are set. With neither, or when getStats throws, the caller gets
  // nullopt and keeps the counters it had.
  webrtc::RTCStatsReport r;
  try {
    if (sender) r = co_await sender->getStats();
    else if (receptor) r = co_await receptor->getStats();
    else co_return std::nullopt;
  } catch (...) {
    co_return std::nullopt;
  }
  co_return metricas_video::resumo(r.values(), anterior);
}
}  // namespace

void Sala::_iniciarCustoDoVideo() {
  if (_timerCustoDoVideo || _saiu) return;
  _timerCustoDoVideo = _temporizador(kRodadaMs, false, [this] { _medirCustoDoVideo(); });
}

// Each round rebuilds the list of active targets, forgets the ones that ended, then samples those
// that are due. Sampling suspends, so another round can run in between. That is why the due time
// is written before each co_await and the entry is looked up again after it.
QCoro::Task<> Sala::_medirCustoDoVideo() {
  if (_saiu) co_return;
  QPointer<Sala> eu(this);
  struct Alvo {
    QString nome;
    QPointer<webrtc::RTCRtpSender> sender;
    QPointer<webrtc::RTCRtpReceiver> receptor;
  };
  QList<Alvo> alvos;
  if (_sharing) alvos << Alvo{QStringLiteral("tela-saindo"), _senderParaMetrica(QStringLiteral("screenVideo")), nullptr};
  if (_cameraOn) alvos << Alvo{QStringLiteral("camera-saindo"), _senderParaMetrica(QStringLiteral("cameraVideo")), nullptr};
  if (const std::optional<QString> s = telaQueAssisto(); s && _pares.value(*s) && _pares.value(*s)->sharing)
    alvos << Alvo{QStringLiteral("tela-entrando"), nullptr, _receptorDaTela(*s)};
  // Dropping the entry of a target that stopped gives its next start a new baseline, instead of a
  // difference taken across the gap. keys() returns a copy, so removing inside the loop does not
  // disturb the iteration.
  for (const QString& k : _contadoresDeVideo.keys()) {
    bool listado = false;
    for (const Alvo& a : alvos) listado = listado || a.nome == k;
    if (!listado) _contadoresDeVideo.remove(k);
  }
  const qint64 agora = _agoraMs();
  for (const Alvo& a : alvos) {
    if (!a.sender && !a.receptor) continue;
    if (!_contadoresDeVideo.contains(a.nome)) {
      _contadoresDeVideo.insert(a.nome, {std::nullopt, agora + kPrimeiroMs});
      const std::optional<ResumoVideo> r = co_await amostrar(a.sender, a.receptor, std::nullopt);
      if (!eu || _saiu) co_return;
      // Counters that another round stored during the await are kept; this sample only fills an
      // entry that has none.
      auto it = _contadoresDeVideo.find(a.nome);
      if (r && it != _contadoresDeVideo.end() && !it->contadores) it->contadores = r->contadores;
      continue;
    }
    const CustoDoVideo antes = _contadoresDeVideo.value(a.nome);
    if (antes.proxima > agora) continue;
    // The next time is moved before sampling, so a failed sample is not retried on the next round
    // but after the full interval.
    _contadoresDeVideo.insert(a.nome, {antes.contadores, agora + kIntervaloMs});
    const std::optional<ResumoVideo> r = co_await amostrar(a.sender, a.receptor, antes.contadores);
    if (!eu || _saiu) co_return;
    if (!r) continue;
    const auto it = _contadoresDeVideo.constFind(a.nome);
    _contadoresDeVideo.insert(a.nome, {r->contadores, it != _contadoresDeVideo.cend() ? it->proxima : agora + kIntervaloMs});
    // The new counters are already stored here, so the next record is measured from this sample
    // even when this one yields no fields.
    if (!r->campos) continue;
    QJsonObject c{{QStringLiteral("alvo"), a.nome}, {QStringLiteral("modo"), modo()}};
    if (a.nome == QLatin1String("tela-saindo")) {
      const QString chave = _ctx.prefs ? _ctx.prefs->texto(QStringLiteral("qualidadeTela")) : QString();
      const bool testes = _ctx.config.ehPreview || _ctx.config.presetsTesteIds.contains(meuUserId());
      const std::optional<PresetTela> p = Prefs::preset(chave);
      // An unknown preset, or a test preset for a user without access to tests, is recorded as
      // 720p.
      c.insert(QStringLiteral("preset"), p && (!p->teste || testes) ? chave : QStringLiteral("720p"));
      const bool fluidez = _ctx.prefs && _ctx.prefs->valor(QStringLiteral("fluidezTela")).toBool();
      c.insert(QStringLiteral("prioridade"), fluidez ? QStringLiteral("fluidez") : QStringLiteral("nitidez"));
    }
    for (auto f = r->campos->begin(); f != r->campos->end(); ++f) c.insert(f.key(), f.value());
    _registrar(QStringLiteral("info"), QStringLiteral("Custo do video"), c);
  }
}

// Without the SFU this is the first peer's sender for that role, so the record covers one
// connection and not the sum over all peers.
webrtc::RTCRtpSender* Sala::_senderParaMetrica(const QString& papel) const {
  if (_ctx.config.sfuAtivo) return _sfu ? _sfu->sender(papel) : nullptr;
  for (Par* p : pares()) {
    // When the screen goes only to those who watch, a peer who is not watching would give a sample
    // of an idle sender.
    if (papel == QLatin1String("screenVideo") && _ctx.config.telaSoQuemAssiste && !p->meAssiste) continue;
    if (webrtc::RTCRtpSender* s = p->senders.value(papel)) return s;
  }
  return nullptr;
}

webrtc::RTCRtpReceiver* Sala::_receptorDaTela(const QString& peerId) const {
  if (_ctx.config.sfuAtivo) return _sfu ? _sfu->receptor(peerId) : nullptr;
  const Par* p = _pares.value(peerId);
  if (!p || !p->streamDaTela || !p->pc) return nullptr;
  const QList<webrtc::MediaStreamTrack*> videos = p->streamDaTela->getVideoTracks();
  if (videos.isEmpty()) return nullptr;
  // The receiver is matched by track id, since the connection also holds receivers for other
  // tracks.
  for (webrtc::RTCRtpReceiver* r : p->pc->getReceivers())
    if (r->track() && r->track()->id() == videos.first()->id()) return r;
  return nullptr;
}
