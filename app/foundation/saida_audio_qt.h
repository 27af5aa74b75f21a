#pragma once
// The system's audio output as a tone player: the PCM of a plain WAV file fed to a QAudioSink
// on the default output device. Without a device it stays silent.
#include <QBuffer>
#include <memory>

#include "app/foundation/sons.h"

class QAudioSink;

class SaidaAudioQt : public SaidaAudio {
 public:
  SaidaAudioQt();
  ~SaidaAudioQt() override;
  void parar() override;
  void definirVolume(double volume) override;
  void tocar(const QByteArray& wav) override;

 private:
  std::unique_ptr<QAudioSink> _saida;
  QBuffer _pcm;
  double _volume = 1.0;
};
