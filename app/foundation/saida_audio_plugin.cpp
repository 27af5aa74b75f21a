/*
 * Plays tones by forwarding each call to a player of the running engine's audio service. The
 * factory chooses between this and the Qt output once, when called; with no engine or no such
 * service it takes Qt.
 */
#include "app/foundation/saida_audio_plugin.h"

#include "app/foundation/saida_audio_qt.h"
#include "engine/motor.h"
#include "plugins/audioplayer/tocador_audio.h"

SaidaAudioPlugin::SaidaAudioPlugin(std::unique_ptr<plugins::TocadorAudio> tocador) : _tocador(std::move(tocador)) {}
// Defined here because deleting the player needs its complete type, which the header only
// forward-declares.
SaidaAudioPlugin::~SaidaAudioPlugin() = default;

void SaidaAudioPlugin::parar() { _tocador->parar(); }
void SaidaAudioPlugin::definirVolume(double volume) { _tocador->definirVolume(volume); }
// The answer (playing or not) is not needed: tones are best effort.
void SaidaAudioPlugin::tocar(const QByteArray& wav) { _tocador->tocar(plugins::FonteSom::deBytes(wav)); }

std::unique_ptr<SaidaAudio> SaidaAudioPlugin::criar() {
  engine::Motor* motor = engine::Motor::atual();
  auto* servico = motor ? motor->plugins()->servico<plugins::TocadoresAudio>(QStringLiteral("audioplayer")) : nullptr;
  if (servico) return std::make_unique<SaidaAudioPlugin>(servico->novoTocador());
  return std::make_unique<SaidaAudioQt>();
}
