/*
 * Turns a profile's item ids into checked values and those into art widgets that are still or
 * moving. An id has to be in the list for its kind before arquivo() gives a path. ArteAnimada
 * marks a subtree as animated or not; SeguidorArte finds the nearest marker above a widget and
 * reports its value, and ArteLoja answers by swapping its still child for a movie. The three
 * builders at the end set up ArteLoja for frames, banners and nameplates.
 */
#include "app/ui/itens_loja.h"

#include <QEvent>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QtMath>

#include "app/ui/foco.h"

namespace loja {

const QStringList& temas() {
  static const QStringList t{"fliperama", "gatinho", "sakura", "code", "glitch", "brasa",
                             "gelo",      "orbita",  "tempestade", "vermil", "coroa"};
  return t;
}
const QStringList& molduras() {
  static const QStringList m = temas() + QStringList{"riso"};
  return m;
}
const QStringList& efeitos() {
  static const QStringList e = temas() + QStringList{"rgb"};
  return e;
}

// The id is checked against its kind's own list, so "riso" gives a path for "moldura" but an empty
// string for "banner". An unknown kind is measured against the themes and then refused by the
// second half of the test.
QString arquivo(const QString& tipo, const QString& id) {
  const QStringList& validos = tipo == QLatin1String("moldura") ? molduras() : temas();
  if (!validos.contains(id) || (tipo != QLatin1String("moldura") && tipo != QLatin1String("banner") && tipo != QLatin1String("plaquinha")))
    return {};
  return QStringLiteral("assets/loja/%1-%2.svg").arg(tipo, id);
}

Qt::Alignment alinhamentoPlaquinha(const QString& id) {
  if (id == QLatin1String("brasa") || id == QLatin1String("gatinho") || id == QLatin1String("gelo")) return Qt::AlignBottom | Qt::AlignRight;
  if (id == QLatin1String("sakura")) return Qt::AlignTop | Qt::AlignRight;
  return Qt::AlignVCenter | Qt::AlignRight;
}

MascaraGradiente mascaraPlaquinha() {
  MascaraGradiente m;
  // Only the alpha matters, since the mask is applied with DestinationIn; 0x59 is 89 of 255, about
  // 0.35.
  m.paradas = {{0, QColor(0, 0, 0, 0)}, {0.3, QColor(0, 0, 0, 0x59)}, {0.68, QColor(0, 0, 0, 255)}, {1, QColor(0, 0, 0, 255)}};
  return m;
}

}  // namespace loja

ItensLoja itensLoja(const std::optional<QJsonObject>& perfil) {
  ItensLoja r;
  if (!perfil) return r;
  // Each field is judged alone: a missing key, a value that isn't a string or an id outside the
  // list leaves just that field empty.
  auto ler = [&perfil](const char* chave, const QStringList& validos) -> std::optional<QString> {
    const QJsonValue v = perfil->value(QLatin1String(chave));
    if (!v.isString() || !validos.contains(v.toString())) return std::nullopt;
    return v.toString();
  };
  r.lojaMoldura = ler("loja_moldura", loja::molduras());
  r.lojaBanner = ler("loja_banner", loja::temas());
  r.lojaPlaquinha = ler("loja_plaquinha", loja::temas());
  r.lojaEfeito = ler("loja_efeito", loja::efeitos());
  return r;
}

// ---- ArteAnimada

ArteAnimada::ArteAnimada(bool animar, QWidget* filho, QWidget* pai) : QWidget(pai), _animar(animar) {
  if (filho) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(filho);
  }
}

void ArteAnimada::definirAnimar(bool a) {
  // Listeners hear real changes only; setting the same value again emits nothing.
  if (a == _animar) return;
  _animar = a;
  Q_EMIT animarMudou(a);
}

ArteAnimada* ArteAnimada::marcador(const QWidget* w) {
  // The search starts at w itself, so a caller that wants a marker strictly around a widget passes
  // its parent.
  for (; w; w = w->parentWidget())
    if (auto* m = qobject_cast<ArteAnimada*>(const_cast<QWidget*>(w))) return m;
  return nullptr;
}

bool ArteAnimada::de(const QWidget* w) {
  const ArteAnimada* m = marcador(w);
  return m && m->animar();
}

namespace {
// Follows the enclosing marker of one widget: re-resolved whenever the widget (or an ancestor)
// changes parent, which Qt reports to the widget as ParentChange/Show.
class SeguidorArte : public QObject {
 public:
  // Being a child of w ties its life to w's. resolver() runs at once, and since _ultimo is still
  // empty, f gets its first call before the constructor returns.
  SeguidorArte(QWidget* w, std::function<void(bool)> f) : QObject(w), _w(w), _f(std::move(f)) {
    w->installEventFilter(this);
    resolver();
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) resolver();
    return false;
  }

 private:
  void resolver() {
    ArteAnimada* m = ArteAnimada::marcador(_w->parentWidget());
    // The connection moves only when the marker differs, but avisar() runs either way, because the
    // value may have changed with the same marker.
    if (m != _marcador) {
      QObject::disconnect(_ligacao);
      _marcador = m;
      if (m) _ligacao = connect(m, &ArteAnimada::animarMudou, this, [this] { avisar(); });
    }
    avisar();
  }
  void avisar() {
    const bool v = ArteAnimada::de(_w->parentWidget());
    // f is called for the first value and then only when it flips, so repeated Show events cost
    // nothing more.
    if (_ultimo && *_ultimo == v) return;
    _ultimo = v;
    // f may destroy w, and this object with it; the local copy keeps the callable alive until the
    // call returns.
    auto f = _f;
    f(v);
  }
  QWidget* _w;
  std::function<void(bool)> _f;
  QPointer<ArteAnimada> _marcador;
  QMetaObject::Connection _ligacao;
  std::optional<bool> _ultimo;
};

// Still art through ArteRaster, or the animated asset while an enclosing marker animates and
// the asset loads; keeps the previous frame on screen until the next one is decoded.
class ArteLoja : public QWidget {
 public:
  ArteLoja(const QString& tipo, const QString& id, std::optional<qreal> lado, Ajuste ajuste, Qt::Alignment al,
           std::optional<MascaraGradiente> mascara, qreal raio, QWidget* pai)
      : QWidget(pai), _tipo(tipo), _id(id), _ajuste(ajuste), _al(al), _mascara(mascara), _raio(raio) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _parada = new ArteRaster(loja::arquivo(tipo, id), lado, lado, ajuste, al, mascara, this);
    _parada->definirRaio(raio);
    if (lado) setFixedSize(qCeil(*lado), qCeil(*lado));
    // Must come last: it calls animar() immediately, and that shows or hides _parada.
    seguirArteAnimada(this, [this](bool a) { animar(a); });
  }
  ArteRaster* parada() const { return _parada; }
  QMovie* filme() const { return _filme.get(); }

 protected:
  void resizeEvent(QResizeEvent*) override { _parada->setGeometry(rect()); }
  void paintEvent(QPaintEvent*) override {
    // Without a movie this widget paints nothing and the ArteRaster child supplies the picture.
    if (!_filme) return;
    QImage q = _filme->currentImage();
    if (q.isNull()) return;
    if (_mascara) {
      // DestinationIn multiplies the frame's alpha by the gradient's, so the frame needs a format
      // with an alpha channel first. inicio and fim are fractions of the frame's width, and only
      // their x is used.
      q = q.convertToFormat(QImage::Format_ARGB32_Premultiplied);
      QPainter m(&q);
      QLinearGradient g(QPointF(_mascara->inicio.x() * q.width(), 0), QPointF(_mascara->fim.x() * q.width(), 0));
      g.setStops(_mascara->paradas);
      m.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      m.fillRect(q.rect(), g);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto [fonte, destino] = aplicarAjuste(_ajuste, q.size(), size());
    QRectF alvo(QPointF((width() - destino.width()) / 2, (height() - destino.height()) / 2), destino);
    if (_al & Qt::AlignRight) alvo.moveRight(width());
    if (_al & Qt::AlignBottom) alvo.moveBottom(height());
    if (_al & Qt::AlignTop) alvo.moveTop(0);
    QPainterPath caminho;
    caminho.addRoundedRect(QRectF(rect()), _raio, _raio);
    p.setClipPath(caminho);
    // The source rectangle is taken from the middle of the frame; the target starts centred too
    // and is then moved to the edges that _al names.
    const QRectF origem(QPointF((q.width() - fonte.width()) / 2, (q.height() - fonte.height()) / 2), fonte);
    p.drawImage(alvo, q, origem);
  }

 private:
  void animar(bool a) {
    if (a && !movimentoReduzido().valor()) {
      // The movie has both a parent and a unique_ptr. That is sound because members are destroyed
      // before QWidget deletes its children, so the movie has left the child list by then.
      auto f = std::make_unique<QMovie>(QStringLiteral(":/assets/loja/anim/%1-%2.webp").arg(_tipo, _id), QByteArray(), this);
      if (f->isValid() && !loja::arquivo(_tipo, _id).isEmpty()) {
        connect(f.get(), &QMovie::frameChanged, this, [this] { update(); });
        f->start();
        _filme = std::move(f);
        _parada->hide();
        return;
      }
    }
    // Reached when animation is off, motion is reduced or the asset can't be played: the movie
    // goes and the still art returns.
    _filme.reset();
    _parada->show();
    update();
  }
  QString _tipo, _id;
  Ajuste _ajuste;
  Qt::Alignment _al;
  std::optional<MascaraGradiente> _mascara;
  qreal _raio;
  ArteRaster* _parada;
  std::unique_ptr<QMovie> _filme;
};

// Keeps a layer the size of its parent.
class Preenche : public QObject {
 public:
  // Owned by the layer, so the filter on pai disappears with it. The first geometry is set here,
  // as no Resize may follow.
  Preenche(QWidget* camada, QWidget* pai) : QObject(camada), _camada(camada) {
    pai->installEventFilter(this);
    camada->setGeometry(pai->rect());
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize) _camada->setGeometry(static_cast<QWidget*>(o)->rect());
    return false;
  }

 private:
  QWidget* _camada;
};

// Lays the child at (0.2 d, 0.2 d) and the frame over the whole 1.4 d square.
class ComMoldura : public QWidget {
 public:
  ComMoldura(QWidget* filho, QWidget* moldura, qreal tamanho, QWidget* pai) : QWidget(pai) {
    // With tamanho 100 the square is 140 and the child sits at 20,20, leaving 20 for the frame on
    // each side. raise() keeps the frame above the child.
    const qreal f = 1.4 * tamanho;
    setFixedSize(qCeil(f), qCeil(f));
    filho->setParent(this);
    filho->move(qRound((f - tamanho) / 2), qRound((f - tamanho) / 2));
    moldura->setParent(this);
    moldura->move(0, 0);
    moldura->raise();
  }
};
}  // namespace

void seguirArteAnimada(QWidget* w, std::function<void(bool)> f) { new SeguidorArte(w, std::move(f)); }

QWidget* comMolduraLoja(QWidget* filho, const QString& id, qreal tamanho, QWidget* pai) {
  // An id without a frame gives back filho itself, unwrapped, and reparents it only if pai is
  // given; callers can't count on a 1.4 times larger widget.
  if (loja::arquivo(QStringLiteral("moldura"), id).isEmpty()) {
    if (pai) filho->setParent(pai);
    return filho;
  }
  auto* arte = new ArteLoja(QStringLiteral("moldura"), id, 1.4 * tamanho, Ajuste::contain, Qt::AlignCenter, std::nullopt, 0, nullptr);
  return new ComMoldura(filho, arte, tamanho, pai);
}

QWidget* bannerLoja(const QString& id, QWidget* pai) {
  auto* a = new ArteLoja(QStringLiteral("banner"), id, std::nullopt, Ajuste::cover, Qt::AlignCenter, std::nullopt, 0, pai);
  a->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  return a;
}

QWidget* plaquinhaLoja(const QString& id, qreal raio, QWidget* pai) {
  auto* a = new ArteLoja(QStringLiteral("plaquinha"), id, std::nullopt, Ajuste::cover, loja::alinhamentoPlaquinha(id),
                         loja::mascaraPlaquinha(), raio, pai);
  // pai must not be null here, since its size is read and followed. lower() then puts the art
  // behind the children pai already has.
  new Preenche(a, pai);
  a->lower();
  return a;
}
