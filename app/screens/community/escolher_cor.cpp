/*
 * Draws an HSV colour picker and turns its outcome into one awaited answer. The square and the hue
 * bar keep no colour of their own: both read the picker's through `atual()`, map a press, drag or
 * arrow key to a new one with `noQuadrado` or `naBarra`, and hand it to `definir`, which repaints
 * everything. `escolherCor` connects the picker's signals before the popover opens, then suspends
 * on a shared state that is completed by "OK" or by the picker's destruction.
 */
#include "app/screens/community/escolher_cor.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <memory>

#include "app/ui/botao.h"
#include "app/ui/cores.h"
#include "app/ui/decoracao.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/modal.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"

namespace perfil {

namespace {
constexpr qreal kInterno = 12;
constexpr qreal kEspaco = 10;
constexpr qreal kAmostra = 28;
constexpr qreal kAlturaLinha = 30;
constexpr qreal kTamanhoHex = 13.6;

// The QPointer clears itself when the picker is destroyed, so nobody has to reset it. Opening
// another picker overwrites the entry.
QPointer<SeletorCor>& aberto() {
  static QPointer<SeletorCor> s;
  return s;
}

// The square: white to the pure hue across, transparent to black down.
class Quadrado : public QWidget {
 public:
  explicit Quadrado(SeletorCor* s) : QWidget(s), _s(s) {
    setFixedSize(int(kLarguraQuadrado), int(kAlturaQuadrado));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Saturação e brilho"));
    setCursor(Qt::CrossCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath caminho;
    caminho.addRoundedRect(r, 8, 8);
    QLinearGradient h(r.topLeft(), r.topRight());
    h.setColorAt(0, Qt::white);
    // Only the hue is taken from the working colour; full saturation and value keep the backdrop
    // independent of where the ring stands.
    h.setColorAt(1, CorHsv{_s->atual().matiz, 1, 1}.cor());
    p.fillPath(caminho, h);
    // Has to go over the hue layer. White-to-hue gives (1 - s) + s·hue, and black at opacity 1 - v
    // multiplies that by v, which is the HSV formula, so the pixel under the ring shows the chosen
    // colour.
    QLinearGradient v(r.topLeft(), r.bottomLeft());
    v.setColorAt(0, QColor(0, 0, 0, 0));
    v.setColorAt(1, Qt::black);
    p.fillPath(caminho, v);
    if (hasFocus()) {
      p.setPen(QPen(T::tinta(), 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centroDoAnel(_s->atual()), 6, 6);  // 14 across the outer edge of the 2 px line
  }
  void mousePressEvent(QMouseEvent* e) override { _s->definir(noQuadrado(_s->atual(), e->position())); }
  // Qt keeps sending moves to the pressed widget after the pointer leaves it; the clamps in
  // `noQuadrado` then hold the ring at the edge.
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton) _s->definir(noQuadrado(_s->atual(), e->position()));
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Arrows move the ring's centre by a fiftieth of the side (4.4 px across, 2.8 px down), which
    // is 0.02 of saturation or value. Going back through `noQuadrado` stops the ring at the edges.
    const QPointF c = centroDoAnel(_s->atual());
    QPointF d;
    switch (e->key()) {
      case Qt::Key_Left: d = {-kLarguraQuadrado / 50, 0}; break;
      case Qt::Key_Right: d = {kLarguraQuadrado / 50, 0}; break;
      case Qt::Key_Up: d = {0, -kAlturaQuadrado / 50}; break;
      case Qt::Key_Down: d = {0, kAlturaQuadrado / 50}; break;
      // Other keys go to the base class, so a parent can still handle them.
      default: QWidget::keyPressEvent(e); return;
    }
    _s->definir(noQuadrado(_s->atual(), c + d));
  }

 private:
  SeletorCor* _s;
};

class BarraMatiz : public QWidget {
 public:
  explicit BarraMatiz(SeletorCor* s) : QWidget(s), _s(s) {
    setFixedSize(int(kLarguraQuadrado), int(kAlturaMatiz));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Matiz"));
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QLinearGradient g(r.topLeft(), r.topRight());
    // Seven stops, one every 60 degrees; the last reuses hue 0, so the bar ends in the red it
    // starts with.
    for (int h = 0; h <= 360; h += 60) g.setColorAt(h / 360.0, QColor::fromHsvF(h == 360 ? 0 : h / 360.0, 1, 1));
    QPainterPath caminho;
    caminho.addRoundedRect(r, 8, 8);
    p.fillPath(caminho, g);
    // The marker is 6 px wide, so its centre stays 3 px from both ends: hue 0 is drawn at x = 3,
    // not half cut off at 0.
    const qreal x = std::clamp(_s->atual().matiz / 360 * kLarguraQuadrado, 3.0, kLarguraQuadrado - 3);
    p.setPen(QPen(hasFocus() ? T::tinta() : QColor(Qt::white), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(x - 3, 1, 6, r.height() - 2), 3, 3);
  }
  void mousePressEvent(QMouseEvent* e) override { _s->definir(naBarra(_s->atual(), e->position().x())); }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton) _s->definir(naBarra(_s->atual(), e->position().x()));
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Starts from the hue's true position, not the clamped marker. A step of 1/72 of the width is
    // 5 degrees, and it stops at the ends instead of wrapping round.
    const qreal x = _s->atual().matiz / 360 * kLarguraQuadrado;
    if (e->key() == Qt::Key_Left) _s->definir(naBarra(_s->atual(), x - kLarguraQuadrado / 72));
    else if (e->key() == Qt::Key_Right) _s->definir(naBarra(_s->atual(), x + kLarguraQuadrado / 72));
    else QWidget::keyPressEvent(e);
  }

 private:
  SeletorCor* _s;
};

qreal limitar01(qreal v) { return std::clamp<qreal>(v, 0, 1); }
}  // namespace

// Only the hue is clamped here. Saturation and value must already be in [0, 1], since `fromHsvF`
// gives an invalid colour outside that range.
QColor CorHsv::cor() const { return QColor::fromHsvF(float(std::clamp(matiz, 0.0, kMatizMaxima) / 360), float(saturacao), float(valor)); }

// Qt reports hue -1 for greys, which becomes 0 here: white gives {0, 0, 1}.
CorHsv CorHsv::de(const QColor& c) {
  float h = 0, s = 0, v = 0;
  c.toHsv().getHsvF(&h, &s, &v);
  return {h < 0 ? 0 : std::clamp<qreal>(h * 360, 0, kMatizMaxima), limitar01(s), limitar01(v)};
}

CorHsv noQuadrado(CorHsv c, QPointF ponto) {
  c.saturacao = limitar01(ponto.x() / kLarguraQuadrado);
  c.valor = 1 - limitar01(ponto.y() / kAlturaQuadrado);
  return c;
}

// x = 110 gives 180 degrees. The right edge stops at 359.9 because 360 is the same red as 0.
CorHsv naBarra(CorHsv c, qreal x) {
  c.matiz = std::clamp<qreal>(x / kLarguraQuadrado * 360, 0, kMatizMaxima);
  return c;
}

// The inverse of `noQuadrado` inside the square; the arrow keys rely on the two agreeing.
QPointF centroDoAnel(const CorHsv& c) { return {c.saturacao * kLarguraQuadrado, (1 - c.valor) * kAlturaQuadrado}; }

SeletorCor::SeletorCor(const QString& inicial, QWidget* pai) : QWidget(pai), _cor(CorHsv::de(cores::corDeHex(inicial))) {
  setAccessibleName(QStringLiteral("Escolher cor"));
  _quadrado = new Quadrado(this);
  _barra = new BarraMatiz(this);
  OpcoesBotao op = opcoesBotao(QStringLiteral("OK"), TipoBotao::linhaPrimario, kAlturaLinha);
  op.margem = 14;
  // `hex()` is read at the click, so the signal carries the colour of that moment and not the
  // initial one.
  auto* ok = new Botao(op, [this] { Q_EMIT escolhida(hex()); }, this);
  ok->setAccessibleName(QStringLiteral("OK"));
  _ok = ok;
  _quadrado->move(int(kInterno), int(kInterno));
  _barra->move(int(kInterno), int(kInterno + kAlturaQuadrado + kEspaco));
  // Placed after the widest hex text, so the button never moves while the colour changes.
  const QFontMetricsF fm(fontePx(kTamanhoHex, 600));
  qreal larguraHex = 0;
  for (const QChar c : QStringLiteral("0123456789ABCDEF")) larguraHex = std::max(larguraHex, fm.horizontalAdvance(QStringLiteral("#") + QString(6, c)));
  const qreal yLinha = kInterno + kAlturaQuadrado + kEspaco + kAlturaMatiz + kEspaco;
  ok->resize(ok->sizeHint().width(), int(kAlturaLinha));
  // The second bound keeps the button's right edge within the square's, however wide the font
  // makes the hex text.
  ok->move(int(std::min(kInterno + kAmostra + kEspaco + larguraHex + 18, kInterno + kLarguraQuadrado - ok->width())), int(yLinha));
  setTabOrder(_quadrado, _barra);
  setTabOrder(_barra, _ok);
  resize(sizeHint());
}

// The card itself is 244 by 230; the shadow's overhang is added on the right and bottom, and
// `paintEvent` takes it off again before drawing the card.
QSize SeletorCor::sizeHint() const {
  const QPointF sombra = decoracao::menu().excesso();
  return QSize(int(kInterno * 2 + kLarguraQuadrado + sombra.x()),
               int(kInterno * 2 + kAlturaQuadrado + kEspaco + kAlturaMatiz + kEspaco + kAlturaLinha + sombra.y()));
}

// Stores `c` as it comes, so callers must pass values already in range. No signal is emitted: a
// colour leaves the picker only through "OK".
void SeletorCor::definir(CorHsv c) {
  _cor = c;
  update();
  _quadrado->update();
  _barra->update();
}

QString SeletorCor::hex() const { return cores::hexDeCor(_cor.cor()); }

void SeletorCor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Decoracao d = decoracao::menu(T::card(), 12);
  decoracao::pintar(p, QRectF(rect()).adjusted(0, 0, -d.excesso().x(), -d.excesso().y()), d);
  const qreal yLinha = kInterno + kAlturaQuadrado + kEspaco + kAlturaMatiz + kEspaco;
  const QRectF amostra(kInterno, yLinha + (kAlturaLinha - kAmostra) / 2, kAmostra, kAmostra);
  p.setPen(QPen(T::regra(), 1));
  p.setBrush(_cor.cor());
  // The half-pixel inset puts the 1 px outline on whole pixels, so it stays sharp.
  p.drawRoundedRect(amostra.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  p.setPen(T::tinta());
  p.setFont(fontePx(kTamanhoHex, 600));
  p.drawText(QRectF(amostra.right() + kEspaco, yLinha, kLarguraQuadrado, kAlturaLinha), Qt::AlignLeft | Qt::AlignVCenter, hex());
}

QCoro::Task<std::optional<QString>> escolherCor(QPointer<QWidget> ancora, QString inicial) {
  if (!ancora) co_return std::nullopt;
  auto estado = std::make_shared<modal::Estado>();
  // Shared and still empty, because the "OK" handler is connected before `popover` returns the
  // layer it has to close.
  auto camada = std::make_shared<QPointer<QWidget>>();
  auto* seletor = new SeletorCor(inicial);
  // Whatever removes the popover (a press outside, the overlay going away) answers nothing now.
  QObject::connect(seletor, &QObject::destroyed, [estado] { estado->concluir(std::nullopt); });
  // The answer is recorded before the layer goes, since destroying the picker also calls
  // `concluir`, with nothing. Deletion is deferred because this runs inside a signal of the picker
  // being closed.
  QObject::connect(seletor, &SeletorCor::escolhida, [estado, camada](QString hex) {
    estado->concluir(std::optional<std::any>(std::move(hex)));
    if (QWidget* c = *camada) {
      c->hide();
      c->deleteLater();
    }
  });
  aberto() = seletor;
  const QPoint canto = ancora->mapToGlobal(QPoint(0, ancora->height() + 6));
  *camada = MenuContexto::popover(QRectF(canto, QSizeF(ancora->width(), 0)), seletor);
  modal::Espera espera{estado};
  const std::optional<std::any> r = co_await espera;
  if (!r) co_return std::nullopt;
  // The cast needs the exact type stored by the "OK" handler, a QString; another type would throw.
  co_return std::any_cast<QString>(*r);
}

SeletorCor* seletorAberto() { return aberto(); }

}  // namespace perfil
