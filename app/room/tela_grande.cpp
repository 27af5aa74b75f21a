/*
 * Draws the shared picture of the theater layout and turns wheel and drag input into zoom and pan.
 * The state lives outside the widgets: zoom, pan, swap and visibility flags in the room engine,
 * the miniature's width in `medidas`, its position in `posicaoDoPip()`. Input handlers write
 * there, and the engine's `mudou` leads back to `TelaGrande::atualizar`, which picks the streams
 * and then calls `dispor` for the geometry. The miniature follows the same pattern with its own
 * `dispor`, recomputing its box from the stored fractions.
 */
#include "app/room/tela_grande.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>

#include "app/room/ganchos_palco.h"
#include "app/room/pecas_tile.h"
#include "app/room/video_de.h"
#include "app/ui/divisoria.h"
#include "app/ui/paleta.h"

namespace room {

namespace {
const QString kSelf = QStringLiteral("self");
}  // namespace

// With W × H = 1600 × 900 and a fraction of 0.2 the box is 320 × 180, and without a position it
// lands at (1256, 704). The inner `std::max` keeps the bounds of `std::clamp` in order, which it
// requires: at W = 150, 0.6 W is only 90, so the width becomes 120.
QRectF caixaDoPip(QSizeF tela, double fracao, std::optional<QPointF> relativa) {
  const double W = tela.width(), H = tela.height();
  const double w = std::clamp(fracao * W, 120.0, std::max(120.0, 0.6 * W));
  const double h = w * 9 / 16;
  double x, y;
  if (relativa) {
    // A remembered x of 0.9 on W = 1600 gives 1440, pulled back to 1280 for a box 320 wide. When
    // the box is larger than the picture the upper bound becomes 0, so it sticks to the left or
    // top edge.
    x = std::clamp(relativa->x() * W, 0.0, std::max(0.0, W - w));
    y = std::clamp(relativa->y() * H, 0.0, std::max(0.0, H - h));
  } else {
    x = W - 24 - w;
    y = H - 16 - h;
  }
  return QRectF(x, y, w, h);
}

std::optional<QPointF>& posicaoDoPip() {
  static std::optional<QPointF> p;
  return p;
}

// Only the sign of the angle counts, so a small touchpad step zooms as much as a full wheel notch.
// No limit is applied to the result here.
double zoomDaRoda(double zoom, int anguloY) {
  if (anguloY == 0) return zoom;
  return anguloY > 0 ? zoom * 1.1 : zoom / 1.1;
}

// ---- PipDoTeatro

PipDoTeatro::PipDoTeatro(QWidget* pai) : QWidget(pai) {
  setAccessibleName(QStringLiteral("Vídeo em miniatura"));
  setCursor(Qt::OpenHandCursor);
  setMouseTracking(true);
  _quadrinho = new Quadrinho(this);
}

void PipDoTeatro::definir(webrtc::MediaStream* stream, bool espelhar, bool preencher) {
  _quadrinho->definir(stream, espelhar, preencher, 12);
}

void PipDoTeatro::dispor() {
  if (!parentWidget()) return;
  const QRectF r = caixaDoPip(parentWidget()->size(), medidas::larguraPipTeatro().valor(), posicaoDoPip());
  setGeometry(r.toRect());
  _quadrinho->setGeometry(rect());
  // `TelaGrande::dispor` raises the corner mask just before calling this, so the miniature has to
  // come back on top of it.
  raise();
}

void PipDoTeatro::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(T::tinta70(), 1.5, Qt::SolidLine, Qt::RoundCap));
  p.translate(alca().topLeft());
  p.drawLine(QPointF(15, 13), QPointF(13, 15));
  p.drawLine(QPointF(15, 9), QPointF(9, 15));
  p.drawLine(QPointF(15, 5), QPointF(5, 15));
}

void PipDoTeatro::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  _arraste = alca().contains(e->position().toPoint()) ? Arraste::redimensionar : Arraste::mover;
  // Global coordinates are used because the widget itself moves during the drag, which would shift
  // local ones under a still pointer.
  _ultimo = e->globalPosition();
  if (_arraste == Arraste::mover) setCursor(Qt::ClosedHandCursor);
}

void PipDoTeatro::mouseMoveEvent(QMouseEvent* e) {
  // Mouse tracking delivers moves without a pressed button too; those only choose the cursor.
  if (_arraste == Arraste::nenhum) {
    setCursor(alca().contains(e->position().toPoint()) ? Qt::SizeFDiagCursor : Qt::OpenHandCursor);
    return;
  }
  QWidget* pai = parentWidget();
  // The parent's size divides the movement below, so an empty parent must stop here.
  if (!pai || pai->width() <= 0 || pai->height() <= 0) return;
  const QPointF d = e->globalPosition() - _ultimo;
  _ultimo = e->globalPosition();
  const QSizeF S = pai->size();
  if (_arraste == Arraste::mover) {
    // Starts from the box as placed, not from the raw stored fractions, so the first drag also
    // works from the default corner. From x = 1256, a move of -56 px gives 1200, stored as 0.75 of
    // a 1600 px picture.
    const QRectF r = caixaDoPip(S, medidas::larguraPipTeatro().valor(), posicaoDoPip());
    const double x = std::clamp(r.x() + d.x(), 0.0, std::max(0.0, S.width() - r.width()));
    const double y = std::clamp(r.y() + d.y(), 0.0, std::max(0.0, S.height() - r.height()));
    posicaoDoPip() = QPointF(x / S.width(), y / S.height());
  } else {
    // Only horizontal movement resizes, since the height follows from 16:9: 80 px on a 1600 px
    // picture adds 0.05.
    medidas::larguraPipTeatro().somar(d.x() / S.width());
  }
  dispor();
}

void PipDoTeatro::mouseReleaseEvent(QMouseEvent*) {
  // The width is saved once, at the end of the drag, rather than on each move.
  if (_arraste == Arraste::redimensionar) medidas::larguraPipTeatro().salvar();
  _arraste = Arraste::nenhum;
  setCursor(Qt::OpenHandCursor);
}

// ---- TelaGrande

TelaGrande::TelaGrande(SalaVista* sala, QWidget* pai) : QWidget(pai), _sala(sala) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QStringLiteral("Tela compartilhada"));
  _video = new VideoDe(nullptr, false, false, T::noite(), this);
  // The video and the corner mask cover this widget, so they let the mouse through to the zoom and
  // pan handlers here.
  _video->setAttribute(Qt::WA_TransparentForMouseEvents);
  _cantos = new CantosArredondados(this);
  _cantos->setAttribute(Qt::WA_TransparentForMouseEvents);
  _cantos->definir(14, T::noite(), Qt::transparent);
  _pip = new PipDoTeatro(this);
  if (_sala) connect(_sala, &SalaVista::mudou, this, &TelaGrande::atualizar);
  connect(&medidas::larguraPipTeatro(), &ObservavelBase::mudou, this, [this] {
    if (!_pip->isHidden()) _pip->dispor();
  });
  atualizar();
}

// The handlers rely on this check before dereferencing `_sala` and `theaterId()`. A subject who is
// no longer among the room's ids counts as absent.
bool TelaGrande::presente() const {
  return _sala && _sala->theaterId() && _sala->idsNaSala().contains(*_sala->theaterId());
}

void TelaGrande::atualizar() {
  if (!presente()) {
    _video->hide();
    _cantos->hide();
    _pip->hide();
    _video->definir(nullptr, false, false, T::noite());
    _pip->definir(nullptr, false, true);
    update();
    return;
  }
  const QString id = *_sala->theaterId();
  const InfoTile t = _sala->tile(id);
  const bool camera = t.cameraOn && t.streamDaCamera;
  // A swap holds only while there is a camera picture; without one the large picture falls back to
  // the shared screen.
  const bool trocado = camera && _sala->pipTrocados().contains(id);
  const bool meu = id == kSelf;
  if (trocado)
    _video->definir(t.streamDaCamera, meu, false, T::noite());
  else
    _video->definir(t.streamDaTela, false, false, T::noite());
  _video->show();
  const bool pip = camera && !_sala->pipOculto();
  if (pip) {
    if (trocado)
      _pip->definir(t.streamDaTela, false, false);
    else
      _pip->definir(t.streamDaCamera, meu, true);
    // Shown before the final `dispor()`, which skips a hidden miniature.
    _pip->show();
  } else {
    _pip->hide();
    _pip->definir(nullptr, false, true);
  }
  setCursor(_sala->zoom() > 1 ? (_arrastando ? Qt::ClosedHandCursor : Qt::OpenHandCursor) : Qt::ArrowCursor);
  dispor();
}

void TelaGrande::dispor() {
  if (!_sala) return;
  const QSizeF S = size();
  const double z = presente() ? _sala->zoom() : 1.0;
  const QPointF pan = z > 1 ? _sala->pan() : QPointF();
  // Scaled about the centre, then moved by the pan: the engine keeps the pan within
  // ± S (z − 1) / 2, so the picture always covers the box.
  const QSizeF Z(S.width() * z, S.height() * z);
  // In a 1000 × 600 box at zoom 2 with pan (100, 0), the video is 2000 × 1200 and starts at (-400,
  // -300). At the pan limit of 500 its left edge is exactly at 0.
  const QPointF origem(S.width() / 2 + pan.x() - Z.width() / 2, S.height() / 2 + pan.y() - Z.height() / 2);
  _video->setGeometry(QRectF(origem, Z).toRect());
  // Unzoomed the video paints its own corners; zoomed its corners lie outside the box.
  if (z > 1) {
    _video->definirMoldura(0, T::noite(), Qt::transparent);
    _cantos->setGeometry(rect());
    _cantos->setVisible(_video->isVisible());
    _cantos->raise();
  } else {
    _video->definirMoldura(14, T::noite(), Qt::transparent);
    _cantos->hide();
  }
  if (!_pip->isHidden()) _pip->dispor();
}

void TelaGrande::resizeEvent(QResizeEvent*) { dispor(); }

void TelaGrande::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.fillRect(e->rect(), T::noite());
}

void TelaGrande::wheelEvent(QWheelEvent* e) {
  if (!presente()) return;
  const int dy = e->angleDelta().y();
  if (dy == 0) return;
  _sala->definirZoom(zoomDaRoda(_sala->zoom(), dy), QSizeF(size()));
  e->accept();
}

void TelaGrande::mousePressEvent(QMouseEvent* e) {
  if (!presente()) return;
  if (e->button() == Qt::RightButton) {
    const QString id = *_sala->theaterId();
    // The volume menu is for other participants; one's own picture has none.
    if (id != kSelf) palco::abrirMenuVolume(_sala, id, e->globalPosition());
    return;
  }
  if (e->button() == Qt::LeftButton && _sala->zoom() > 1) {
    _arrastando = true;
    _ultimo = e->globalPosition();
    setCursor(Qt::ClosedHandCursor);
  }
}

void TelaGrande::mouseMoveEvent(QMouseEvent* e) {
  if (!_arrastando || !_sala) return;
  const QPointF d = e->globalPosition() - _ultimo;
  _ultimo = e->globalPosition();
  // The engine receives increments, not a total, so `_ultimo` must advance on each move. `dispor`
  // later reads the pan back from it.
  _sala->moverPan(d, QSizeF(size()));
}

void TelaGrande::mouseReleaseEvent(QMouseEvent*) {
  if (!_arrastando) return;
  _arrastando = false;
  // The zoom may have changed during the drag, so the cursor is chosen from its current value.
  if (_sala) setCursor(_sala->zoom() > 1 ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

}  // namespace room
