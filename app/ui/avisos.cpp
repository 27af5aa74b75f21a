/*
 * Keeps the list of in-app notices and turns it into cards on screen. Avisos owns the entries,
 * changes them and then emits mudou; PilhaDeAvisos answers by matching cards to entries by key,
 * and a CartaoAviso shares its entry and animates by the entry's saindo flag. A normal close
 * therefore takes two passes: the flag starts the fade, and a delayed erase 200 ms later makes the
 * stack delete the card. Clicks travel the other way, from the card back into Avisos::fechar by
 * key, so cards do not remove themselves.
 */
#include "app/ui/avisos.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

#include "app/foundation/relogio.h"
#include "app/ui/botao.h"
#include "app/ui/clicavel.h"
#include "app/ui/curvas.h"
#include "app/ui/decoracao.h"
#include "app/ui/foco.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace {
constexpr int kSaidaMs = 200;
constexpr int kEntradaMs = 220;
constexpr int kQuadroMs = 16;  // one frame of the kit's animations
constexpr qreal kMargem = 20;
constexpr qreal kSombra = 4;
constexpr qreal kBarra = 3;
constexpr qreal kDeslocamento = 12;
}  // namespace

Aviso::Aviso(QString c, QString t, QString ti) : chave(std::move(c)), texto(std::move(t)), titulo(std::move(ti)), barra(T::acento()) {}

// ---- controller

Avisos& Avisos::i() {
  static Avisos a;
  return a;
}

// The old entry under this key goes first, so the list holds at most one entry per key and fechar
// can stop at its first match. The new entry goes to the back, which the stack draws lowest.
void Avisos::mostrar(Aviso aviso) {
  fechar(aviso.chave, true);
  auto e = std::make_shared<Avisos::Entrada>(Entrada{std::move(aviso), false, nullptr});
  std::weak_ptr<Entrada> fraca = e;
  // The timer closes this very notice, never a later one under the same key.
  e->timer = depoisDe(this, e->aviso.duracaoMs, [this, fraca] {
    if (auto v = fraca.lock()) fecharEntrada(v, false);
  });
  _lista.push_back(std::move(e));
  Q_EMIT mudou();
}

void Avisos::fechar(const QString& chave, bool imediato) {
  for (const auto& e : _lista) {
    if (e->aviso.chave == chave) {
      fecharEntrada(e, imediato);
      return;
    }
  }
}

// An immediate close erases the entry at once. Otherwise it is marked saindo, announced so that
// the card starts to fade, and erased after kSaidaMs. The card's exit animation uses the same
// constant, so the card is deleted about when its fade ends.
void Avisos::fecharEntrada(const std::shared_ptr<Entrada>& e, bool imediato) {
  if (e->timer) {
    e->timer->parar();
    e->timer->deleteLater();
    e->timer = nullptr;
  }
  if (imediato) {
    std::erase(_lista, e);
    Q_EMIT mudou();
    return;
  }
  // A second close during the fade, say another click on ×, must not schedule a second erase.
  if (e->saindo) return;
  e->saindo = true;
  Q_EMIT mudou();
  std::weak_ptr<Entrada> fraca = e;
  depoisDe(this, kSaidaMs, [this, fraca] {
    auto v = fraca.lock();
    if (!v) return;
    // The entry may have left the list during the fade, through limpar or a new notice with its
    // key, while another shared pointer still keeps it alive; mudou is then not repeated.
    const auto antes = _lista.size();
    std::erase(_lista, v);
    if (_lista.size() != antes) Q_EMIT mudou();
  });
}

// The counter gives two calls the keys chamada:1 and chamada:2, so the second stacks below the
// first, where a shared key would replace it. limpar does not reset the count.
void Avisos::chamada(const QString& texto) {
  if (texto.isEmpty()) return;
  ++_chamadas;
  Aviso a(QStringLiteral("chamada:%1").arg(_chamadas), texto, QStringLiteral("Chamada"));
  a.duracaoMs = 6000;
  mostrar(std::move(a));
}

void Avisos::limpar() {
  for (const auto& e : _lista)
    if (e->timer) e->timer->deleteLater();
  _lista.clear();
  Q_EMIT mudou();
}

// ---- card

namespace {

class AreaAviso : public Clicavel {
 public:
  using Clicavel::Clicavel;

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    if (!ativo() || !e.hover) return;
    p.setPen(Qt::NoPen);
    p.setBrush(T::sidebarHover());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
  }
};

class Dispensar : public Clicavel {
 public:
  explicit Dispensar(QWidget* pai) : Clicavel(pai) {
    setFixedSize(24, 24);
    definirTooltip(QStringLiteral("Dispensar aviso"));
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    if (e.hover) {
      p.setPen(Qt::NoPen);
      p.setBrush(T::secundario());
      p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    p.setFont(fontePx(17.6));
    p.setPen(e.hover ? T::tinta() : T::tinta70());
    p.drawText(QRectF(rect()), Qt::AlignCenter, QStringLiteral("×"));
  }
};

}  // namespace

CartaoAviso::CartaoAviso(std::shared_ptr<Avisos::Entrada> entrada, QWidget* pai)
    : QWidget(pai), _entrada(std::move(entrada)), _v(new Animacao(this, kEntradaMs, &curvas::easeOut)) {
  montar();
  animar();
}

void CartaoAviso::atualizar(std::shared_ptr<Avisos::Entrada> entrada) {
  const bool outro = entrada != _entrada;
  _entrada = std::move(entrada);
  if (outro) {
    // A replacement under the same key: same card, new content.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // montar installs a new layout and a widget takes only one, so the old one has to go first.
    // _avatar is cleared because montar sets it only when the notice supplies one, and
    // larguraCartao reads it.
    delete layout();
    _botoes.clear();
    _avatar = nullptr;
    montar();
  }
  animar();
}

void CartaoAviso::montar() {
  const Aviso& a = _entrada->aviso;
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(qRound(kBarra + 9.6), 6, qRound(6.4 + kSombra), qRound(6.4 + kSombra));
  col->setSpacing(8);
  auto* linha = new QHBoxLayout;
  linha->setSpacing(6);
  col->addLayout(linha);

  _principal = new AreaAviso(this);
  auto* dentro = new QHBoxLayout(_principal);
  dentro->setContentsMargins(5, 5, 5, 5);
  dentro->setSpacing(10);
  if (a.avatar) {
    _avatar = a.avatar(_principal);
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    dentro->addWidget(_avatar, 0, Qt::AlignTop);
  }
  auto* textos = new QVBoxLayout;
  textos->setSpacing(2);
  _titulo = new Rotulo(a.titulo, [] { return Tx::corpo(14.08, T::tinta(), 700); }, _principal);
  _titulo->definirMaxLinhas(2);
  _texto = new Rotulo(a.texto, [] { return Tx::corpo(12.5, T::tinta70()); }, _principal);
  _texto->definirMaxLinhas(1);
  // A screen reader reads the notice whole: its title, then its text.
  _principal->setAccessibleName(a.titulo);
  _principal->setAccessibleDescription(a.texto);
  textos->addWidget(_titulo);
  textos->addWidget(_texto);
  dentro->addLayout(textos, 1);
  linha->addWidget(_principal, 1);

  _dispensar = new Dispensar(this);
  linha->addWidget(_dispensar, 0, Qt::AlignTop);
  const QString chave = a.chave;
  _dispensar->definirOnTap([chave] { Avisos::i().fechar(chave); });
  if (a.aoAbrir) {
    auto abrir = a.aoAbrir;
    _principal->definirOnTap([chave, abrir] {
      Avisos::i().fechar(chave);
      abrir();
    });
  }

  if (!a.acoes.isEmpty()) {
    auto* acoes = new QHBoxLayout;
    acoes->setContentsMargins(5, 0, 5, 4);
    acoes->setSpacing(8);
    for (const AcaoAviso& ac : a.acoes) {
      OpcoesBotao op = opcoesBotao(ac.rotulo, ac.primario ? TipoBotao::primario : TipoBotao::comum, 32);
      op.tamanhoFonte = 13;
      auto clicar = ac.aoClicar;
      auto* b = new Botao(op, [chave, clicar] {
        // Closed first, so an action that shows another notice is not hidden by this one.
        Avisos::i().fechar(chave);
        if (clicar) clicar();
      }, this);
      // Ignored width plus equal stretch gives the buttons equal shares, whatever the length of
      // their labels.
      b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      acoes->addWidget(b, 1);
      _botoes.append(b);
    }
    col->addLayout(acoes);
  }
  setFixedWidth(larguraCartao());
  for (QWidget* w : findChildren<QWidget*>()) w->show();
}

// Takes the wider of title and text, adds 59 px for bar, margins, gap and dismiss button, then the
// avatar and its 10 px gap, and holds the sum to 240–352 before adding the 4 px shadow. Without an
// avatar, a 150 px title gives 209, raised to 240, so 244; a 200 px one gives 259, so 263.
int CartaoAviso::larguraCartao() const {
  const Aviso& a = _entrada->aviso;
  const QFontMetricsF ft(Tx::corpo(14.08, T::tinta(), 700).fonte), fx(Tx::corpo(12.5).fonte);
  qreal w = std::max(ft.horizontalAdvance(a.titulo), fx.horizontalAdvance(a.texto));
  w += kBarra + 9.6 + 10 + 6 + 24 + 6.4 + (_avatar ? _avatar->sizeHint().width() + 10 : 0);
  return qCeil(std::clamp<qreal>(w, 240, 352) + kSombra);
}

QSize CartaoAviso::sizeHint() const {
  const int w = larguraCartao();
  return {w, layout() ? layout()->heightForWidth(w) : 60};
}

qreal CartaoAviso::visibilidade() const { return _v->v(); }

// Runs on each reconciliation, and a card already at its target returns early. One still moving
// gets a fresh effect at its current value: setGraphicsEffect deletes the old effect, and with it
// the connections that had it as context.
void CartaoAviso::animar() {
  const bool sair = _entrada->saindo;
  _v->definirCurva(sair ? &curvas::easeIn : &curvas::easeOut);
  _v->setDuration(sair ? kSaidaMs : kEntradaMs);
  const double alvo = sair ? 0 : 1;
  if (_v->linear() == alvo) return;
  // The opacity effect lives only during the motion.
  auto* ef = new QGraphicsOpacityEffect(this);
  ef->setOpacity(_v->v());
  // An entrance starts at its first frame's opacity: fully transparent, the card would get its
  // first paint only at the animation's first tick, a frame after it was shown.
  if (!sair && _v->linear() == 0) ef->setOpacity(curvas::easeOut(kQuadroMs / double(kEntradaMs)));
  setGraphicsEffect(ef);
  connect(_v, &QVariantAnimation::valueChanged, ef, [this, ef] {
    ef->setOpacity(std::clamp(_v->v(), 0.0, 1.0));
    if (auto* p = parentWidget()) p->update();
  });
  connect(_v, &QVariantAnimation::finished, ef, [this] { setGraphicsEffect(nullptr); }, Qt::SingleShotConnection);
  _v->irPara(alvo, movimentoReduzido().valor());
  if (movimentoReduzido().valor()) setGraphicsEffect(nullptr);
}

void CartaoAviso::resizeEvent(QResizeEvent*) {}

void CartaoAviso::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF caixa(0, 0, width() - kSombra, height() - kSombra);
  pintarSombraDura(p, caixa, 12, {kSombra, kSombra}, T::noite());
  p.setPen(Qt::NoPen);
  p.setBrush(_entrada->aviso.barra);
  p.drawRoundedRect(caixa, 12, 12);
  p.setBrush(T::elevado());
  p.drawRoundedRect(caixa.adjusted(kBarra, 0, 0, 0), 10, 10);
  p.fillRect(QRectF(caixa.left() + kBarra, caixa.top(), 12, caixa.height()), T::elevado());
  p.setPen(QPen(T::tinta15(), 1));
  p.setBrush(Qt::NoBrush);
  // The outline runs clockwise from the top left to the bottom left and stays open, leaving the
  // bar's side without a line. The half pixel inset puts the 1 px pen on whole pixels.
  QPainterPath borda;
  const QRectF b = caixa.adjusted(0.5, 0.5, -0.5, -0.5);
  borda.moveTo(b.left() + 12, b.top());
  borda.lineTo(b.right() - 12, b.top());
  borda.arcTo(QRectF(b.right() - 24, b.top(), 24, 24), 90, -90);
  borda.lineTo(b.right(), b.bottom() - 12);
  borda.arcTo(QRectF(b.right() - 24, b.bottom() - 24, 24, 24), 0, -90);
  borda.lineTo(b.left() + 12, b.bottom());
  p.drawPath(borda);
}

// ---- stack

PilhaDeAvisos::PilhaDeAvisos(QWidget* pai) : QWidget(pai) {
  if (pai) pai->installEventFilter(this);
  connect(&Avisos::i(), &Avisos::mudou, this, [this] { reconciliar(); });
  reconciliar();
}

QList<CartaoAviso*> PilhaDeAvisos::cartoes() const {
  QList<CartaoAviso*> r;
  for (const QString& k : _ordem) r.append(_cartoes.value(k));
  return r;
}

void PilhaDeAvisos::reconciliar() {
  // take() empties _cartoes while _ordem still names the old keys, so a layout triggered now by a
  // card's animation would look up null cards.
  _reconciliando = true;
  QHash<QString, CartaoAviso*> novos;
  QList<QString> ordem;
  for (const auto& e : Avisos::i().lista()) {
    const QString& k = e->aviso.chave;
    CartaoAviso* c = _cartoes.take(k);
    if (c) {
      c->atualizar(e);
    } else {
      c = new CartaoAviso(e, this);
      // The slide is part of the layout, so an animation step lays out the whole stack again.
      // findChild prefers a direct child, which picks the card's own animation over one deeper
      // down, such as in a button.
      connect(c->findChild<QVariantAnimation*>(), &QVariantAnimation::valueChanged, this, [this] { dispor(); });
      c->show();
    }
    novos.insert(k, c);
    ordem.append(k);
  }
  qDeleteAll(_cartoes);
  _cartoes = novos;
  _ordem = ordem;
  _reconciliando = false;
  dispor();
}

void PilhaDeAvisos::dispor() {
  if (_reconciliando) return;  // a card's animation steps while the list is being rebuilt
  int largura = 0, altura = 0;
  QList<QPair<CartaoAviso*, int>> alturas;
  for (const QString& k : _ordem) {
    CartaoAviso* c = _cartoes.value(k);
    const int h = c->sizeHint().height();
    alturas.append({c, h});
    largura = std::max(largura, c->width());
    altura += h + 8;
  }
  // The extra 12 px is room for the slide: cards rest 12 px short of the right edge and start that
  // much further right. In a 1000 px wide parent, a lone 300 px card makes largura 312 and puts
  // the stack at x 684; at rest the card spans 684 to 984, and its box, without the 4 px shadow,
  // ends at 980.
  largura += qCeil(kDeslocamento);
  // The 8 px gap sits above a card, so the last one ends exactly at altura: heights 60 and 80 give
  // 156, with the cards at y 8 and 76.
  int y = 8;
  for (const auto& [c, h] : alturas) {
    const int x = largura - qCeil(kDeslocamento) - c->width() + qRound(kDeslocamento * (1 - c->visibilidade()));
    c->setGeometry(x, y, c->width(), h);
    y += h + 8;
  }
  QWidget* p = parentWidget();
  if (!p) return;
  if (_ordem.isEmpty()) {
    setGeometry(p->width(), p->height(), 0, 0);
    hide();
    return;
  }
  // The shadow lies within the 20 px margin, as the cards' own boxes keep it.
  setGeometry(qRound(p->width() - kMargem + kSombra - largura + qCeil(kDeslocamento)), qRound(p->height() - kMargem + kSombra - altura),
              largura, altura);
  show();
  raise();
}

bool PilhaDeAvisos::eventFilter(QObject* o, QEvent* e) {
  if (o == parent() && e->type() == QEvent::Resize) dispor();
  return QWidget::eventFilter(o, e);
}
