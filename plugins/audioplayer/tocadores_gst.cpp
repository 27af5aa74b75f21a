#include "plugins/audioplayer/tocadores_gst.h"

#include <QTimer>

#include "plugins/audioplayer/gst_pronto.h"
#include "plugins/audioplayer/plugin.h"
#include "plugins/audioplayer/tocador_gst.h"

namespace plugins {

// GStreamer starts after the program's own start (a sound played before then starts it itself).
TocadoresGst::TocadoresGst(QObject* pai) : QObject(pai) { QTimer::singleShot(1500, this, [] { gst::iniciar(); }); }

std::unique_ptr<TocadorAudio> TocadoresGst::novoTocador() { return std::make_unique<TocadorGst>(); }

}  // namespace plugins

namespace plugins::audioplayer {
QObject* criar(const engine::ContextoPlugin&) { return new TocadoresGst; }
}  // namespace plugins::audioplayer
