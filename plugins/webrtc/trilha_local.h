#pragma once
// Internal. A local track whose capture branch ends in a tee: senders take a tee output each and
// are told before the branch goes away (stop, device lost, failure).
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <functional>

#include <gst/gst.h>

#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/promessa.h"

namespace webrtc::detalhe {

class TrilhaLocal : public MediaStreamTrack {
  Q_OBJECT
 public:
  // A tee output for a consumer (UI thread); give it back with liberarSaida.
  virtual GstPad* novaSaida() { return _tee ? gst_element_request_pad_simple(_tee, "src_%u") : nullptr; }
  virtual void liberarSaida(GstPad* pad);
  void aoDesmontar(QObject* dono, std::function<void()> f);
  void esquecerConsumidor(QObject* dono);

 protected:
  using MediaStreamTrack::MediaStreamTrack;
  // Runs the consumers' farewells; the branch is torn down after.
  void avisarConsumidores();
  // Removes the capture branch from the pipeline.
  virtual void desmontar() = 0;

  // Opening: `_aberta` resolves on the branch's first buffer and is rejected when the branch
  // fails, or with NotReadableError and `textoDoPrazo` when `_prazo` runs out.
  void armarPrazo(const QString& textoDoPrazo);
  // A GStreamer error of the branch: a named error while opening, else the track ends.
  void falharPorMensagem(GstMessage* m);
  void falhar(const QString& nome, const QString& mensagem);

  GstElement* _tee = nullptr;
  Promessa<> _aberta;
  QTimer _prazo;

 private:
  QList<QPair<QPointer<QObject>, std::function<void()>>> _consumidores;
};

// GStreamer's failure of a source as the browser names it (NotFoundError, ...).
QString nomeDoErroDeFonte(const GError* e);

}  // namespace webrtc::detalhe
