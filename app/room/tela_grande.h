#pragma once
// The theater's large picture: one shared screen (or the sharer's camera, when swapped) fitted in
// the box, zoomed by the wheel and panned by dragging while zoomed, with the sharer's camera as a
// movable, resizable picture-in-picture. Zoom, pan and the flags are the room engine's, so the
// full-screen view shows the same state.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/room/sala_vista.h"

namespace room {

class CantosArredondados;
class Quadrinho;
class VideoDe;

// The picture-in-picture's box in a W × H picture: the width a fraction of W within
// 120..max(120, 0.6 W), 16:9; without a remembered position in the bottom right corner (24 px and
// 16 px in), else at it (fractions of W and H), kept inside.
QRectF caixaDoPip(QSizeF tela, double fracao, std::optional<QPointF> relativa);
// Where the user last put the picture-in-picture (fractions), shared by every theater of the
// process until it ends.
std::optional<QPointF>& posicaoDoPip();
// One wheel step: up (Qt's positive angle) zooms in by 1.1, down out by 1/1.1; no vertical
// movement changes nothing.
double zoomDaRoda(double zoom, int anguloY);

class PipDoTeatro : public QWidget {
  Q_OBJECT
 public:
  explicit PipDoTeatro(QWidget* pai = nullptr);
  void definir(webrtc::MediaStream* stream, bool espelhar, bool preencher);
  // Places itself in the parent's box.
  void dispor();
  Quadrinho* quadrinho() const { return _quadrinho; }
  QRect alca() const { return QRect(width() - 18, height() - 18, 18, 18); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  enum class Arraste { nenhum, mover, redimensionar };
  Quadrinho* _quadrinho;
  Arraste _arraste = Arraste::nenhum;
  QPointF _ultimo;
};

class TelaGrande : public QWidget {
  Q_OBJECT
 public:
  explicit TelaGrande(SalaVista* sala, QWidget* pai = nullptr);
  void atualizar();
  VideoDe* video() const { return _video; }
  PipDoTeatro* pip() const { return _pip; }
  bool arrastando() const { return _arrastando; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void dispor();
  bool presente() const;
  QPointer<SalaVista> _sala;
  VideoDe* _video;
  CantosArredondados* _cantos;
  PipDoTeatro* _pip;
  bool _arrastando = false;
  QPointF _ultimo;
};

}  // namespace room
