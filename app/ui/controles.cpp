/*
 * Draws a two-state switch, a slider, a drop-down with its pop-up list and a count pill. User
 * input ends in the callback given at construction, while the definirValor methods set a value
 * without calling it. The switch leaves its value to the owner; the slider and the drop-down store
 * the new one before they report it. Callbacks are copied to a local first, so one that destroys
 * its control does not destroy the function still running.
 */
#include "app/ui/controles.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

#include "app/ui/camadas.h"
#include "app/ui/cores.h"
#include "app/ui/curvas.h"
#include "app/ui/decoracao.h"
#include "app/ui/desenho_guardado.h"
#include "app/ui/foco.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"

// ---- Interruptor

Interruptor::Interruptor(bool valor, std::function<void(bool)> aoMudar, QWidget* pai)
    : Clicavel(pai), _valor(valor), _aoMudar(std::move(aoMudar)), _pos(new Animacao(this, 150, &curvas::easeOut)) {
  setFixedSize(40, 22);
  _pos->irPara(valor ? 1 : 0, true);
  // The value does not change here: the owner answers the callback with definirValor(), which
  // moves the knob. An owner that refuses the change does nothing.
  definirOnTap([this] {
    if (_aoMudar) {
      auto f = _aoMudar;
      f(!_valor);
    }
  });
}

void Interruptor::definirValor(bool v) {
  if (v == _valor) return;
  _valor = v;
  _pos->irPara(v ? 1 : 0);
}

void Interruptor::pintar(QPainter& p, const EstadoClique&) {
  const qreal t = _pos->v();
  p.setPen(Qt::NoPen);
  p.setBrush(cores::misturar(T::secundarioHover(), T::acento(), t));
  p.drawRoundedRect(QRectF(0, 0, 40, 22), 11, 11);
  p.setBrush(cores::misturar(T::tinta(), T::noite(), t));
  // The 16 px knob keeps 3 px from either end, so it travels 18 px: x is 3 at t = 0, 12 at 0.5 and
  // 21 at 1.
  const qreal x = 3 + t * (40 - 6 - 16);
  p.drawEllipse(QRectF(x, 3, 16, 16));
}

// ---- Deslizante

namespace {
constexpr qreal kRaioPolegar = 7;
}

Deslizante::Deslizante(double valor, double min, double max, std::function<void(double)> aoMudar,
                       std::optional<int> divisoes, QWidget* pai)
    : QWidget(pai), _valor(valor), _min(min), _max(max), _aoMudar(std::move(aoMudar)), _divisoes(divisoes) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(22);
  setCursor(Qt::PointingHandCursor);
}

// Stores the value as given, even outside the range; fracao() clamps it for drawing.
void Deslizante::definirValor(double v) {
  _valor = v;
  update();
}

double Deslizante::fracao() const {
  // An empty range would divide by zero and a reversed one would flip the scale; the thumb then
  // rests at the left.
  if (!(_max > _min)) return 0;
  return limitar((_valor - _min) / (_max - _min), 0, 1);
}

QPointF Deslizante::centroDoPolegar() const {
  return {kRaioPolegar + fracao() * (width() - 2 * kRaioPolegar), height() / 2.0};
}

// Inverse of centroDoPolegar(): turns a widget x into a value. With width 200, range 0 to 10 and 4
// divisions, x = 60 gives 53 / 186 = 0.285, which rounds to step 1 of 4, so 2.5.
void Deslizante::arrastarPara(qreal x) {
  const qreal util = std::max<qreal>(1, width() - 2 * kRaioPolegar);
  double f = limitar((x - kRaioPolegar) / util, 0, 1);
  if (_divisoes && *_divisoes > 0) f = std::round(f * *_divisoes) / *_divisoes;
  const double novo = _min + f * (_max - _min);
  // Moves within one step give the same number, so a stepped drag does not repeat its report.
  if (novo == _valor) return;
  _valor = novo;
  update();
  if (_aoMudar) {
    auto cb = _aoMudar;
    cb(novo);
  }
}

void Deslizante::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  _arrastando = true;
  arrastarPara(e->position().x());
}

void Deslizante::mouseMoveEvent(QMouseEvent* e) {
  // Qt also sends moves while another button is held; the flag ties dragging to a press begun with
  // the left one.
  if (_arrastando) arrastarPara(e->position().x());
}

void Deslizante::mouseReleaseEvent(QMouseEvent*) { _arrastando = false; }

void Deslizante::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QPointF c = centroDoPolegar();
  const QRectF trilho(kRaioPolegar, height() / 2.0 - 2, width() - 2 * kRaioPolegar, 4);
  p.setBrush(T::secundarioHover());
  p.drawRoundedRect(trilho, 2, 2);
  p.setBrush(T::acento());
  p.drawRoundedRect(QRectF(trilho.left(), trilho.top(), c.x() - trilho.left(), 4), 2, 2);
  p.drawEllipse(c, kRaioPolegar, kRaioPolegar);
}

// ---- Seletor

namespace {
// One row of the open list.
class ItemLista : public Clicavel {
 public:
  ItemLista(const QString& rotulo, bool marcado, qreal tamanhoFonte, QWidget* pai)
      : Clicavel(pai), _rotulo(rotulo), _marcado(marcado), _fonte(tamanhoFonte) {
    // Painted text only: a screen reader names the entry by this.
    setAccessibleName(rotulo);
    setFixedHeight(qCeil(tamanhoFonte * 1.3 + 16));
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    if (e.hover || e.foco || _marcado) {
      p.setPen(Qt::NoPen);
      p.setBrush(_marcado && !e.hover ? T::secundario() : T::sidebarHover());
      p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 8, 8);
    }
    const QFont f = fontePx(_fonte);
    p.setFont(f);
    p.setPen(T::tinta());
    const QRectF r = QRectF(rect()).adjusted(12, 0, -12, 0);
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(f).elidedText(_rotulo, Qt::ElideRight, r.width()));
  }

 private:
  QString _rotulo;
  bool _marcado;
  qreal _fonte;
};

// Fills the overlay; a press outside the card closes it.
class CamadaLista : public QWidget {
 public:
  CamadaLista(QWidget* overlay, std::function<void()> aoFechar) : QWidget(overlay), _aoFechar(std::move(aoFechar)) {
    setGeometry(overlay->rect());
  }
  QWidget* cartao = nullptr;

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto f = _aoFechar;
    f();
  }
  // The layer paints the card's box because the shadow falls outside the card's own rectangle,
  // where the card could not paint.
  void paintEvent(QPaintEvent*) override {
    if (!cartao) return;
    QPainter p(this);
    decoracao::pintar(p, QRectF(cartao->geometry()), decoracao::menu(T::card(), 10));
  }

 private:
  std::function<void()> _aoFechar;
};
}  // namespace

SeletorBase::SeletorBase(QVariant valor, Itens itens, std::function<void(const QVariant&)> aoMudar, qreal altura,
                         qreal tamanhoFonte, bool habilitado, QWidget* pai)
    : Clicavel(pai),
      _valor(std::move(valor)),
      _itens(std::move(itens)),
      _aoMudar(std::move(aoMudar)),
      _altura(altura),
      _tamanhoFonte(tamanhoFonte),
      _chevron(new IconePintor(this, QStringLiteral("chevron"), 13, 2, true)) {
  setFixedHeight(qCeil(altura));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  definirHabilitado(habilitado);
  definirOnTap([this] { abrir(); });
}

void SeletorBase::definirValor(const QVariant& v) {
  _valor = v;
  update();
}

// Compares the stored values, not the labels; among duplicates the first entry wins.
int SeletorBase::selecionado() const {
  for (int i = 0; i < _itens.size(); ++i)
    if (_itens[i].first == _valor) return i;
  return -1;
}

QSize SeletorBase::sizeHint() const {
  const QFontMetricsF fm(fontePx(_tamanhoFonte));
  qreal w = 0;
  for (const auto& it : _itens) w = std::max(w, fm.horizontalAdvance(it.second));
  // Widest label plus 40.2 px for padding, gap and chevron. pintar() takes 38.2 px off the width,
  // so at this size the widest label has 2 px to spare.
  return {qCeil(w + 11.2 + 8 + 13 + 8), qCeil(_altura)};
}

void SeletorBase::pintar(QPainter& p, const EstadoClique&) {
  if (!habilitado()) p.setOpacity(0.55);
  const QRectF caixa = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QColor borda = T::tinta15(), fundo = T::noite();
  ChaveDesenho k(0x73656c65);
  // The key must hold whatever the lambda draws with, or a stale picture would be reused.
  // desenhos::pintar adds scale, opacity and sub-pixel position itself, so a disabled box gets its
  // own picture.
  k << caixa.size() << borda << fundo;
  desenhos::pintar(p, QRectF(rect()).adjusted(-1, -1, 1, 1), k, [&caixa, &borda, &fundo](QPainter& q) {
    q.setPen(QPen(borda, 1));
    q.setBrush(fundo);
    q.drawRoundedRect(caixa, 12, 12);
  });
  const int i = selecionado();
  const QRectF texto = QRectF(rect()).adjusted(11.2, 0, -8 - 13 - 6, 0);
  if (i >= 0) {
    _texto.preparar(_itens[i].second, fontePx(_tamanhoFonte), texto.width());
    p.setPen(T::tinta());
    _texto.pintar(p, texto);
  }
  _chevron->pintar(p, QPointF(width() - 8 - 13, (height() - 13) / 2.0), tokens::cinzaIcone);
}

void SeletorBase::abrir() {
  QWidget* overlay = camadas::overlayRaiz();
  if (!habilitado() || !overlay || _lista) return;
  // The layer is a child of the overlay and can outlive this selector, so its callbacks check a
  // guarded pointer. The rows capture an index, which stays valid because _itens does not change
  // after construction.
  QPointer<SeletorBase> eu(this);
  auto* camada = new CamadaLista(overlay, [eu] {
    if (eu) eu->fechar();
  });
  auto* cartao = new QWidget(camada);
  auto* l = new QVBoxLayout(cartao);
  l->setContentsMargins(0, 4, 0, 4);
  l->setSpacing(0);
  const int sel = selecionado();
  for (int i = 0; i < _itens.size(); ++i) {
    auto* item = new ItemLista(_itens[i].second, i == sel, _tamanhoFonte, cartao);
    item->definirOnTap([eu, i] {
      if (eu) eu->escolher(i);
    });
    l->addWidget(item);
  }
  camada->cartao = cartao;
  // The overlay is not this widget's parent, so the corner goes through global coordinates, 4 px
  // below the selector.
  const QPoint canto = overlay->mapFromGlobal(mapToGlobal(QPoint(0, height() + 4)));
  cartao->setGeometry(QRect(canto, QSize(width(), cartao->sizeHint().height())));
  _lista = camada;
  definirAberto(true);
  camadas::mostrar(camada);
}

// Can run inside a mouse handler of the list itself, so deletion waits for the event loop. Hiding
// takes the list off the screen at once, and clearing _lista lets abrir() work again straight
// away.
void SeletorBase::fechar() {
  if (_lista) {
    _lista->hide();
    _lista->deleteLater();
  }
  _lista = nullptr;
  definirAberto(false);
}

// Closes the list before the enabled check, so a list still open on a disabled selector goes away
// without changing the value. Choosing the current entry again is reported too. The callback comes
// last because it may destroy this object.
void SeletorBase::escolher(int indice) {
  if (indice < 0 || indice >= _itens.size()) return;
  const QVariant v = _itens[indice].first;
  fechar();
  if (!habilitado()) return;
  _valor = v;
  update();
  if (_aoMudar) {
    auto f = _aoMudar;
    f(v);
  }
}

// ---- BolinhaContagem

namespace {
constexpr qreal kAnelBolinha = 3;
}

BolinhaContagem::BolinhaContagem(int contagem, bool mencao, std::optional<QColor> anel, QWidget* pai)
    : QWidget(pai), _contagem(contagem), _mencao(mencao), _anel(anel) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BolinhaContagem::definirContagem(int c) {
  _contagem = c;
  // The size policy is fixed to the hint, and the hint depends on the digits, so the layout must
  // be told.
  updateGeometry();
  update();
}

QString BolinhaContagem::texto() const { return _contagem < 100 ? QString::number(_contagem) : QStringLiteral("99+"); }

// At least 18 px wide, so short text gives a circle. Text 20 px wide gives 30, or 36 with the 3 px
// ring on both sides.
QSize BolinhaContagem::sizeHint() const {
  const QFontMetricsF fm(fontePx(10.9, 700));
  const qreal anel = _anel ? kAnelBolinha : 0;
  return {qCeil(std::max<qreal>(18, fm.horizontalAdvance(texto()) + 10) + 2 * anel), qCeil(18 + 2 * anel)};
}

void BolinhaContagem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal anel = _anel ? kAnelBolinha : 0;
  const QRectF pilula = QRectF(rect()).adjusted(anel, anel, -anel, -anel);
  p.setPen(Qt::NoPen);
  if (_anel) {
    p.setBrush(*_anel);
    // The ring is a larger filled pill; the count pill painted over it leaves just the 3 px edge
    // showing.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  }
  p.setBrush(_mencao ? T::aviso() : T::destrutivo());
  p.drawRoundedRect(pilula, 9, 9);
  p.setFont(fontePx(10.9, 700));
  p.setPen(T::noite());
  p.drawText(pilula, Qt::AlignCenter, texto());
}
