#pragma once
// Internal. A microphone track and its capture branch in the engine's pipeline:
//   source ► convert ► resample 48 kHz ► [webrtcdsp] ► F32LE interleaved 1–2 ch
//          ► audiobuffersplit 10 ms ► capture processor (hook) ► mute ► level ► tee
// The source is pulsesrc (device = PulseAudio source name, default when empty) or a fake
// device (aparelhos_falsos.h). Senders take their input from the tee.
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <atomic>
#include <functional>

#include <gst/gst.h>
#include <qcoro/qcorotask.h>

#include "plugins/webrtc/promessa.h"
#include "plugins/webrtc/trilha_local.h"

namespace webrtc::detalhe {

class Nucleo;

struct RestricoesAudio {
  QString aparelho;     // empty: the default source
  bool exato = false;   // deviceId {exact}: an unknown id is an OverconstrainedError
  bool eco = true;
  bool ruido = true;
  bool ganho = true;
  bool passaAlta = false;
  // `audio` of getUserMedia: true, or {echoCancellation, noiseSuppression, autoGainControl,
  // highpassFilter, deviceId: id | {exact: id}, optional: [{sourceId: id}]}.
  static RestricoesAudio deMapa(const QVariant& audio);
};

class TrilhaAudioLocal : public TrilhaLocal {
  Q_OBJECT
 public:
  TrilhaAudioLocal(Nucleo* nucleo, RestricoesAudio r, QString label, QObject* pai);
  ~TrilhaAudioLocal() override;

  // Builds and starts the branch. Completes after the first buffer left the processor;
  // fails with a named error (NotFoundError, NotReadableError, ...).
  QCoro::Task<> abrir();

  double audioLevel() const override;
  QVariantMap getSettings() const override;
  const RestricoesAudio& restricoes() const { return _r; }

 protected:
  void aoParar() override;
  void aoHabilitar(bool on) override;

 private:
  void desmontar() override;

  QPointer<Nucleo> _nucleo;
  RestricoesAudio _r;
  QList<GstElement*> _elementos;
  GstElement* _mudo = nullptr;
  bool _prendeSonda = false;  // its echo canceller holds the playback up
  int _canais = 0;
  double _nivel = 0.0;
  QElapsedTimer _desdeNivel;
  PontePtr _ponte;
};

// The level element's message as a 0..1 RMS amplitude (loudest channel).
double nivelDaMensagem(GstMessage* m);

}  // namespace webrtc::detalhe
