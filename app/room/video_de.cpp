#include "app/room/video_de.h"

#include <QPainter>

#include "app/ui/paleta.h"
#include "plugins/webrtc/fonte_video.h"

namespace room {

namespace {
FabricaRenderizador& fabrica() {
  static FabricaRenderizador f = [] { return std::make_shared<RenderizadorDeFonte>(); };
  return f;
}
}  // namespace

void VideoDe::definirFabrica(FabricaRenderizador f) {
  fabrica() = f ? std::move(f) : FabricaRenderizador([] { return std::make_shared<RenderizadorDeFonte>(); });
}

QCoro::Task<bool> RenderizadorDeFonte::iniciar() { co_return true; }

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
  if (f == _fonte) return;
  disconnect(_cQuadro);
  _fonte = f;
  _quadro = f ? f->ultimoQuadro() : QImage();
  if (f)
    _cQuadro = connect(f, &webrtc::FonteVideo::quadro, this, [this](const QImage& img) {
      _quadro = img;  // shares the frame's pixels
      Q_EMIT novoQuadro();
    });
  Q_EMIT novoQuadro();
}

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
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _r = fabrica()();
  _dono = std::make_shared<Dono>();
  _dono->r = _r;
  connect(_r.get(), &Renderizador::novoQuadro, this, &VideoDe::_aoQuadro);
  _iniciar(_dono);
}

VideoDe::~VideoDe() {
  _dono->descartado = true;
  if (_dono->iniciado) {
    _r->definirFonte(nullptr);
    _r->soltar();
  }
}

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
  if (!ok) co_return;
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

void VideoDe::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), _fundo.value_or(T::noite()));
  if (!_pronto) return;
  const QImage q = _r->quadro();
  if (q.isNull()) return;
  const Encaixe e = encaixar(QSizeF(q.size()), QSizeF(size()), _preencher);
  if (e.alvo.isEmpty()) return;
  p.setClipRect(rect());
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (_espelhar) {
    p.translate(width(), 0);
    p.scale(-1, 1);
  }
  p.drawImage(e.alvo, q, e.origem);
}

}  // namespace room
