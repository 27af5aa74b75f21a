// The room engine's playback gains: each remote audio track plays at its person's voice or
// screen volume times the output volume, silent while deafened or locally muted.
#include <QJsonValue>

#include "app/calls/sala.h"

namespace {

int volumeSaida(const PrefsDaSala* prefs) {
  const QJsonValue v = prefs ? prefs->valor(QStringLiteral("volumeSaida")) : QJsonValue();
  if (v.isDouble()) return v.toInt();
  bool ok = false;
  const int n = v.toString().toInt(&ok);
  return ok ? n : volumes::kPadrao;
}

}  // namespace

QString Sala::_pessoaDoPar(const QString& peerId) const {
  return volumes::chaveDaPessoa(peerId, _contaDoPar.value(peerId));
}

int Sala::volumeDoPar(const QString& peerId, const QString& tipo) { return _volumes.volume(_pessoaDoPar(peerId), tipo); }

void Sala::definirVolumeDoPar(const QString& peerId, const QString& tipo, int volume) {
  _volumes.definirVolume(_pessoaDoPar(peerId), tipo, volume);
  if (Par* p = par(peerId)) _aplicarVolumesDoPar(p);
  _avisar();
}

bool Sala::parSilenciado(const QString& peerId) const { return _volumes.silenciado(_pessoaDoPar(peerId)); }

void Sala::definirSilencioDoPar(const QString& peerId, bool silenciado) {
  _volumes.definirSilenciado(_pessoaDoPar(peerId), silenciado);
  if (Par* p = par(peerId)) _aplicarVolumesDoPar(p);
  _avisar();
}

void Sala::_aplicarVolumesDoPar(Par* par) {
  const QString pessoa = _pessoaDoPar(par->peerId);
  const bool silencioso = _deafened || _pausadoParaTeste || _volumes.silenciado(pessoa);
  const int saida = volumeSaida(_ctx.prefs.get());
  const double voz = volumes::ganhoVoz(_volumes.volume(pessoa, QStringLiteral("voz")), saida, silencioso);
  const double tela = volumes::ganhoTela(_volumes.volume(pessoa, QStringLiteral("tela")), saida, silencioso);
  for (const QPointer<webrtc::MediaStream>& s : std::as_const(par->streams)) {
    if (!s) continue;
    // The stream itself, not its id: over the SFU the stream is assembled here under a local id.
    const bool ehTela = par->streamDaTela && s == par->streamDaTela;
    for (webrtc::MediaStreamTrack* t : s->getAudioTracks()) t->setVolume(ehTela ? tela : voz);
  }
}

void Sala::_aplicarVolumes() {
  for (Par* p : std::as_const(_pares))
    if (p) _aplicarVolumesDoPar(p);
}
