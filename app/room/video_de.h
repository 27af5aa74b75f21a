#pragma once
// The view of one media stream (a camera or a shared screen, local or remote). It owns one
// renderer, switches it to another stream only when the stream id changes, and releases it when
// it goes away. The latest frame wins; it is scaled while painting (never copied per frame), and a
// view that is not shown asks for no paint.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "plugins/webrtc/media_stream.h"

namespace webrtc {
class FonteVideo;
}

namespace room {

// Takes the frames of one stream for one view. The view only drives it; initialisation may
// complete after the view is gone, and then the renderer is released at completion.
class Renderizador : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QCoro::Task<bool> iniciar() = 0;
  // Null clears the source.
  virtual void definirFonte(webrtc::MediaStream* stream) = 0;
  virtual void soltar() = 0;
  virtual QImage quadro() const = 0;

 Q_SIGNALS:
  void novoQuadro();
};

using FabricaRenderizador = std::function<std::shared_ptr<Renderizador>()>;

// The process's renderer: the frames of the stream's first video track (fonte_video.h), which
// arrive on the UI thread already converted; tracks added later are picked up.
class RenderizadorDeFonte : public Renderizador {
  Q_OBJECT
 public:
  QCoro::Task<bool> iniciar() override;
  void definirFonte(webrtc::MediaStream* stream) override;
  void soltar() override { definirFonte(nullptr); }
  QImage quadro() const override { return _quadro; }

 private:
  void ligarTrilha();
  QPointer<webrtc::MediaStream> _stream;
  QPointer<webrtc::FonteVideo> _fonte;
  QMetaObject::Connection _cQuadro, _cTrilhaMais, _cTrilhaMenos;
  QImage _quadro;
};

// Where a w × h frame goes in a box: fitted inside (bars) or filling it (cropped).
// Returns the target rectangle and, for fill, the source rectangle of the frame.
struct Encaixe {
  QRectF alvo;
  QRectF origem;
};
Encaixe encaixar(QSizeF quadro, QSizeF caixa, bool preencher);

// Rounded corners painted over what lies under them in the surface colour behind the box, and a
// 1 px border: four cached corner pictures and four strips, cheaper than clipping every frame.
// The side strips are pictures too: a translucent fill one pixel wide and a tile high is blended
// span by span, and the raster engine hands that many spans to its thread pool, which cost more
// than the video frame under it.
class CantosPintados {
 public:
  void definir(double raio, QColor cor, QColor borda);
  void pintar(QPainter& p, QSizeF caixa, qreal dpr);
  bool vazio() const { return _raio <= 0; }

 private:
  struct Chave {
    double k = -1, altura = -1, dpr = 0;
    QRgb cor = 0, borda = 0;
    bool operator==(const Chave&) const = default;
  };
  double _raio = 0;
  QColor _cor, _borda;
  Chave _chave;
  QImage _cantos[4];
  QImage _lado;
};

class VideoDe : public QWidget {
  Q_OBJECT
 public:
  VideoDe(webrtc::MediaStream* stream, bool espelhar, bool preencher, std::optional<QColor> fundo = std::nullopt,
          QWidget* pai = nullptr);
  ~VideoDe() override;

  // New inputs: the renderer changes source only when the stream id changed.
  void definir(webrtc::MediaStream* stream, bool espelhar, bool preencher, std::optional<QColor> fundo = std::nullopt);
  // Corners and border painted with the frame (a separate see-through widget over a video would
  // make every frame repaint what lies under it too).
  void definirMoldura(double raio, QColor cor, QColor borda);
  bool pronto() const { return _pronto; }
  QString idDaFonte() const { return _idFonte; }
  Renderizador* renderizador() const { return _r.get(); }

  // Tests and the benchmark replace the renderer factory (the process's one by default).
  static void definirFabrica(FabricaRenderizador f);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  struct Dono;
  QCoro::Task<> _iniciar(std::shared_ptr<Dono> dono);
  void _aoQuadro();

  std::shared_ptr<Dono> _dono;
  std::shared_ptr<Renderizador> _r;
  QPointer<webrtc::MediaStream> _stream;
  QString _idFonte;
  bool _espelhar;
  bool _preencher;
  std::optional<QColor> _fundo;
  bool _pronto = false;
  bool _pendente = false;  // a frame came while not shown
  CantosPintados _moldura;
};

}  // namespace room
