// The outgoing videos' parameters, re-applied whenever what they depend on changes.
#include "app/calls/qualidade_envio.h"
#include "app/calls/sala.h"
#include "app/calls/sfu.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/rtc_rtp.h"

namespace {

// Parameters are written back at once by the engine; a refusal leaves the previous ones.
QCoro::Task<> ajustar(QPointer<webrtc::RTCRtpSender> sender, qualidade::Ajuste a) {
  if (!sender || !sender->track()) co_return;
  try {
    co_await sender->setParameters(qualidade::comAjuste(sender->getParameters(), a));
  } catch (...) {
  }
}

}  // namespace

PresetTela Sala::_preset() const {
  const QString chave = _ctx.prefs ? _ctx.prefs->texto(QStringLiteral("qualidadeTela")) : QString();
  return qualidade::presetDe(chave, _ctx.config.ehPreview || _ctx.config.presetsTesteIds.contains(meuUserId()));
}

void Sala::applyQualitySettings() {
  if (_saiu) return;
  qualidade::Entrada e;
  e.preset = _preset();
  e.fluidez = _ctx.prefs && _ctx.prefs->valor(QStringLiteral("fluidezTela")).toBool();
  if (_streamDaTela && !_streamDaTela->getVideoTracks().isEmpty()) {
    const QVariant h = _streamDaTela->getVideoTracks().first()->getSettings().value(QStringLiteral("height"));
    if (h.isValid() && h.canConvert<double>() && h.toDouble() > 0) e.alturaDaTrilha = h.toDouble();
  }
  e.alturaDaCaptura = _alturaDaCaptura;
  e.escalaConferida = _escalaConferida;
  e.pares = int(_pares.size());
  e.maxBitrateDoSite = _ctx.config.maxBitrate;
  e.telaSoQuemAssiste = _ctx.config.telaSoQuemAssiste;
  if (_ctx.config.sfuAtivo) {
    // One sender per role for everyone; a role published later is adjusted when it is.
    if (!_sfu) return;
    const qualidade::AjustesDoPar a = qualidade::ajustesDoSfu(e);
    ajustar(_sfu->sender(QStringLiteral("screenVideo")), a.telaVideo);
    ajustar(_sfu->sender(QStringLiteral("cameraVideo")), a.cameraVideo);
    return;
  }
  for (Par* p : pares()) {
    const qualidade::AjustesDoPar a = qualidade::ajustesDaMalha(e, p->meAssiste);
    ajustar(p->senders.value(QStringLiteral("screenVideo")), a.telaVideo);
    if (e.telaSoQuemAssiste) ajustar(p->senders.value(QStringLiteral("screenAudio")), a.telaAudio);
    ajustar(p->senders.value(QStringLiteral("cameraVideo")), a.cameraVideo);
  }
}
