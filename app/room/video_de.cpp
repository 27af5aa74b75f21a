/*
 * Paints the latest frame of a media stream into a widget, fitted or cropped, with rounded corners
 * on top. `RenderizadorDeFonte` follows the stream's tracks and keeps one image; its `novoQuadro`
 * signal reaches `_aoQuadro`, which asks for a repaint, and `paintEvent` then pulls the frame and
 * places it with `encaixar`. Start-up is a coroutine that may finish after the widget is
 * destroyed, so the shared `Dono` settles which side releases the renderer. No stream is handed to
 * the renderer until start-up has succeeded.
 */
#include "app/room/video_de.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/paleta.h"
#include "plugins/webrtc/fonte_video.h"

namespace room {

namespace {
// Built on first use and returned by reference, so `definirFabrica` can replace it in place. Views
// that already exist keep the renderer they have.
FabricaRenderizador& fabrica() {
  static FabricaRenderizador f = [] { return std::make_shared<RenderizadorDeFonte>(); };
  return f;
}
}  // namespace

void VideoDe::definirFabrica(FabricaRenderizador f) {
  fabrica() = f ? std::move(f) : FabricaRenderizador([] { return std::make_shared<RenderizadorDeFonte>(); });
}

QCoro::Task<bool> RenderizadorDeFonte::iniciar() { co_return true; }

// The old connections and frame go first, so nothing from the previous stream can show. A null
// stream, or one with no video source, emits no `novoQuadro`; the caller must repaint itself, as
// `VideoDe::definir` does.
void RenderizadorDeFonte::definirFonte(webrtc::MediaStream* stream) {
  disconnect(_cTrilhaMais);
  disconnect(_cTrilhaMenos);
  disconnect(_cQuadro);
  _fonte = nullptr;
  _quadro = QImage();
  _stream = stream;
  if (!stream) return;
  _cTrilhaMais = connect(stream, &webrtc::MediaStream::addtrack, this, [this] { ligarTrilha(); });
  _cTrilhaMenos = connect(stream, &webrtc::MediaStream::removetrack, this, [this] { ligarTrilha(); });
  ligarTrilha();
}

void RenderizadorDeFonte::ligarTrilha() {
  webrtc::FonteVideo* f = nullptr;
  if (_stream)
    for (auto* t : _stream->getVideoTracks())
      if ((f = t->fonteVideo())) break;
  // Track changes that leave the same first source keep the connection and the current frame.
  if (f == _fonte) return;
  disconnect(_cQuadro);
  _fonte = f;
  // Starting from the source's last frame avoids waiting for the next one to arrive.
  _quadro = f ? f->ultimoQuadro() : QImage();
  if (f)
    _cQuadro = connect(f, &webrtc::FonteVideo::quadro, this, [this](QImage img) {
      _quadro = img;  // shares the frame's pixels
      Q_EMIT novoQuadro();
    });
  Q_EMIT novoQuadro();
}

// Example: a 1280 × 720 frame in a 400 × 400 box. Fitted, the scale is 0.3125 and the target is
// 400 × 225 at y 87.5, from the whole frame. Filling, the scale is 0.556 and the source is the
// middle 720 × 720, from x 280. Empty input gives empty rectangles, which `paintEvent` treats as
// nothing to draw.
Encaixe encaixar(QSizeF q, QSizeF caixa, bool preencher) {
  if (q.isEmpty() || caixa.isEmpty()) return {};
  const double sx = caixa.width() / q.width(), sy = caixa.height() / q.height();
  if (!preencher) {
    const double s = std::min(sx, sy);
    const QSizeF t(q.width() * s, q.height() * s);
    return {QRectF(QPointF((caixa.width() - t.width()) / 2, (caixa.height() - t.height()) / 2), t), QRectF(QPointF(), q)};
  }
  const double s = std::max(sx, sy);
  const QSizeF vista(caixa.width() / s, caixa.height() / s);  // the part of the frame shown
  return {QRectF(QPointF(), caixa), QRectF(QPointF((q.width() - vista.width()) / 2, (q.height() - vista.height()) / 2), vista)};
}

// What outlives the view: the renderer, and whether the view went away before it was ready.
struct VideoDe::Dono {
  std::shared_ptr<Renderizador> r;
  bool iniciado = false;
  bool descartado = false;
};

VideoDe::VideoDe(webrtc::MediaStream* stream, bool espelhar, bool preencher, std::optional<QColor> fundo, QWidget* pai)
    : QWidget(pai), _stream(stream), _espelhar(espelhar), _preencher(preencher), _fundo(fundo) {
  // This promises Qt that `paintEvent` covers every pixel, so the bars and the frameless case must
  // be filled there.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _r = fabrica()();
  _dono = std::make_shared<Dono>();
  _dono->r = _r;
  connect(_r.get(), &Renderizador::novoQuadro, this, &VideoDe::_aoQuadro);
  _iniciar(_dono);
}

VideoDe::~VideoDe() {
  // If start-up has ended, the renderer is released here; if not, the flag makes `_iniciar`
  // release it on completion.
  _dono->descartado = true;
  if (_dono->iniciado) {
    _r->definirFonte(nullptr);
    _r->soltar();
  }
}

// `dono` is taken by value so the renderer stays alive in the coroutine. The widget may die during
// the wait, so afterwards members are reached only through `eu`.
QCoro::Task<> VideoDe::_iniciar(std::shared_ptr<Dono> dono) {
  QPointer<VideoDe> eu(this);
  auto tarefa = dono->r->iniciar();
  const bool ok = co_await tarefa;
  dono->iniciado = true;
  if (dono->descartado || !eu) {
    dono->r->definirFonte(nullptr);
    dono->r->soltar();
    co_return;
  }
  // After a failed start `_pronto` stays false and the view goes on painting only its background.
  if (!ok) co_return;
  // The stream is read now, not at construction, so a `definir` made during start-up counts.
  eu->_idFonte = eu->_stream ? eu->_stream->id() : QString();
  eu->_r->definirFonte(eu->_stream);
  eu->_pronto = true;
  eu->update();
}

void VideoDe::definir(webrtc::MediaStream* stream, bool espelhar, bool preencher, std::optional<QColor> fundo) {
  const bool redesenhar = espelhar != _espelhar || preencher != _preencher || fundo != _fundo;
  _stream = stream;
  _espelhar = espelhar;
  _preencher = preencher;
  _fundo = fundo;
  const QString id = stream ? stream->id() : QString();
  // Before the view is ready the inputs are only stored, for `_iniciar` to use. Comparing ids
  // keeps the source when another call brings the same stream.
  if (_pronto && id != _idFonte) {
    _idFonte = id;
    _r->definirFonte(stream);
    update();
  } else if (redesenhar) {
    update();
  }
}

void VideoDe::_aoQuadro() {
  if (!isVisible()) {
    _pendente = true;
    return;
  }
  update();
}

void VideoDe::showEvent(QShowEvent*) {
  if (_pendente) {
    _pendente = false;
    update();
  }
}

void CantosPintados::definir(double raio, QColor cor, QColor borda) {
  _raio = raio;
  _cor = cor;
  _borda = borda;
}

void CantosPintados::pintar(QPainter& p, QSizeF r, qreal dpr) {
  // The radius never exceeds half the shorter side: 14 in a 100 × 20 box becomes 10.
  const double k = std::floor(std::min(_raio, std::min(r.width(), r.height()) / 2));
  if (k <= 0) return;
  const Chave chave{k, r.height(), dpr, _cor.rgba(), _borda.rgba()};
  if (chave != _chave) {
    // When only the height changed, the corner pictures still fit and just the side strip is
    // remade. Width is not in the key because no cached picture depends on it.
    const bool soAltura = _chave.k == k && _chave.dpr == dpr && _chave.cor == chave.cor && _chave.borda == chave.borda;
    _chave = chave;
    for (int i = 0; i < 4 && !soAltura; ++i) {
      QImage c(QSize(int(std::ceil(k * dpr)), int(std::ceil(k * dpr))), QImage::Format_ARGB32_Premultiplied);
      c.setDevicePixelRatio(dpr);
      c.fill(Qt::transparent);
      QPainter q(&c);
      q.setRenderHint(QPainter::Antialiasing);
      // Corner i: 0 top left, 1 top right, 2 bottom left, 3 bottom right; the circle's centre is
      // the square's inner corner.
      const QPointF centro((i % 2) ? 0 : k, (i / 2) ? 0 : k);
      QPainterPath quadrado;
      quadrado.addRect(QRectF(0, 0, k, k));
      QPainterPath circulo;
      circulo.addEllipse(centro, k, k);
      q.fillPath(quadrado.subtracted(circulo), _cor);
      if (_borda.alpha() > 0) {
        q.setPen(QPen(_borda, 1));
        q.setBrush(Qt::NoBrush);
        // Half a pixel less in radius keeps the whole 1 px line inside the box.
        q.drawEllipse(centro, k - 0.5, k - 0.5);
      }
      q.end();
      _cantos[i] = c;
    }
    _lado = QImage();
    // The strip covers only the straight part between corners: height 100, radius 14 and ratio 1.5
    // give a picture 2 × 108 device pixels.
    if (_borda.alpha() > 0 && r.height() > 2 * k) {
      _lado = QImage(QSize(int(std::ceil(dpr)), int(std::ceil((r.height() - 2 * k) * dpr))), QImage::Format_ARGB32_Premultiplied);
      _lado.setDevicePixelRatio(dpr);
      _lado.fill(_borda);
    }
  }
  p.drawImage(QPointF(0, 0), _cantos[0]);
  p.drawImage(QPointF(r.width() - k, 0), _cantos[1]);
  p.drawImage(QPointF(0, r.height() - k), _cantos[2]);
  p.drawImage(QPointF(r.width() - k, r.height() - k), _cantos[3]);
  if (_borda.alpha() > 0) {
    // Starting at `k` keeps a translucent border from being blended twice where the corner
    // pictures already hold it.
    p.fillRect(QRectF(k, 0, r.width() - 2 * k, 1), _borda);
    p.fillRect(QRectF(k, r.height() - 1, r.width() - 2 * k, 1), _borda);
    if (!_lado.isNull()) {
      p.drawImage(QPointF(0, k), _lado);
      p.drawImage(QPointF(r.width() - 1, k), _lado);
    }
  }
}

void VideoDe::definirMoldura(double raio, QColor cor, QColor borda) {
  _moldura.definir(raio, cor, borda);
  update();
}

void VideoDe::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor fundo = _fundo.value_or(T::noite());
  const QImage q = _pronto ? _r->quadro() : QImage();
  const Encaixe e = q.isNull() ? Encaixe{} : encaixar(QSizeF(q.size()), QSizeF(size()), _preencher);
  if (e.alvo.isEmpty()) {
    p.fillRect(rect(), fundo);
    _moldura.pintar(p, QSizeF(size()), devicePixelRatioF());
    return;
  }
  // Only the bars around a fitted frame get the background: each fill is one more pass over
  // the pixels, 30 times a second per view.
  const QRectF caixa(rect());
  // Gaps under half a pixel are rounding, not bars. Rounding the fill towards the picture leaves
  // no unpainted line: a target top of 87.5 fills down to 88, and the frame then covers the
  // overlap.
  if (e.alvo.top() > 0.5) p.fillRect(QRectF(0, 0, caixa.width(), std::ceil(e.alvo.top())), fundo);
  if (e.alvo.bottom() < caixa.height() - 0.5)
    p.fillRect(QRectF(0, std::floor(e.alvo.bottom()), caixa.width(), caixa.height() - std::floor(e.alvo.bottom())), fundo);
  if (e.alvo.left() > 0.5) p.fillRect(QRectF(0, 0, std::ceil(e.alvo.left()), caixa.height()), fundo);
  if (e.alvo.right() < caixa.width() - 0.5)
    p.fillRect(QRectF(std::floor(e.alvo.right()), 0, caixa.width() - std::floor(e.alvo.right()), caixa.height()), fundo);
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Together these map x to width − x. They are undone before the corners are painted, which must
  // come after the frame to cover its edges.
  if (_espelhar) {
    p.translate(width(), 0);
    p.scale(-1, 1);
  }
  p.drawImage(e.alvo, q, e.origem);
  p.restore();
  _moldura.pintar(p, QSizeF(size()), devicePixelRatioF());
}

}  // namespace room
