#pragma once
// Internal. What an encoding shared by the senders of one local track does whatever it encodes:
// it counts the outputs it hands out, is torn down once the last one is given back, and comes
// off the track's tee without stopping a buffer in flight.
#include <QList>
#include <QPointer>

#include <gst/gst.h>

#include "plugins/webrtc/trilha_local.h"

namespace webrtc::detalhe {

class Nucleo;

class CodificacaoPartilhada : public TrilhaLocal {
  Q_OBJECT
 public:
  GstPad* novaSaida() override;
  void liberarSaida(GstPad* pad) override;

 protected:
  CodificacaoPartilhada(const QString& tipo, const QString& rotulo, Nucleo* nucleo, TrilhaLocal* fonte);
  // Tells the senders, unlinks the feed from `fonte`'s tee and gives that output back, and
  // removes the elements from the pipeline.
  void soltarDaFonte(TrilhaLocal* fonte);

  QPointer<Nucleo> _nucleo;
  QList<GstElement*> _elementos;  // the first is the queue fed by the track's tee
  GstPad* _padFonte = nullptr;    // the track's tee output feeding that queue
  int _saidas = 0;
};

}  // namespace webrtc::detalhe
