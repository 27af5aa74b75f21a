#pragma once
// The "audioplayer" service: makes GStreamer players; starts GStreamer when created.
#include <QObject>

#include "plugins/audioplayer/tocador_audio.h"

namespace plugins {

class TocadoresGst : public QObject, public TocadoresAudio {
  Q_OBJECT
  Q_INTERFACES(plugins::TocadoresAudio)
 public:
  explicit TocadoresGst(QObject* pai = nullptr);
  std::unique_ptr<TocadorAudio> novoTocador() override;
};

}  // namespace plugins
