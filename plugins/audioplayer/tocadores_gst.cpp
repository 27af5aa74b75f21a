#include "plugins/audioplayer/tocadores_gst.h"

#include "plugins/audioplayer/gst_pronto.h"
#include "plugins/audioplayer/plugin.h"
#include "plugins/audioplayer/tocador_gst.h"

namespace plugins {

TocadoresGst::TocadoresGst(QObject* pai) : QObject(pai) { gst::iniciar(); }

std::unique_ptr<TocadorAudio> TocadoresGst::novoTocador() { return std::make_unique<TocadorGst>(); }

}  // namespace plugins

namespace plugins::audioplayer {
QObject* criar(const engine::ContextoPlugin&) { return new TocadoresGst; }
}  // namespace plugins::audioplayer
