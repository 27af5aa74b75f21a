/*
 * Derives encoder settings from one `Entrada` by two routes. `ajustesDaMalha` divides bit rate and
 * picture size by the number of peers, since in a mesh each peer gets its own copy, while
 * `ajustesDoSfu` leaves them whole because one upload serves everyone. Both use the same helpers
 * for scale, frame cap and degradation, and `comAjuste` lays one resulting `Ajuste` over a
 * sender's parameters. Nothing is kept between calls.
 */
#include "app/calls/qualidade_envio.h"

#include <algorithm>
#include <cmath>

namespace qualidade {

double escalaDoPreset(const Entrada& e) {
  // The track's own height wins over the one the encoder reported.
  const std::optional<double> h = e.alturaDaTrilha ? e.alturaDaTrilha : e.alturaDaCaptura;
  if (!h || e.preset.altura <= 0) return 1.0;
  return *h > e.preset.altura ? *h / e.preset.altura : 1.0;
}

double escalaPorDestinos(int destinos) {
  if (destinos <= 2) return 1.0;
  if (destinos <= 4) return 1.5;
  return 2.0;
}

int bitratePorDestino(int alvo, int piso, int teto, int destinos) {
  const int porDestino = int(std::lround(double(teto) / std::max(destinos, 1)));
  // The floor is applied last, so it beats both target and share: a ceiling of 4000000 over 8
  // receivers gives 500000 each, raised to 800000 for the screen.
  return std::max(piso, std::min(alvo, porDestino));
}

std::optional<double> fpsDaTela(const Entrada& e) {
  if (e.fluidez || !e.escalaConferida || !e.alturaDaCaptura || *e.alturaDaCaptura <= e.preset.altura) return std::nullopt;
  // Frames drop in proportion to the surplus height: a 1440 capture with a 720 preset at 60 fps is
  // capped at 30. A preset slower than 15 fps keeps its own rate.
  const int fps = int(std::lround(double(e.preset.altura) * e.preset.frameRate / *e.alturaDaCaptura));
  return double(std::min(std::max(fps, 15), e.preset.frameRate));
}

QString degradacaoDaTela(bool fluidez) {
  return fluidez ? QStringLiteral("maintain-framerate") : QStringLiteral("maintain-resolution");
}

AjustesDoPar ajustesDaMalha(const Entrada& e, bool parMeAssiste) {
  AjustesDoPar r;
  const double escala = escalaDoPreset(e);
  r.telaVideo.degradacao = degradacaoDaTela(e.fluidez);
  r.telaVideo.fps = fpsDaTela(e);
  if (e.telaSoQuemAssiste) {
    r.telaVideo.maxBitrate = e.preset.bitrate;
    r.telaVideo.escala = escala;
    r.telaVideo.ativo = parMeAssiste;
    r.telaAudio.ativo = parMeAssiste;
  } else {
    r.telaVideo.maxBitrate = bitratePorDestino(e.preset.bitrate, kTelaPiso, e.maxBitrateDoSite, e.pares);
    // The receivers' factor stops where the preset's picture would reach 360 lines: with 5 peers a
    // 720 preset is divided by 2, but a 480 one by 1.33.
    r.telaVideo.escala = escala * std::min(escalaPorDestinos(e.pares), e.preset.altura / 360.0);
  }
  r.cameraVideo.maxBitrate = bitratePorDestino(kCameraMaximo, kCameraPiso, kCameraMaximo, e.pares);
  r.cameraVideo.escala = escalaPorDestinos(e.pares);
  r.cameraVideo.degradacao = QStringLiteral("balanced");
  return r;
}

AjustesDoPar ajustesDoSfu(const Entrada& e) {
  AjustesDoPar r;
  r.telaVideo.maxBitrate = e.preset.bitrate;
  r.telaVideo.escala = escalaDoPreset(e);
  r.telaVideo.degradacao = degradacaoDaTela(e.fluidez);
  r.telaVideo.fps = fpsDaTela(e);
  r.cameraVideo.maxBitrate = kCameraMaximo;
  r.cameraVideo.escala = 1.0;
  r.cameraVideo.degradacao = QStringLiteral("balanced");
  return r;
}

webrtc::RTCRtpSendParameters comAjuste(webrtc::RTCRtpSendParameters p, const Ajuste& a) {
  if (p.encodings.isEmpty()) p.encodings << webrtc::RTCRtpEncodingParameters{};
  webrtc::RTCRtpEncodingParameters& c = p.encodings.first();
  if (a.ativo) c.active = *a.ativo;
  if (a.maxBitrate) c.maxBitrate = a.maxBitrate;
  if (a.escala) c.scaleResolutionDownBy = a.escala;
  c.maxFramerate = a.fps;
  if (a.degradacao) p.degradationPreference = *a.degradacao;
  return p;
}

PresetTela presetDe(const QString& chave, bool testesPermitidos) {
  const std::optional<PresetTela> p = Prefs::preset(chave);
  if (p && (!p->teste || testesPermitidos)) return *p;
  // Dereferenced without a test, so a preset named "720p" has to exist.
  return *Prefs::preset(QStringLiteral("720p"));
}

}  // namespace qualidade
