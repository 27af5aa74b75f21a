/*
 * Paints the kit's text button and square icon button on top of Clicavel, which reports hover,
 * press and focus. Botao is enabled when it has an action and is not busy, so definirAcao and
 * definirOcupado both end in aplicarHabilitado. A change of hover or press only moves two
 * animations, _quente and _pressao; pintar reads their values and works out box, shadow and
 * colours from them. Label and icon are drawn by pintarConteudo, twice per paint while
 * trocarConteudo fades from the old content to the new.
 */
#include "app/ui/botao.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>
#include <QtMath>

#include "app/ui/cores.h"
#include "app/ui/curvas.h"
#include "app/ui/decoracao.h"
#include "app/ui/foco.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"

namespace {
constexpr qreal kIcone = 16;
constexpr qreal kEspacoIcone = 7;
constexpr qreal kDesabilitado = 0.55;
constexpr int kTransicaoMs = 150;
constexpr int kGiroMs = 900;

// A two-tone ring inside the box: whatever the fill and the theme, one tone stands out.
void pintarAnelDeFoco(QPainter& p, const QRectF& caixa, qreal raio) {
  p.save();
  p.setOpacity(1);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(T::noite(), 4));
  p.drawRoundedRect(caixa.adjusted(4, 4, -4, -4), std::max<qreal>(0, raio - 4), std::max<qreal>(0, raio - 4));
  // The second, thinner stroke follows the same path, leaving 1 px of the first tone on each side.
  // The path lies 4 px inside the box, so a corner radius of 12 becomes 8 to stay concentric.
  p.setPen(QPen(T::tinta(), 2));
  p.drawRoundedRect(caixa.adjusted(4, 4, -4, -4), std::max<qreal>(0, raio - 4), std::max<qreal>(0, raio - 4));
  p.restore();
}

struct Aparencia {
  QColor fundo, fundoQuente, borda;
  qreal espessuraBorda = 0;
  qreal raio = 12;
};

Aparencia aparencia(TipoBotao t) {
  switch (t) {
    case TipoBotao::comum: return {T::secundario(), T::secundarioHover(), Qt::transparent, 0, 12};
    case TipoBotao::primario: return {T::acento(), T::acentoHover(), T::tinta(), 2.5, 14};
    case TipoBotao::perigo:
    case TipoBotao::linhaPerigo:
      // The resting fill is the hover colour at zero alpha, so the hover mix changes how opaque it
      // is and not its hue.
      return {comAlfa(T::destrutivo(), 0), T::destrutivo(), T::destrutivo(), 2, 12};
    case TipoBotao::linhaPrimario: return {T::acento(), T::acentoHover(), T::tinta(), 2, 12};
  }
  return {};
}
}  // namespace

Botao::Botao(OpcoesBotao op, std::function<void()> onTap, QWidget* pai)
    : Clicavel(pai),
      _op(std::move(op)),
      _acao(std::move(onTap)),
      _quente(this, kTransicaoMs, &curvas::easeOut),
      _pressao(this, kTransicaoMs, &curvas::easeOut) {
  if (!_op.icone.isEmpty()) {
    _icone = new IconePintor(this, _op.icone, _op.tamanhoIcone, 2);
    _icone->seguir(this);
  }
  definirTooltip(_op.tooltip);
  setSizePolicy(_op.cheio ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  aplicarHabilitado();
}

void Botao::definirAcao(std::function<void()> onTap) {
  _acao = std::move(onTap);
  aplicarHabilitado();
}

void Botao::definirOcupado(bool ocupado) {
  _op.ocupado = ocupado;
  aplicarHabilitado();
}

void Botao::definirTexto(const QString& texto) {
  if (texto == _op.texto) return;  // screens set it on every rebuild
  _op.texto = texto;
  updateGeometry();
  update();
}

// The button owns the child and deletes the one before it. Being transparent to the mouse, the
// child leaves hover and clicks to the button. Null brings back the painted label.
void Botao::definirFilho(QWidget* filho) {
  delete _filho;
  _filho = filho;
  if (filho) {
    filho->setParent(this);
    filho->setAttribute(Qt::WA_TransparentForMouseEvents);
    filho->show();
  }
  updateGeometry();
  resizeEvent(nullptr);
}

// Turns _acao and ocupado into the enabled state, the spinner and the tap handler in one place, so
// they cannot disagree. The spinner's animation is made on first use; with reduced motion it stays
// stopped and the arc is drawn still.
void Botao::aplicarHabilitado() {
  const bool h = bool(_acao) && !_op.ocupado;
  definirHabilitado(h);
  if (_op.ocupado && !_giro) {
    _giro = new QVariantAnimation(this);
    _giro->setStartValue(0.0);
    _giro->setEndValue(360.0);
    _giro->setDuration(kGiroMs);
    _giro->setLoopCount(-1);
    connect(_giro, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  }
  if (_giro) {
    if (_op.ocupado && !movimentoReduzido().valor()) _giro->start();
    else _giro->stop();
  }
  // A disabled button takes no press at all (Clicavel: no action, no pressed state).
  definirOnTap(h ? _acao : std::function<void()>{});
  update();
}

QString Botao::rotuloExibido() const { return _op.tipo == TipoBotao::primario ? _op.texto.toUpper() : _op.texto; }

void Botao::trocarConteudo(const QString& texto, const QString& icone, int ms) {
  if (texto == _op.texto && icone == _op.icone) return;
  // Only one earlier pair is kept: a swap during a fade drops the oldest content and starts again
  // from the text and icon that were fading in.
  _textoAnterior = _op.texto;
  delete _iconeAnterior;
  _iconeAnterior = nullptr;
  if (_icone) {
    // The old icon keeps drawing while it fades; a new painter takes the new name.
    _iconeAnterior = _icone;
    _icone = nullptr;
  }
  _op.texto = texto;
  _op.icone = icone;
  if (!icone.isEmpty()) {
    _icone = new IconePintor(this, icone, _op.tamanhoIcone, 2);
    _icone->seguir(this);
  }
  if (!_troca) _troca = new Animacao(this, ms, &curvas::easeOut);
  _troca->definirDuracao(ms);
  _troca->reiniciar();
  updateGeometry();
  update();
}

qreal Botao::troca() const { return _troca ? _troca->linear() : 1; }

QString Botao::icone() const { return _op.icone; }

QFont Botao::fonte() const {
  const bool primario = _op.tipo == TipoBotao::primario;
  const qreal tam = _op.tamanhoFonte.value_or(primario ? 12.48 : 14.08);
  int peso = 500;
  if (primario) peso = 700;
  else if (_op.tipo == TipoBotao::linhaPrimario || _op.tipo == TipoBotao::linhaPerigo) peso = 600;
  return fontePx(tam, peso, primario ? 1.25 : 0);
}

// Room to the right of and below the primario box, for its hard shadow and for the box to move
// into.
qreal Botao::excesso() const { return _op.tipo == TipoBotao::primario ? 4 : 0; }

// A fixed width wins over a child, and a child over the label. With a 16 px margin, an 80 px label
// and a 16 px icon the width is 32 + 80 + 16 + 7 = 135, or 139 for primario. The label is measured
// as displayed, since primario shows capitals.
QSize Botao::sizeHint() const {
  qreal w;
  if (_op.largura) {
    w = *_op.largura;
  } else if (_filho) {
    w = _filho->sizeHint().width() + 2 * _op.margem;
  } else {
    const QFontMetricsF fm(fonte());
    w = 2 * _op.margem + fm.horizontalAdvance(rotuloExibido());
    if (_icone) w += _op.tamanhoIcone + (_op.texto.isEmpty() ? 0 : kEspacoIcone);
  }
  return {qCeil(w + excesso()), qCeil(_op.altura + excesso())};
}

QSize Botao::minimumSizeHint() const {
  if (_op.largura) return sizeHint();
  return {qCeil(2 * _op.margem + excesso() + (_icone ? _op.tamanhoIcone : 0)), qCeil(_op.altura + excesso())};
}

// primario slides diagonally into its shadow: 2 px on hover, 4 with a press on top, and a constant
// 4 while disabled. comum shrinks about its centre, so 100 px become 97 at full press.
QRectF Botao::caixaAtual() const {
  QRectF caixa(0, 0, width() - excesso(), _op.altura);
  if (_op.tipo == TipoBotao::primario) {
    const qreal mov = habilitado() ? std::min<qreal>(4, 2 * _quente.v() + 2 * _pressao.v()) : 4;
    caixa.translate(mov, mov);
  } else if (_op.tipo == TipoBotao::comum) {
    const qreal k = 1 - 0.03 * _pressao.v();
    const QPointF c = caixa.center();
    caixa = QRectF(c.x() - caixa.width() * k / 2, c.y() - caixa.height() * k / 2, caixa.width() * k, caixa.height() * k);
  }
  return caixa;
}

void Botao::estadoAlterado(const EstadoClique& e) {
  _quente.irPara(e.hover && e.habilitado ? 1 : 0);
  _pressao.irPara(e.pressionado ? 1 : 0);
}

QColor Botao::corTexto(qreal quente) const {
  switch (_op.tipo) {
    case TipoBotao::comum: return T::tinta();
    case TipoBotao::primario:
    case TipoBotao::linhaPrimario: return T::sobreAcento();
    case TipoBotao::perigo:
    case TipoBotao::linhaPerigo: return cores::misturar(T::destrutivo(), T::noite(), quente);
  }
  return T::tinta();
}

void Botao::resizeEvent(QResizeEvent*) {
  if (!_filho) return;
  const QSize s = _filho->sizeHint().boundedTo(size());
  // Centred in the resting box: a press that moves or scales the painted box leaves the child
  // where it is.
  const QRectF caixa(0, 0, width() - excesso(), _op.altura);
  _filho->setGeometry(QRect(QPoint(qRound(caixa.center().x() - s.width() / 2.0), qRound(caixa.center().y() - s.height() / 2.0)), s));
}

void Botao::pintar(QPainter& p, const EstadoClique&) {
  const qreal q = habilitado() ? _quente.v() : 0;
  const Aparencia a = aparencia(_op.tipo);
  if (!habilitado()) p.setOpacity(kDesabilitado);
  const QRectF caixa = caixaAtual();

  Decoracao d{cores::misturar(a.fundo, a.fundoQuente, q), a.raio, a.espessuraBorda, a.borda, {}, {}};
  if (_op.tipo == TipoBotao::primario && habilitado()) {
    // The shadow loses what the box has moved: shadow 4 and move 0 at rest, 2 and 2 on hover, 0
    // and 4 when pressed as well. The sum stays 4, so the outer edge stands still.
    const qreal s = 4 - std::min<qreal>(4, 2 * _quente.v() + 2 * _pressao.v());
    d.sombra = {s, s};
    d.corSombra = T::roxo();
  }
  // At rest the box is the same on every repaint: copied from its picture.
  if (_quente.emCurso() || _pressao.emCurso()) decoracao::pintar(p, caixa, d);
  else decoracao::pintarGuardada(p, caixa, d);

  if (estado().foco) pintarAnelDeFoco(p, caixa, a.raio);
  if (_filho) return;
  const QColor cor = corTexto(q);
  const qreal t = troca();
  // The two layers have their own LinhaPronta, so preparing one text does not replace the other
  // within the same paint.
  if (t < 1) pintarConteudo(p, caixa, cor, _textoAnterior, _iconeAnterior, _rotuloAnterior, 1 - t);
  pintarConteudo(p, caixa, cor, _op.texto, _icone, _rotulo, t);
}

void Botao::pintarConteudo(QPainter& p, const QRectF& caixa, const QColor& cor, const QString& texto, IconePintor* icone,
                           LinhaPronta& rotulo, qreal mistura) {
  const qreal base = p.opacity();
  p.setOpacity(base * mistura);
  // The label fits the resting box; comum's press scale must not cut it.
  const qreal largura = width() - excesso() - 2 * _op.margem;
  const QRectF dentro(caixa.center().x() - largura / 2, caixa.top(), largura, caixa.height());
  // Busy: a turning arc takes the icon's place, so busy never reads as merely disabled.
  const bool girando = _op.ocupado;
  const qreal lado = girando ? kIcone : (icone ? icone->tamanho() : 0);
  const qreal iconeW = (icone || girando) ? lado + (texto.isEmpty() ? 0 : kEspacoIcone) : 0;
  // The label gets the width the icon leaves. sizeHint does not count the arc, so a busy button
  // without an icon has 23 px less for its text: 16 for the arc and 7 for the gap.
  rotulo.preparar(_op.tipo == TipoBotao::primario ? texto.toUpper() : texto, fonte(), std::max<qreal>(0, dentro.width() - iconeW));
  const qreal total = iconeW + rotulo.largura();
  // Icon and label are centred as one group: around x 60, a 50 px label with 23 px of icon and gap
  // puts the icon at 23.5 and the label at 46.5.
  qreal x = dentro.center().x() - total / 2;
  if (girando) {
    p.save();
    // Sets the opacity without base: a busy button is disabled, so its label is drawn at 0.55
    // while the arc keeps full strength.
    p.setOpacity(mistura);
    p.setPen(QPen(cor, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const int inicio = _giro ? int(-_giro->currentValue().toDouble() * 16) : 0;
    p.drawArc(QRectF(x + 2, caixa.center().y() - kIcone / 2 + 2, kIcone - 4, kIcone - 4), inicio, 270 * 16);
    p.restore();
    x += iconeW;
  } else if (icone) {
    icone->pintar(p, QPointF(x, caixa.center().y() - lado / 2), cor);
    x += iconeW;
  }
  if (!rotulo.exibido().isEmpty()) {
    p.setPen(cor);
    rotulo.pintar(p, QRectF(x, caixa.top(), total - iconeW + 1, caixa.height()));
  }
  p.setOpacity(base);
}

IconeBtn::IconeBtn(OpcoesIconeBtn op, std::function<void()> onTap, QWidget* pai)
    : Clicavel(pai),
      _op(std::move(op)),
      _quente(this, kTransicaoMs, &curvas::easeOut),
      _icone(new IconePintor(this, _op.icone, _op.tamanhoIcone, 2)) {
  _icone->seguir(this);
  definirTooltip(_op.tooltip);
  definirOnTap(std::move(onTap));
  setFixedSize(qCeil(_op.tamanho), qCeil(_op.tamanho));
}

QSize IconeBtn::sizeHint() const { return {qCeil(_op.tamanho), qCeil(_op.tamanho)}; }

// Focus counts as hover here, since this button's pintar draws no focus ring.
void IconeBtn::estadoAlterado(const EstadoClique& e) { _quente.irPara(e.hover || e.foco ? 1 : 0); }

void IconeBtn::pintar(QPainter& p, const EstadoClique&) {
  const qreal q = _quente.v();
  const QColor hover = _op.corHover.value_or(T::sidebarHover());
  const QRectF caixa(0, 0, _op.tamanho, _op.tamanho);
  p.setPen(Qt::NoPen);
  // Scales the hover colour's own alpha, so a half transparent colour midway through the fade is
  // drawn at 0.25.
  p.setBrush(comAlfa(hover, hover.alphaF() * q));
  p.drawRoundedRect(caixa, 12, 12);
  const QColor cor = cores::misturar(_op.cor.value_or(T::tinta70()), T::tinta(), q);
  const qreal s = _op.tamanhoIcone;
  _icone->pintar(p, QPointF((_op.tamanho - s) / 2, (_op.tamanho - s) / 2), cor);
}
