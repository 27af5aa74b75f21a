#pragma once
// Internal. A camera track and its capture branch in the engine's pipeline:
//   source ► mode caps [► jpegdec] ► convert ► scale ► rate ► I420 <width>×<height> @ <fps>,
//   square pixels ► tee
// or, for a display, ximagesrc ► convert ► rate ► I420 @ <fps> in the source's own size.
// The source is v4l2src (device = /dev/videoN, the id GstDeviceMonitor gives) or a fake camera
// (aparelhos_falsos.h); its mode, raw or MJPEG, is chosen from what it offers (modo_camera.h).
// The size is kept even (encoders need it) whatever the constraints ask. A display's size
// follows the source: ximagesrc renegotiates when its window is resized, and the track then
// tells its senders (tamanhoMudou). A disabled track sends black frames (quadros_pretos.h).
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QVariantMap>
#include <memory>

#include <gst/gst.h>
#include <qcoro/qcorotask.h>

#include "plugins/webrtc/fonte_video.h"
#include "plugins/webrtc/promessa.h"
#include "plugins/webrtc/trilha_local.h"

namespace webrtc::detalhe {

class Nucleo;
class QuadrosPretos;

struct RestricoesVideo {
  QString aparelho;  // empty: the first camera; for a display "tela:<n>" or "janela:<xid>"
  bool tela = false;  // display capture: the size is the source's, known at the first frame
  bool exato = false;
  int largura = 1280;
  int altura = 720;
  int quadros = 24;
  // `video` of getUserMedia: true, or {deviceId: id | {exact: id}, optional: [{sourceId: id}],
  // width, height, frameRate} (numbers or {exact|ideal|max: n}).
  static RestricoesVideo deMapa(const QVariant& video);
  // `video` of getDisplayMedia: {deviceId: {exact: id}, mandatory: {frameRate: fps}}.
  static RestricoesVideo deTela(const QVariant& video);
};

class TrilhaVideoLocal : public TrilhaLocal {
  Q_OBJECT
 public:
  TrilhaVideoLocal(Nucleo* nucleo, RestricoesVideo r, QString label, QObject* pai);
  ~TrilhaVideoLocal() override;

  // Builds and starts the branch; completes on the first frame. Fails with NotFoundError,
  // NotReadableError, ...
  QCoro::Task<> abrir();

  int largura() const { return _r.largura; }
  int altura() const { return _r.altura; }
  int quadros() const { return _r.quadros; }
  QVariantMap getSettings() const override;
  // The local preview; its branch (tee ► queue ► convert ► BGRx appsink) is built on the first
  // call, so nothing is converted for a track nobody shows.
  FonteVideo* fonteVideo() const override;

 Q_SIGNALS:
  // The frames' size changed (a shared window was resized); largura()/altura() already say it.
  void tamanhoMudou(QSize tamanho);

 protected:
  void aoParar() override;
  void aoHabilitar(bool on) override;

 private:
  void desmontar() override;
  void _aoTamanho(int largura, int altura);

  QPointer<Nucleo> _nucleo;
  RestricoesVideo _r;
  QList<GstElement*> _elementos;
  GstElement* _fonte = nullptr;
  std::unique_ptr<QuadrosPretos> _pretos;
  // A shared window that is closed ends the share; X11 says nothing to ximagesrc about it.
  QTimer _vigiaJanela;
  mutable FonteVideo* _previa = nullptr;  // child
  mutable QList<GstElement*> _ramoPrevia;
  mutable GstPad* _padPrevia = nullptr;
  PontePtr _ponte;
};

// The source element for a camera id (fake or v4l2); null for an unknown fake id.
GstElement* fonteDeCamera(const QString& aparelho);
// What a camera source offers, asked in READY (a v4l2src opens its device for it and answers
// with the device's modes). The source is left in READY, or in NULL when it cannot open (null
// caps then). Caller unrefs.
GstCaps* modosDaFonte(GstElement* fonte);
// The source element for a display id: "tela:<n>" (the n-th of Qt's screens) or
// "janela:<xid>" (one X11 window); null for an unknown id.
GstElement* fonteDeTela(const QString& id);

}  // namespace webrtc::detalhe
