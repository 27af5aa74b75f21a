/*
 * Draws packaged SVGs into bitmaps sized in device pixels and shares them between views through
 * one process-wide cache. Showing or resizing a view builds a key from everything that shapes its
 * bitmap; a cache hit is used at once, and a miss joins the list of views waiting for that key.
 * The first to wait schedules a single render on the event loop, which stores the result and hands
 * it to the views still wanting it. Painting only draws the bitmap held, so it never starts a
 * render.
 */
#include "app/ui/arte_raster.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QTimer>
#include <QWindow>
#include <QtMath>
#include <cmath>
#include <list>

#include "app/ui/curvas.h"

// Cropping rules shrink the source and the others shrink or stretch the destination. For a 100×50
// drawing in a 100×100 box, contain keeps the whole source and returns a 100×50 destination, while
// cover takes a 50×50 piece of the source and fills the box. An empty size on either side yields
// two empty sizes, which also avoids dividing by zero.
std::pair<QSizeF, QSizeF> aplicarAjuste(Ajuste a, QSizeF n, QSizeF d) {
  if (n.isEmpty() || d.isEmpty()) return {QSizeF(), QSizeF()};
  const qreal rn = n.width() / n.height(), rd = d.width() / d.height();
  switch (a) {
    case Ajuste::fill: return {n, d};
    case Ajuste::contain: return {n, rd > rn ? QSizeF(n.width() * d.height() / n.height(), d.height())
                                             : QSizeF(d.width(), n.height() * d.width() / n.width())};
    case Ajuste::cover: return {rd > rn ? QSizeF(n.width(), n.width() / rd) : QSizeF(n.height() * rd, n.height()), d};
    case Ajuste::fitWidth:
      if (rd > rn) return {QSizeF(n.width(), n.width() / rd), d};
      return {n, QSizeF(d.width(), n.height() * d.width() / n.width())};
    case Ajuste::fitHeight:
      if (rd > rn) return {n, QSizeF(n.width() * d.height() / n.height(), d.height())};
      return {QSizeF(n.height() * rd, n.height()), d};
    case Ajuste::none: {
      const QSizeF s(std::min(n.width(), d.width()), std::min(n.height(), d.height()));
      return {s, s};
    }
    // Contain without enlarging: 100×50 in 400×400 would become 400×200, so the natural 100×50 is
    // used instead.
    case Ajuste::scaleDown: {
      auto c = aplicarAjuste(Ajuste::contain, n, d);
      if (c.second.width() > n.width()) c.second = n;
      return c;
    }
  }
  return {n, d};
}

QString MascaraGradiente::identidade() const {
  QString s = QStringLiteral("%1,%2,%3,%4").arg(inicio.x()).arg(inicio.y()).arg(fim.x()).arg(fim.y());
  for (const auto& [pos, cor] : paradas) s += QStringLiteral(";%1:%2").arg(pos).arg(cor.rgba64().toArgb32(), 8, 16);
  return s;
}

namespace {

constexpr int kMaxProntas = 96;

// The index holds iterators into the list, so both must change together. List iterators stay valid
// when nodes are moved or other nodes are erased.
struct Prontas {
  std::list<std::pair<QString, QImage>> ordem;  // oldest first
  QHash<QString, std::list<std::pair<QString, QImage>>::iterator> pos;
  QHash<QString, QList<QPointer<ArteRaster>>> emAndamento;
};

Prontas& prontas() {
  static Prontas p;
  return p;
}

std::optional<QImage> pegar(const QString& k) {
  Prontas& c = prontas();
  auto it = c.pos.find(k);
  if (it == c.pos.end()) return std::nullopt;
  // Moving the node to the end marks it as most recently used, and its stored iterator remains
  // valid.
  c.ordem.splice(c.ordem.end(), c.ordem, *it);
  return (*it)->second;
}

void guardar(const QString& k, const QImage& img) {
  Prontas& c = prontas();
  // An old entry for the key goes first; with two nodes for one key, evicting the older would
  // remove the index entry of the newer.
  if (auto it = c.pos.find(k); it != c.pos.end()) {
    c.ordem.erase(*it);
    c.pos.erase(it);
  }
  c.ordem.emplace_back(k, img);
  c.pos.insert(k, std::prev(c.ordem.end()));
  while (int(c.ordem.size()) > kMaxProntas) {
    c.pos.remove(c.ordem.front().first);
    c.ordem.pop_front();
  }
}

// Fills in a missing axis, so left alone becomes left and vertically centred, and equivalent
// alignments give the same cache key.
Qt::Alignment normalizar(Qt::Alignment a) {
  if (!(a & Qt::AlignHorizontal_Mask)) a |= Qt::AlignHCenter;
  if (!(a & Qt::AlignVertical_Mask)) a |= Qt::AlignVCenter;
  return a;
}

QPointF colocar(QSizeF s, QSizeF caixa, Qt::Alignment a) {
  qreal x = (caixa.width() - s.width()) / 2, y = (caixa.height() - s.height()) / 2;
  if (a & Qt::AlignLeft) x = 0;
  if (a & Qt::AlignRight) x = caixa.width() - s.width();
  if (a & Qt::AlignTop) y = 0;
  if (a & Qt::AlignBottom) y = caixa.height() - s.height();
  return {x, y};
}

std::optional<QImage> renderizar(const QString& svg, QSizeF tam, Ajuste ajuste, Qt::Alignment alinhamento,
                                 const std::optional<MascaraGradiente>& gradiente, qreal dpr) {
  QSvgRenderer r(QStringLiteral(":/") + svg);
  if (!r.isValid()) return std::nullopt;
  const QSizeF natural = r.viewBoxF().isEmpty() ? QSizeF(r.defaultSize()) : r.viewBoxF().size();
  // A side of 40 at ratio 1.5 gives 60 pixels; the limits keep the bitmap at least 1 and at most
  // 4096 pixels per side.
  const int pw = int(limitar(std::lround(tam.width() * dpr), 1, 4096));
  const int ph = int(limitar(std::lround(tam.height() * dpr), 1, 4096));
  const auto [origem, destino] = aplicarAjuste(ajuste, natural, QSizeF(pw, ph));
  if (origem.isEmpty() || destino.isEmpty()) return std::nullopt;
  // The source crop is centred whatever the alignment, which only places the destination in the
  // box.
  const QRectF fonte(QPointF((natural.width() - origem.width()) / 2, (natural.height() - origem.height()) / 2), origem);
  const QRectF alvo(colocar(destino, QSizeF(pw, ph), alinhamento), destino);
  QImage img(pw, ph, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(QRect(0, 0, pw, ph));
  p.translate(alvo.topLeft());
  // Maps the source crop onto the target, although the whole drawing is rendered. With the cover
  // example the scale is 2, the drawing becomes 200 wide, and 50 pixels are cut off on each side.
  p.scale(alvo.width() / fonte.width(), alvo.height() / fonte.height());
  p.translate(-fonte.topLeft());
  r.render(&p, QRectF(QPointF(), natural));
  p.resetTransform();
  if (gradiente) {
    QLinearGradient g(QPointF(gradiente->inicio.x() * pw, gradiente->inicio.y() * ph),
                      QPointF(gradiente->fim.x() * pw, gradiente->fim.y() * ph));
    g.setStops(gradiente->paradas);
    // Keeps the drawing's colours and multiplies its alpha by the gradient's, so only the alpha of
    // the stops matters.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.fillRect(QRect(0, 0, pw, ph), g);
  }
  p.end();
  img.setDevicePixelRatio(dpr);
  return img;
}

}  // namespace

ArteRaster::ArteRaster(QString svg, std::optional<qreal> largura, std::optional<qreal> altura, Ajuste ajuste,
                       Qt::Alignment alinhamento, std::optional<MascaraGradiente> gradiente, QWidget* pai)
    : QWidget(pai),
      _svg(std::move(svg)),
      _largura(largura),
      _altura(altura),
      _ajuste(ajuste),
      _alinhamento(normalizar(alinhamento)),
      _gradiente(std::move(gradiente)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (largura) setFixedWidth(qCeil(*largura));
  if (altura) setFixedHeight(qCeil(*altura));
}

int ArteRaster::emCache() { return int(prontas().ordem.size()); }
// Pending renders are left alone, so views waiting for them still get their bitmaps.
void ArteRaster::esvaziarCache() {
  prontas().ordem.clear();
  prontas().pos.clear();
}

QSize ArteRaster::sizeHint() const { return {qCeil(_largura.value_or(0)), qCeil(_altura.value_or(0))}; }

QSizeF ArteRaster::tamanho() const {
  return {_largura.value_or(width()), _altura.value_or(height())};
}

QString ArteRaster::chave(QSizeF s, qreal dpr) const {
  return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
      .arg(_svg)
      .arg(std::lround(s.width()))
      .arg(std::lround(s.height()))
      .arg(dpr)
      .arg(int(_ajuste))
      .arg(int(_alinhamento))
      .arg(_gradiente ? _gradiente->identidade() : QStringLiteral("-"));
}

void ArteRaster::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  buscar();
}

void ArteRaster::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (isVisible()) buscar();
}

void ArteRaster::buscar() {
  const QSizeF s = tamanho();
  if (s.width() <= 0 || s.height() <= 0) {
    _imagem = QImage();
    return;
  }
  const qreal dpr = window() && window()->windowHandle() ? window()->windowHandle()->devicePixelRatio() : devicePixelRatioF();
  const QString k = chave(s, dpr);
  if (auto img = pegar(k)) {
    _imagem = *img;
    update();
    return;
  }
  if (k == _pedida) return;  // asked already: rendering, or failed for good
  _pedida = k;
  Prontas& c = prontas();
  // Read before the append, because operator[] creates the entry and the key would then look
  // already scheduled.
  const bool novo = !c.emAndamento.contains(k);
  c.emAndamento[k].append(this);
  if (!novo) return;
  // Off this call: a list of rows asks for its art in one go and the renders follow.
  QTimer::singleShot(0, qApp, [k, svg = _svg, s, ajuste = _ajuste, al = _alinhamento, g = _gradiente, dpr] {
    const std::optional<QImage> img = renderizar(svg, s, ajuste, al, g, dpr);
    if (img) guardar(k, *img);
    const QList<QPointer<ArteRaster>> esperam = prontas().emAndamento.take(k);
    for (const QPointer<ArteRaster>& v : esperam) {
      if (!v) continue;
      // A view resized in the meantime has asked for another key and must not take this bitmap.
      if (img && v->_pedida == k) v->_imagem = *img;
      if (v->isVisible()) v->update();
    }
  });
}

void ArteRaster::definirRaio(qreal raio) {
  _raio = raio;
  update();
}

void ArteRaster::paintEvent(QPaintEvent*) {
  if (_imagem.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF r(QPointF(), tamanho());
  if (_raio <= 0) {
    p.drawImage(r, _imagem);
    return;
  }
  p.setRenderHint(QPainter::Antialiasing);
  QBrush b(_imagem);
  QTransform t;
  // Fits the texture to the box. A 60-pixel bitmap at ratio 1.5 in a box 40 wide gives 40 × 1.5 /
  // 60 = 1; other factors arise while an older bitmap is stretched to a new size.
  t.scale(r.width() * _imagem.devicePixelRatio() / _imagem.width(), r.height() * _imagem.devicePixelRatio() / _imagem.height());
  b.setTransform(t);
  p.setPen(Qt::NoPen);
  p.setBrush(b);
  p.drawRoundedRect(r, _raio, _raio);
}
