#pragma once
// Interface tones through the host's audio-player service, when it is registered.
#include <memory>

#include "app/foundation/sons.h"

namespace plugins {
class TocadorAudio;
}

class SaidaAudioPlugin : public SaidaAudio {
 public:
  explicit SaidaAudioPlugin(std::unique_ptr<plugins::TocadorAudio> tocador);
  ~SaidaAudioPlugin() override;
  void parar() override;
  void definirVolume(double volume) override;
  void tocar(const QByteArray& wav) override;

  // A player of the running engine's "audioplayer" service, or the system's audio output.
  static std::unique_ptr<SaidaAudio> criar();

 private:
  std::unique_ptr<plugins::TocadorAudio> _tocador;
};
