#include "plugins/webrtc/trilha_local.h"

namespace webrtc::detalhe {

void TrilhaLocal::liberarSaida(GstPad* pad) {
  if (!pad) return;
  if (_tee) gst_element_release_request_pad(_tee, pad);
  gst_object_unref(pad);
}

void TrilhaLocal::aoDesmontar(QObject* dono, std::function<void()> f) {
  esquecerConsumidor(dono);
  _consumidores.append({QPointer<QObject>(dono), std::move(f)});
}

void TrilhaLocal::esquecerConsumidor(QObject* dono) {
  _consumidores.removeIf([dono](const auto& c) { return !c.first || c.first == dono; });
}

void TrilhaLocal::avisarConsumidores() {
  const auto consumidores = std::exchange(_consumidores, {});
  for (const auto& c : consumidores)
    if (c.first) c.second();
}

}  // namespace webrtc::detalhe
