#pragma once
// What each outgoing video asks of its encoder: bit rate, down-scale, frame-rate cap and whether
// it is sent at all, from the chosen screen preset, the number of receivers, the capture's
// measured height and the site's ceiling. Pure functions; the room engine applies the result.
#include <QString>
#include <optional>

#include "app/foundation/prefs.h"
#include "plugins/webrtc/tipos.h"

namespace qualidade {

inline constexpr int kCameraMaximo = 600000;
inline constexpr int kCameraPiso = 250000;
inline constexpr int kTelaPiso = 800000;

// One sender's values; what is not given stays as the sender has it, except the frame cap:
// none given clears it, so a cap never outlives its reason.
struct Ajuste {
  std::optional<bool> ativo;
  std::optional<int> maxBitrate;
  std::optional<double> escala;
  std::optional<double> fps;
  std::optional<QString> degradacao;
  bool operator==(const Ajuste&) const = default;
};

struct Entrada {
  PresetTela preset;
  bool fluidez = false;
  // "height" of the shared video track's settings, when it gives one.
  std::optional<double> alturaDaTrilha;
  // The first height the encoder reported for this capture.
  std::optional<double> alturaDaCaptura;
  bool escalaConferida = false;
  int pares = 0;  // every peer of the room, watching or not
  int maxBitrateDoSite = 4000000;
  bool telaSoQuemAssiste = false;
};

// Per mesh peer: its three video/screen senders.
struct AjustesDoPar {
  Ajuste telaVideo, telaAudio, cameraVideo;
};

// Capture taller than the preset: its height over the preset's; else 1.
double escalaDoPreset(const Entrada& e);
// 1 for up to 2 receivers, 1.5 for up to 4, 2 above.
double escalaPorDestinos(int destinos);
// The target shared among the receivers, never below the floor.
int bitratePorDestino(int alvo, int piso, int teto, int destinos);
// The screen's frame cap once down-scaling was found not to take (never in fluid mode).
std::optional<double> fpsDaTela(const Entrada& e);
// "maintain-framerate" in fluid mode, else "maintain-resolution".
QString degradacaoDaTela(bool fluidez);

AjustesDoPar ajustesDaMalha(const Entrada& e, bool parMeAssiste);
// With the SFU: one screen and one camera sender for everyone.
AjustesDoPar ajustesDoSfu(const Entrada& e);

// `atuais` with `a` laid on its first encoding (a default one when it has none).
webrtc::RTCRtpSendParameters comAjuste(webrtc::RTCRtpSendParameters atuais, const Ajuste& a);

// The preset named by "qualidadeTela"; a test preset only when `testesPermitidos`; else "720p".
PresetTela presetDe(const QString& chave, bool testesPermitidos);

}  // namespace qualidade
