#pragma once
// Internal. A local track whose capture branch ends in a tee: senders take a tee output each and
// are told before the branch goes away (stop, device lost, failure).
#include <QList>
#include <QPair>
#include <QPointer>
#include <functional>

#include <gst/gst.h>

#include "plugins/webrtc/media_stream.h"

namespace webrtc::detalhe {

class TrilhaLocal : public MediaStreamTrack {
  Q_OBJECT
 public:
  // A tee output for a consumer (UI thread); give it back with liberarSaida.
  GstPad* novaSaida() { return _tee ? gst_element_request_pad_simple(_tee, "src_%u") : nullptr; }
  void liberarSaida(GstPad* pad);
  void aoDesmontar(QObject* dono, std::function<void()> f);
  void esquecerConsumidor(QObject* dono);

 protected:
  using MediaStreamTrack::MediaStreamTrack;
  // Runs the consumers' farewells; the branch is torn down after.
  void avisarConsumidores();

  GstElement* _tee = nullptr;

 private:
  QList<QPair<QPointer<QObject>, std::function<void()>>> _consumidores;
};

}  // namespace webrtc::detalhe
