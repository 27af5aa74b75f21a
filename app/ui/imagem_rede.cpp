/*
 * Loads the picture at an address and paints it covering the widget's box. carregar() picks one of
 * three paths by address, and each ends in an update and mudou(), or in falhar(). Loads are
 * asynchronous and share _geracao, so an answer to a superseded request is dropped. _imagem holds
 * what gets painted for all three kinds: the decoded raster, a GIF's still frame or the SVG's last
 * rendering. For GIFs, hover on the widget or on the clickable around it decides through
 * atualizarFilme() whether a movie exists.
 */
#include "app/ui/imagem_rede.h"

#include <QEvent>
#include <QMovie>
#include <QPainter>
#include <QSvgRenderer>
#include <QWindow>
#include <QtMath>

#include "app/ui/clicavel.h"
#include "app/ui/curvas.h"
#include "app/ui/foco.h"
#include "app/ui/rede_imagens.h"

namespace {
// The picture's rectangle when it covers `caixa` (cropped at the alignment's far side).
QRectF cobrir(QSizeF s, const QRectF& caixa, Qt::Alignment a) {
  // The larger of the two ratios fills both sides and lets one overflow. A 200x100 picture in a
  // 100x100 box gets k = 1 and x = -50 when centred, 0 with AlignLeft and -100 with AlignRight.
  if (s.isEmpty()) return caixa;
  const qreal k = std::max(caixa.width() / s.width(), caixa.height() / s.height());
  const QSizeF d = s * k;
  qreal x = caixa.left() + (caixa.width() - d.width()) / 2, y = caixa.top() + (caixa.height() - d.height()) / 2;
  if (a & Qt::AlignLeft) x = caixa.left();
  if (a & Qt::AlignRight) x = caixa.right() - d.width();
  if (a & Qt::AlignTop) y = caixa.top();
  if (a & Qt::AlignBottom) y = caixa.bottom() - d.height();
  return {QPointF(x, y), d};
}

// The decode width is part of the key, so one address decoded at two widths takes two cache
// entries: "url|240" beside "url|-" for no width limit.
QString chaveRaster(const QString& url, std::optional<int> d) {
  return url + QLatin1Char('|') + (d ? QString::number(*d) : QStringLiteral("-"));
}
}  // namespace

ImagemRede::ImagemRede(QString url, std::optional<qreal> largura, std::optional<qreal> altura,
                       Qt::Alignment alinhamento, QWidget* pai)
    : QWidget(pai),
      _url(std::move(url)),
      _largura(largura),
      _altura(altura),
      _alinhamento(alinhamento),
      _fade(std::make_unique<AnimacaoSobDemanda>(this, 160, &curvas::easeOut)) {
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  if (largura) setFixedWidth(qCeil(*largura));
  if (altura) setFixedHeight(qCeil(*altura));
}

ImagemRede::~ImagemRede() {
  _filme.reset();
  QObject::disconnect(_ligacaoEscopo);
}

QSize ImagemRede::sizeHint() const {
  if (_falhou) return {0, 0};
  return {qCeil(_largura.value_or(0)), qCeil(_altura.value_or(0))};
}

void ImagemRede::definirUrl(const QString& url) {
  if (url == _url) return;
  _url = url;
  // While hidden, nothing is fetched; the cleared flag makes the next showEvent load the new
  // address.
  _pedido = false;
  if (isVisible()) carregar();
}

void ImagemRede::definirRaio(qreal raio) {
  _raio = raio;
  update();
}

bool ImagemRede::temImagem() const { return !_imagem.isNull() || (_svg && _svg->isValid()); }
bool ImagemRede::tocando() const { return _filme && _filme->state() == QMovie::Running; }

void ImagemRede::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  seguirEscopo();
  if (!_pedido) carregar();
}

void ImagemRede::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ParentChange) seguirEscopo();
  QWidget::changeEvent(e);
}

void ImagemRede::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  update();
}

void ImagemRede::carregar() {
  _pedido = true;
  // The callbacks below capture this number and give up when it no longer matches, so a slow
  // answer for an earlier address can't replace a newer picture.
  const quint64 g = ++_geracao;
  _falhou = false;
  if (imagens::ehSvg(_url)) _tipo = Tipo::svg;
  else if (imagens::ehGif(_url)) _tipo = Tipo::gif;
  else _tipo = Tipo::raster;
  // The movie reads through _buffer, which points at _bytes, so it must go first, then the buffer
  // closes, and only then are the bytes cleared.
  if (_tipo != Tipo::raster) {
    _imagem = QImage();
    _svg.reset();
    _filme.reset();
    _buffer.close();
    _bytes.clear();
  }
  if (_url.isEmpty()) {
    falhar();
    return;
  }
  switch (_tipo) {
    case Tipo::raster: carregarRaster(); return;
    case Tipo::svg:
      imagens::CacheBytes::i().pegar(_url, this, [this, g](std::optional<QByteArray> b) {
        if (g != _geracao) return;
        // Bytes that svgSeguro rejects never reach the renderer. On success _imagem is still null
        // from the reset above, so the next paint renders the vectors.
        if (!b || !imagens::svgSeguro(*b)) return falhar();
        auto r = std::make_unique<QSvgRenderer>(*b);
        if (!r->isValid()) return falhar();
        _svg = std::move(r);
        update();
        Q_EMIT mudou();
      });
      return;
    case Tipo::gif: {
      const QString chave = QStringLiteral("gif|") + _url;
      // A still frame cached earlier is shown while the bytes are fetched; it also spares decoding
      // them again below.
      if (auto q = imagens::cacheImagens().pegar(chave)) _imagem = *q;
      update();
      imagens::CacheBytes::i().pegar(_url, this, [this, g, chave](std::optional<QByteArray> b) {
        if (g != _geracao) return;
        if (!b) return falhar();
        _bytes = *b;
        if (_imagem.isNull()) {
          if (auto q = imagens::decodificar(_bytes, std::nullopt)) {
            _imagem = *q;
            imagens::cacheImagens().guardar(chave, _imagem);
          } else {
            // Not a picture (or too large to decode): never handed to the animation either.
            _bytes.clear();
            return falhar();
          }
        }
        atualizarFilme();
        update();
        Q_EMIT mudou();
      });
      return;
    }
  }
}

void ImagemRede::carregarRaster() {
  const quint64 g = _geracao;
  const qreal dpr = window() && window()->windowHandle() ? window()->windowHandle()->devicePixelRatio() : devicePixelRatioF();
  std::optional<qreal> maximo;
  // Only a maximum someone has set counts as a bound; QWIDGETSIZE_MAX is Qt's value for none.
  if (maximumWidth() < QWIDGETSIZE_MAX) maximo = maximumWidth();
  _decodificada = imagens::larguraDecodificacao(_largura, maximo, dpr);
  const QString chave = chaveRaster(_url, _decodificada);
  if (auto q = imagens::cacheImagens().pegar(chave)) {
    _imagem = *q;
    // A cached picture appears at full opacity at once; only one that had to be downloaded fades
    // in.
    _fade->irPara(1, true);
    update();
    Q_EMIT mudou();
    return;
  }
  const std::optional<int> d = _decodificada;
  imagens::baixar(_url, imagens::kLimiteCorpo, this, [this, g, chave, d](std::optional<QByteArray> b) {
    if (g != _geracao) return;
    std::optional<QImage> q;
    if (b) q = imagens::decodificar(*b, d);
    if (!q) {
      _imagem = QImage();
      return falhar();
    }
    imagens::cacheImagens().guardar(chave, *q);
    _imagem = *q;
    _fade->irPara(0, true);
    _fade->irPara(1, movimentoReduzido().valor());
    update();
    Q_EMIT mudou();
  });
}

// sizeHint() becomes 0x0 after a failure, hence updateGeometry() so that layouts ask again.
void ImagemRede::falhar() {
  _falhou = true;
  updateGeometry();
  update();
  Q_EMIT mudou();
}

// Runs at each show and parent change. The old connection is cut before the new one is made, so
// only the current clickable's hover drives the movie.
void ImagemRede::seguirEscopo() {
  Clicavel* c = EscopoHover::de(parentWidget());
  if (c == _escopo) return;
  QObject::disconnect(_ligacaoEscopo);
  _escopo = c;
  if (c) _ligacaoEscopo = c->notificadorHover().ouvir(this, [this](bool) { atualizarFilme(); });
  atualizarFilme();
}

void ImagemRede::enterEvent(QEnterEvent* e) {
  _hoverProprio = true;
  atualizarFilme();
  QWidget::enterEvent(e);
}

void ImagemRede::leaveEvent(QEvent* e) {
  _hoverProprio = false;
  atualizarFilme();
  QWidget::leaveEvent(e);
}

void ImagemRede::atualizarFilme() {
  // The movie exists only while hovered. Dropping it makes paintEvent fall back to the still in
  // _imagem, and the next hover starts from the first frame.
  if (_tipo != Tipo::gif) return;
  auto* c = qobject_cast<Clicavel*>(_escopo.data());
  const bool tocar = !_bytes.isEmpty() && (_hoverProprio || (c && c->notificadorHover().valor()));
  if (tocar && !_filme) {
    // QBuffer ignores setBuffer() while open, so it is closed first.
    _buffer.close();
    _buffer.setBuffer(&_bytes);  // the cache's bytes, not a copy
    _filme = std::make_unique<QMovie>(&_buffer);
    connect(_filme.get(), &QMovie::frameChanged, this, [this] { update(); });
    _filme->start();
  } else if (!tocar && _filme) {
    _filme.reset();
    _buffer.close();
  }
  update();
}

QRectF ImagemRede::caixa() const { return QRectF(rect()); }

void ImagemRede::paintEvent(QPaintEvent*) {
  if (_falhou || width() == 0 || height() == 0) return;
  QImage img = _filme ? _filme->currentImage() : _imagem;
  const QRectF r = caixa();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (_tipo == Tipo::svg && _svg) {
    const qreal dpr = devicePixelRatioF();
    const QSize alvo = (r.size() * dpr).toSize();
    // Rendered in device pixels and kept until that size changes: a 100x50 box at ratio 2 needs a
    // 200x100 image. Repaints at the same size reuse it.
    if (_imagem.size() != alvo) {
      _imagem = QImage(alvo, QImage::Format_ARGB32_Premultiplied);
      _imagem.fill(Qt::transparent);
      QPainter q(&_imagem);
      _svg->render(&q, cobrir(_svg->defaultSize(), QRectF(QPointF(), QSizeF(alvo)), _alinhamento));
    }
    img = _imagem;
  }
  if (img.isNull()) return;
  if (_tipo == Tipo::raster && _fade->emCurso()) p.setOpacity(_fade->v());
  // The SVG rendering was already cropped to the box, so it maps straight onto it; the other kinds
  // are cropped here.
  const QRectF alvo = _tipo == Tipo::svg ? r : cobrir(img.size(), r, _alinhamento);
  if (_raio > 0) {
    // The picture becomes a brush, scaled and shifted from image pixels to the cover rectangle, so
    // the rounded edge is antialiased as a filled shape. A 200-pixel-wide image shown 100 wide
    // gets a scale of 0.5.
    QBrush b(img);
    QTransform t;
    t.translate(alvo.x(), alvo.y());
    t.scale(alvo.width() / img.width(), alvo.height() / img.height());
    b.setTransform(t);
    p.setPen(Qt::NoPen);
    p.setBrush(b);
    p.drawRoundedRect(r, _raio, _raio);
  } else {
    p.setClipRect(r);
    p.drawImage(alvo, img);
  }
}
