#pragma once
// Frames of a video track for the UI thread. The decoder's latest frame arrives as a QImage
// (RGB32) that shares the GStreamer buffer, so a frame is copied once (by the converter into
// that buffer) and never again; frames the UI has not taken before the next one are dropped
// (latest wins).
#include <QImage>
#include <QObject>
#include <QSize>
#include <memory>
#include <mutex>

#include "plugins/webrtc/contador_congelamentos.h"
#include "plugins/webrtc/ponte_ui.h"

typedef struct _GstSample GstSample;
typedef struct _GstElement GstElement;

namespace webrtc {

namespace detalhe {
struct CaixaQuadros;
}

class FonteVideo : public QObject {
  Q_OBJECT
 public:
  explicit FonteVideo(QObject* pai = nullptr);
  ~FonteVideo() override;

  // Zero until the first frame.
  QSize tamanho() const { return _tamanho; }
  QImage ultimoQuadro() const { return _ultimo; }
  quint64 quadrosEntregues() const { return _entregues; }

  // Internal: takes frames from a branch's box (null: from nothing); the box's posts land in
  // colherQuadro.
  void ligar(std::shared_ptr<detalhe::CaixaQuadros> caixa);
  void colherQuadro();

 Q_SIGNALS:
  void quadro(const QImage& imagem);
  void tamanhoMudou(QSize tamanho);

 private:
  std::shared_ptr<detalhe::CaixaQuadros> _caixa;
  detalhe::PontePtr _ponte;
  QSize _tamanho;
  QImage _ultimo;
  quint64 _entregues = 0;
};

namespace detalhe {

// Streaming-thread side: what the appsink hands over.
struct CaixaQuadros {
  std::mutex trava;
  GstSample* ultimo = nullptr;  // owned
  bool pendente = false;        // a pickup is posted
  PontePtr ponte;
  FonteVideo* alvo = nullptr;
  // As frames are handed over (the appsink's thread): their smoothness, and how many were
  // replaced before the UI took them.
  ContadorCongelamentos fluidez;
  quint64 substituidos = 0;
  ~CaixaQuadros();
};

// An appsink (BGRx, one buffer, never waiting for the clock) that fills `caixa`.
GstElement* fazerSinkDeQuadros(const std::shared_ptr<CaixaQuadros>& caixa);

}  // namespace detalhe

}  // namespace webrtc
