#pragma once
// Internal. The engine's one GStreamer pipeline and what every branch in it shares: the bus
// (messages marshalled to the UI thread and routed to the branch that owns their source
// element), the playback output, and helpers to build elements.
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include <gst/gst.h>

#include "plugins/webrtc/ponte_ui.h"

namespace webrtc::detalhe {

class SaidaAudio;

class Nucleo : public QObject {
  Q_OBJECT
 public:
  Nucleo(int latenciaJitterMs, QObject* pai);
  ~Nucleo() override;

  GstElement* pipeline() const { return _pipeline; }
  SaidaAudio& saida() { return *_saida; }
  int latenciaJitterMs() const { return _latenciaJitterMs; }
  // A name unique in the process, for elements found by name (echo probes).
  static QString nomeUnico(const char* base);

  // Messages whose source is `e` or one of its children go to `f` (UI thread).
  using Tratador = std::function<void(GstMessage*)>;
  void registrar(GstElement* e, Tratador f);
  void esquecer(GstElement* e);

  // Adds the elements to the pipeline, links them in order and starts them.
  bool adicionarCorrente(const QList<GstElement*>& elementos);
  // Stops and removes elements (UI thread).
  void remover(const QList<GstElement*>& elementos);
  // The same without touching the handlers: for a branch that failed before it was registered
  // (any thread). Elements never added are released.
  void descartar(const QList<GstElement*>& elementos);

  // Rebuilds the playback output after its mixer stalled (UI thread). Remote audio tracks are
  // told before, to stop feeding the old mixer, and after, to rebuild their branches on the new.
  void reiniciarSaida();

 Q_SIGNALS:
  // An error no branch claimed.
  void erro(const QString& texto);
  void saidaVaiReiniciar();
  void saidaReiniciada();

 private:
  void _aoMensagem(GstMessage* m);

  GstElement* _pipeline = nullptr;
  int _latenciaJitterMs;
  PontePtr _ponte;
  std::unique_ptr<SaidaAudio> _saida;
  QHash<GstElement*, Tratador> _tratadores;
};

// Element construction with a warning when a plug-in is missing.
GstElement* fazerElemento(const char* fabrica, const char* nome = nullptr);
GstElement* fazerCapsfilter(const QString& caps);
// Whether GStreamer has a plug-in that makes `fabrica` elements.
bool temFabrica(const char* fabrica);
// A queue of RTP packets that drops the oldest when full. Audio keeps at most `ms` of packets;
// video is bounded by count instead: a queue's time level is the gap between its first and last
// timestamps, so one packet of each of two frames a quarter second apart would already exceed
// a time bound and drop a packet of every frame at low frame rates.
GstElement* fazerFilaRtp(bool video, int ms);

}  // namespace webrtc::detalhe
