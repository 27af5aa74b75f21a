#include "app/screens/entrada/fundo_entrada.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/ui/arte_raster.h"
#include "app/ui/curvas.h"
#include "app/ui/decoracao.h"
#include "app/ui/foco.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace entrada {
qreal margemDoCartao(qreal larguraJanela) { return limitar(0.05 * larguraJanela, 28, 40); }
qreal tamanhoDoTitulo(qreal larguraJanela) { return limitar(0.065 * larguraJanela, 28.8, 36.8); }
}  // namespace entrada

namespace {
constexpr CubicBezier kCurvaEntrada(0.2, 0.7, 0.3, 1.0);
constexpr int kExcessoSombra = 8;
constexpr int kMargemY = 40;
constexpr int kMargemMinimaY = 12;
constexpr int kEspacoMarca = 28;

// Draws the card as a picture while it enters: fading in, rising and growing to its place.
class EfeitoEntrada : public QGraphicsEffect {
 public:
  explicit EfeitoEntrada(QObject* pai) : QGraphicsEffect(pai) {}
  void definir(CartaoEntrada::Quadro q) {
    _q = q;
    update();
  }

 protected:
  QRectF boundingRectFor(const QRectF& r) const override { return r.adjusted(0, 0, 0, 10); }
  void draw(QPainter* p) override {
    QPoint origem;
    const QPixmap px = sourcePixmap(Qt::LogicalCoordinates, &origem, QGraphicsEffect::NoPad);
    const QRectF r(origem, px.deviceIndependentSize());
    p->save();
    p->setOpacity(p->opacity() * _q.opacidade);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->translate(r.center() + QPointF(0, _q.deslocamentoY));
    p->scale(_q.escala, _q.escala);
    p->translate(-r.center());
    p->drawPixmap(origem, px);
    p->restore();
  }

 private:
  CartaoEntrada::Quadro _q{1, 0, 1};
};

}  // namespace

CartaoEntrada::CartaoEntrada(const QString& titulo, QWidget* pai)
    : QWidget(pai), _titulo(titulo), _entrada(new Animacao(this, kEntradaMs, &kCurvaEntrada)) {
  setObjectName(QStringLiteral("CartaoEntrada"));
  setFixedWidth(kLargura + kExcessoSombra);
  _coluna = new QVBoxLayout(this);
  _coluna->setSpacing(0);
  _rotuloTitulo = new Rotulo(titulo.toUpper(), [this] { return Tx::cartaz(entrada::tamanhoDoTitulo(_larguraJanela)); }, this);
  _rotuloTitulo->setAccessibleName(titulo);
  // Its height comes from heightForWidth at the card's width, not from a 40 px column.
  _rotuloTitulo->setMinimumSize(1, 1);
  _coluna->addWidget(_rotuloTitulo);
  _coluna->addSpacing(24);
  definirLarguraJanela(0);
  connect(_entrada, &QVariantAnimation::valueChanged, this, [this] { aplicarQuadro(); });
  connect(_entrada, &QAbstractAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
}

void CartaoEntrada::definirFilhos(const QList<QWidget*>& filhos) {
  if (!_conteudo) {
    _conteudo = new QWidget(this);
    auto* l = new QVBoxLayout(_conteudo);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    _coluna->addWidget(_conteudo);
    _conteudo->installEventFilter(this);
  }
  auto* l = static_cast<QVBoxLayout*>(_conteudo->layout());
  // The widgets belong to the caller, who reuses them across steps.
  while (QLayoutItem* item = l->takeAt(0)) {
    if (QWidget* w = item->widget(); w && !filhos.contains(w)) w->hide();
    delete item;
  }
  for (QWidget* f : filhos) {
    l->addWidget(f);
    f->show();
  }
  ajustarAltura();
}

void CartaoEntrada::definirLarguraJanela(qreal largura) {
  _larguraJanela = largura;
  const int m = qRound(entrada::margemDoCartao(largura));
  _coluna->setContentsMargins(m, m, m + kExcessoSombra, m + kExcessoSombra);
  _rotuloTitulo->updateGeometry();
  _rotuloTitulo->update();
  ajustarAltura();
}

QSize CartaoEntrada::sizeHint() const {
  const int w = kLargura + kExcessoSombra;
  return {w, _coluna->totalHeightForWidth(w)};
}

// A fixed height, so the frame's column lays the card out at what its contents need.
void CartaoEntrada::ajustarAltura(bool invalidar) {
  if (invalidar) _coluna->invalidate();
  const int h = sizeHint().height();
  if (h != height() || minimumHeight() != h) setFixedHeight(h);
}

bool CartaoEntrada::event(QEvent* e) {
  // The card's own request comes from an invalidation of its column that already happened;
  // invalidating again would post the next request, and the card would lay out forever.
  if (e->type() == QEvent::LayoutRequest) ajustarAltura(false);
  return QWidget::event(e);
}

bool CartaoEntrada::eventFilter(QObject* o, QEvent* e) {
  if (o == _conteudo && e->type() == QEvent::LayoutRequest) ajustarAltura();
  return QWidget::eventFilter(o, e);
}

CartaoEntrada::Quadro CartaoEntrada::quadro(qreal t) { return {t, (1 - t) * 9.6, 0.985 + 0.015 * t}; }

void CartaoEntrada::entrar() {
  ++_entradas;
  if (movimentoReduzido().valor()) return;
  if (!graphicsEffect()) setGraphicsEffect(new EfeitoEntrada(this));
  _entrada->reiniciar();
  aplicarQuadro();
}

bool CartaoEntrada::entrando() const { return _entrada->emCurso(); }

void CartaoEntrada::aplicarQuadro() {
  if (auto* e = dynamic_cast<EfeitoEntrada*>(graphicsEffect())) e->definir(quadro(_entrada->v()));
}

void CartaoEntrada::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  decoracao::pintarGuardada(p, QRectF(0, 0, width() - kExcessoSombra, height() - kExcessoSombra), decoracao::flutuante());
  if (_aoPintar) std::exchange(_aoPintar, nullptr)();
}

FundoEntrada::FundoEntrada(QWidget* pai) : QWidget(pai) {
  setObjectName(QStringLiteral("FundoEntrada"));
  // It fills itself: the root and the window behind it are not painted first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  _rolagem = new QScrollArea(this);
  _rolagem->setFrameShape(QFrame::NoFrame);
  _rolagem->setWidgetResizable(true);
  _rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _rolagem->viewport()->setAutoFillBackground(false);
  auto* dentro = new QWidget;
  dentro->setAutoFillBackground(false);
  _coluna = new QVBoxLayout(dentro);
  _coluna->setContentsMargins(20, kMargemY, 20, kMargemY);
  _coluna->setSpacing(0);
  _coluna->addStretch(1);

  auto* marca = new QWidget(dentro);
  auto* linha = new QHBoxLayout(marca);
  linha->setContentsMargins(0, 0, 0, 0);
  linha->setSpacing(8);
  auto* logo = new ArteRaster(QStringLiteral("assets/img/logo-transparente.svg"), 30, 30);
  logo->setFixedSize(30, 30);
  linha->addWidget(logo);
  auto* nome = new Rotulo(QStringLiteral("ONDREL"), [] {
    EstiloTexto e{fontePx(22.4, 700, 0.4), T::tinta(), 1.0};
    return e;
  }, marca);
  nome->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  linha->addWidget(nome);
  // Its shown size is its least: the name's wrapped minimum (68 px tall) pushed the sign-in card
  // past a 1280 x 800 window.
  marca->setFixedSize(marca->sizeHint());
  _coluna->addWidget(marca, 0, Qt::AlignHCenter);
  _marca = marca;
  _coluna->addSpacing(kEspacoMarca);
  _coluna->addStretch(1);
  _rolagem->setWidget(dentro);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(_rolagem);
}

void FundoEntrada::definirCartao(CartaoEntrada* cartao) {
  const int indice = _coluna->count() - 1;  // before the last stretch
  if (_cartao) {
    _coluna->removeWidget(_cartao);
    delete _cartao;
  }
  _cartao = cartao;
  cartao->installEventFilter(this);
  cartao->definirLarguraJanela(width());
  _coluna->insertWidget(indice, cartao, 0, Qt::AlignHCenter);
  cartao->show();
}

void FundoEntrada::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), T::fundo());
}

void FundoEntrada::resizeEvent(QResizeEvent*) {
  if (_cartao) _cartao->definirLarguraJanela(width());
  ajustarMargens();
}

bool FundoEntrada::eventFilter(QObject* o, QEvent* e) {
  if (o == _cartao && e->type() == QEvent::Resize) ajustarMargens();
  return QWidget::eventFilter(o, e);
}

// 40 px above and below while there is room; a short window gives them up, down to 12 px,
// before the card has to scroll (the sign-in card in a 1280 x 800 window).
void FundoEntrada::ajustarMargens() {
  const int conteudo = _marca->height() + kEspacoMarca + (_cartao ? _cartao->height() : 0);
  const int m = std::clamp((height() - conteudo) / 2, kMargemMinimaY, kMargemY);
  const QMargins atual = _coluna->contentsMargins();
  if (atual.top() != m) _coluna->setContentsMargins(atual.left(), m, atual.right(), m);
}

TelaAviso::TelaAviso(QWidget* pai) : FundoEntrada(pai) {
  setObjectName(QStringLiteral("TelaAviso"));
  auto* cartao = new CartaoEntrada(QStringLiteral("Sem conexão"));
  auto* dica = new Dica(QStringLiteral("O Ondrel não conseguiu falar com o servidor. Tentando de novo a cada 5 segundos…"));
  dica->setMinimumSize(1, 1);  // its height comes from heightForWidth, not from a 40 px column
  auto* caixa = new QWidget;
  auto* l = new QVBoxLayout(caixa);
  l->setContentsMargins(0, 6, 0, 16);
  l->addWidget(dica);
  cartao->definirFilhos({caixa});
  definirCartao(cartao);
}

QString TelaAviso::titulo() const { return cartao()->titulo(); }
QString TelaAviso::texto() const {
  return cartao()->conteudo()->findChild<Dica*>()->texto();
}
