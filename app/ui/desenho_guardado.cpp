#include "app/ui/desenho_guardado.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <bit>
#include <cmath>

#include "app/ui/paleta.h"

ChaveDesenho& ChaveDesenho::operator<<(qreal v) {
  if (_n < int(_v.size())) _v[_n++] = std::bit_cast<quint64>(v == 0 ? 0.0 : v);  // -0 == 0
  else _transbordou = true;
  return *this;
}

ChaveDesenho& ChaveDesenho::operator<<(const QColor& c) {
  if (_n < int(_v.size())) _v[_n++] = c.rgba64();
  else _transbordou = true;
  return *this;
}

namespace desenhos {
namespace {

constexpr qsizetype kMaiorImagem = 256 * 1024;     // bytes; bigger boxes paint directly
constexpr qsizetype kTotal = 16 * 1024 * 1024;    // bytes of pictures kept

QCache<ChaveDesenho, QImage>& cache() {
  static QCache<ChaveDesenho, QImage> c(kTotal);
  static const bool ouvindo = [] {
    // Keys hold the colours, so stale pictures are never used; this only frees them.
    static QObject contexto;
    T::paleta().ouvir(&contexto, [](const Paleta&) { esvaziar(); });
    return true;
  }();
  (void)ouvindo;
  return c;
}

}  // namespace

void pintar(QPainter& p, const QRectF& limites, const ChaveDesenho& chave, const std::function<void(QPainter&)>& desenhar) {
  const QTransform d = p.deviceTransform();
  const qreal escala = d.m11();
  const bool copiavel = d.type() <= QTransform::TxScale && escala > 0 && escala == d.m22() &&
                        p.compositionMode() == QPainter::CompositionMode_SourceOver && !limites.isEmpty();
  const QPointF origem = d.map(limites.topLeft());
  const QPointF inteiro(std::floor(origem.x()), std::floor(origem.y()));
  const QPointF fracao = origem - inteiro;
  const int w = int(std::ceil(fracao.x() + limites.width() * escala));
  const int h = int(std::ceil(fracao.y() + limites.height() * escala));
  ChaveDesenho k = chave;
  k << escala << p.opacity() << fracao << qreal(int(p.renderHints()));
  if (!copiavel || qsizetype(w) * h * 4 > kMaiorImagem || k.transbordou()) {
    desenhar(p);
    return;
  }
  QImage* img = cache().object(k);
  if (!img) {
    img = new QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    img->fill(Qt::transparent);
    QPainter ip(img);
    ip.setRenderHints(p.renderHints());
    ip.setOpacity(p.opacity());
    ip.translate(fracao);
    ip.scale(escala, escala);
    ip.translate(-limites.topLeft());
    desenhar(ip);
    ip.end();
    const qsizetype bytes = img->sizeInBytes();
    cache().insert(k, img, bytes);
    img = cache().object(k);
    if (!img) {  // refused (bigger than the whole cache): paint directly
      desenhar(p);
      return;
    }
  }
  // Copied to the whole device pixel where it was painted: what direct painting leaves, pixel
  // for pixel (with no scale, a plain blit).
  const qreal o = p.opacity();
  p.setOpacity(1);
  p.drawImage(QRectF(d.inverted().map(inteiro), QSizeF(w, h) / escala), *img, QRectF(0, 0, w, h));
  p.setOpacity(o);
}

void esvaziar() { cache().clear(); }

int guardados() { return int(cache().count()); }

}  // namespace desenhos
