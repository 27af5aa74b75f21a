/*
 * Creates a new, parentless ServicoWebrtc on each call and ignores the context.
 */
#include "plugins/webrtc/plugin.h"

#include "plugins/webrtc/servico_webrtc.h"

namespace plugins::webrtc {

QObject* criar(const engine::ContextoPlugin&) { return new ::webrtc::ServicoWebrtc; }

}  // namespace plugins::webrtc
