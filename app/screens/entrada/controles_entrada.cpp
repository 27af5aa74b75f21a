/*
 * Builds the sign-in screen's own controls: a labelled field, a hint mixing text and links, a
 * labelled divider and an outlined button. The hint is the intricate one: its constructor cuts the
 * text into small widgets, and `dispor` flows them into lines both to measure the height and to
 * place them. The button derives its offset and shadow from two animated values, so that painting
 * needs no state of its own.
 */
#include "app/screens/entrada/controles_entrada.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

#include "app/ui/campo.h"
#include "app/ui/cores.h"
#include "app/ui/curvas.h"
#include "app/ui/decoracao.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

namespace {
constexpr int kTransicaoMs = 150;
constexpr qreal kAlturaBotao = 44;
constexpr qreal kSombraMax = 4;

QFont fonteDica(bool negrito, bool erro = false) {
  // Tabular figures need QFont::setFeature (Qt 6.7); the kit's face draws them close enough.
  return fontePx(erro ? 12.8 : 14, negrito ? 700 : 400);
}

// A word (or a whole link) of a hint, painted on one line.
class PecaPintada : public Clicavel {
 public:
  PecaPintada(QString texto, bool negrito, bool link, bool erro, QWidget* pai)
      : Clicavel(pai), _texto(std::move(texto)), _negrito(negrito), _link(link), _erro(erro) {
    if (!link) {
      // Plain words take no focus and let the mouse through, so only links react.
      definirFocavel(false);
      setAttribute(Qt::WA_TransparentForMouseEvents);
    } else {
      setAccessibleName(_texto);
    }
    const QFontMetricsF fm(fonteDica(_negrito, _erro));
    // The size is fixed from the text, and `dispor` depends on it when breaking lines. The 1.35 is
    // the line spacing.
    setFixedSize(qCeil(fm.horizontalAdvance(_texto)), qCeil(fm.height() * 1.35));
  }

 protected:
  void pintar(QPainter& p, const EstadoClique&) override {
    const QFont f = fonteDica(_negrito, _erro);
    p.setFont(f);
    p.setPen(_erro ? T::destrutivo() : _negrito ? T::tinta() : T::tinta70());
    const QFontMetricsF fm(f);
    // Centres the line of text in the taller box and converts its top into the baseline that
    // `drawText` expects.
    const qreal base = (height() - fm.height()) / 2 + fm.ascent();
    p.drawText(QPointF(0, base), _texto);
    if (_link) {
      p.setPen(QPen(_erro ? T::destrutivo() : T::roxo(), _erro ? 1 : 2));
      const qreal y = base + 3;
      p.drawLine(QPointF(0, y), QPointF(width(), y));
    }
  }

 private:
  QString _texto;
  bool _negrito, _link, _erro;
};


}  // namespace

CampoEntrada::CampoEntrada(OpcoesCampoEntrada op, QWidget* pai) : QWidget(pai) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 16);
  l->setSpacing(0);
  const QString rotulo = op.rotulo;
  l->addWidget(new Rotulo(rotulo.toUpper(), [] { return Tx::rotulo(OpcoesRotulo{T::tinta70(), 11.2}); }, this));
  l->addSpacing(6);  // 6.4 px, rounded by the layout
  OpcoesCampo oc;
  oc.placeholder = op.placeholder;
  oc.maxLength = op.maxLength;
  oc.senha = op.senha;
  oc.autofoco = op.autofoco;
  oc.alturaMinima = 44;
  oc.tamanhoFonte = 15.2;
  _campo = new Campo(oc, this);
  // The visible label is in capitals; the accessible name keeps the original spelling.
  _campo->editor()->setAccessibleName(rotulo);
  definirAoEnviar(op.aoEnviar);
  l->addWidget(_campo);
}

void CampoEntrada::definirAoEnviar(std::function<void()> f) {
  // Drops the text that the field passes on, as callers read it through `texto`. An empty function
  // is accepted and does nothing.
  _campo->definirAoEnviar([f = std::move(f)](const QString&) {
    if (f) f();
  });
}

QString CampoEntrada::texto() const { return _campo->texto(); }
void CampoEntrada::definirTexto(const QString& t) { _campo->definirTexto(t); }

DicaComLinks::DicaComLinks(std::vector<PecaDica> pecas, bool centrado, QMargins margem, bool erro, QWidget* pai)
    : QWidget(pai), _centrado(centrado), _erro(erro), _margem(margem) {
  // Carries a trailing space from one piece to the next. In "convite. " followed by a link, the
  // words end with this set, so the link is placed one space after them; in "suporte" followed by
  // "." it is not, and the two stay joined.
  bool espacoPendente = false;
  for (PecaDica& peca : pecas) {
    _texto += peca.texto;
    if (peca.acao) {
      // A link is one piece; the spaces around it belong to its neighbours.
      const QString t = peca.texto.trimmed();
      const bool antes = espacoPendente || peca.texto.startsWith(QLatin1Char(' '));
      auto* w = new PecaPintada(t, peca.negrito, true, erro, this);
      w->definirOnTap(peca.acao);
      _itens.push_back({w, antes});
      espacoPendente = peca.texto.endsWith(QLatin1Char(' '));
      continue;
    }
    QString palavra;
    bool antes = espacoPendente;
    // Splits on spaces so that the text can wrap between words. Runs of spaces count as one,
    // because they only set the flag.
    for (const QChar c : peca.texto) {
      if (c == QLatin1Char(' ')) {
        if (!palavra.isEmpty()) {
          _itens.push_back({new PecaPintada(palavra, peca.negrito, false, erro, this), antes});
          palavra.clear();
        }
        antes = true;
      } else {
        palavra += c;
      }
    }
    if (!palavra.isEmpty()) {
      _itens.push_back({new PecaPintada(palavra, peca.negrito, false, erro, this), antes});
      antes = false;
    }
    espacoPendente = antes;
  }
  // The whole sentence is the accessible name, since the pieces alone would read as loose words.
  setAccessibleName(_texto);
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

QList<Clicavel*> DicaComLinks::links() const {
  QList<Clicavel*> r;
  for (const Item& i : _itens)
    if (auto* c = static_cast<Clicavel*>(i.w); c->ativo()) r << c;
  return r;
}

// With `aplicar` false it only measures, so asking for a height moves nothing. Both uses share the
// same line breaking, which keeps the reported height in step with the real layout.
int DicaComLinks::dispor(int largura, bool aplicar) const {
  const int util = std::max(1, largura - _margem.left() - _margem.right());
  const qreal espaco = QFontMetricsF(fonteDica(false, _erro)).horizontalAdvance(QLatin1Char(' '));
  struct Linha {
    std::vector<std::pair<QWidget*, qreal>> itens;  // widget, x
    qreal largura = 0;
  };
  std::vector<Linha> linhas(1);
  for (const Item& i : _itens) {
    const qreal w = i.w->width();
    Linha& l = linhas.back();
    // The space before a word is lost when the word opens a line.
    const qreal gap = l.itens.empty() || !i.espacoAntes ? 0 : espaco;
    // With 100 px available and 80 used, a 4 px space and a 20 px word come to 104, so the word
    // wraps. A piece wider than the line still gets a line of its own, without an empty one before
    // it.
    if (!l.itens.empty() && l.largura + gap + w > util) {
      linhas.push_back({});
      linhas.back().itens.push_back({i.w, 0});
      linhas.back().largura = w;
      continue;
    }
    l.itens.push_back({i.w, l.largura + gap});
    l.largura += gap + w;
  }
  // The first piece's height serves for every line, as the pieces share one font size.
  const int alturaLinha = _itens.empty() ? 0 : _itens.front().w->height();
  if (aplicar) {
    int y = _margem.top();
    for (const Linha& l : linhas) {
      const qreal x0 = _margem.left() + (_centrado ? (util - l.largura) / 2 : 0);
      for (const auto& [w, x] : l.itens) w->move(qRound(x0 + x), y);
      y += alturaLinha;
    }
  }
  return _margem.top() + _margem.bottom() + int(linhas.size()) * alturaLinha;
}

int DicaComLinks::heightForWidth(int w) const { return dispor(w, false); }

QSize DicaComLinks::sizeHint() const { return {344, heightForWidth(344)}; }

void DicaComLinks::resizeEvent(QResizeEvent*) { dispor(width(), true); }

Divisor::Divisor(QString rotulo, QWidget* pai) : QWidget(pai), _rotulo(std::move(rotulo)) {
  setAccessibleName(_rotulo);
}

QSize Divisor::sizeHint() const {
  const QFontMetricsF fm(Tx::rotulo(OpcoesRotulo{T::tinta45(), 10.56}).fonte);
  return {200, 24 + qCeil(fm.height()) + 24};
}

void Divisor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  EstiloTexto e = Tx::rotulo(OpcoesRotulo{T::tinta45(), 10.56});
  e.fonte.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  const QString t = _rotulo.toUpper();
  const QFontMetricsF fm(e.fonte);
  const qreal wt = fm.horizontalAdvance(t);
  const qreal meio = height() / 2.0;
  // Each rule takes half of what the text and its two 12 px gaps leave: in 300 px with a 76 px
  // label that is 100, and the text starts at 112. Zero when the label does not fit.
  const qreal lado = std::max<qreal>(0, (width() - wt - 24) / 2);
  p.setPen(Qt::NoPen);
  p.setBrush(T::tinta15());
  p.drawRect(QRectF(0, meio - 1, lado, 2));
  p.drawRect(QRectF(width() - lado, meio - 1, lado, 2));
  p.setFont(e.fonte);
  p.setPen(e.cor);
  p.drawText(QPointF(lado + 12, meio - fm.height() / 2 + fm.ascent()), t);
}

BotaoVazado::BotaoVazado(QString texto, std::function<void()> onTap, QWidget* pai)
    : Clicavel(pai), _texto(std::move(texto)), _hover(this, kTransicaoMs, &curvas::easeOut), _pressao(this, kTransicaoMs, &curvas::easeOut) {
  definirOnTap(std::move(onTap));
  setAccessibleName(_texto);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BotaoVazado::definirTexto(const QString& texto) {
  _texto = texto;
  setAccessibleName(texto);
  update();
}

// Includes the 4 px that the shadow, or the shifted box, occupies below the 44 px button.
QSize BotaoVazado::sizeHint() const { return {200, qCeil(kAlturaBotao + kSombraMax)}; }

// Hover moves the box 2 px and pressing adds 4, capped at 4 so that it never goes past its shadow.
QPointF BotaoVazado::deslocamento() const {
  const qreal d = std::min<qreal>(kSombraMax, 2 * _hover.v() + 4 * _pressao.v());
  return {d, d};
}

// Shrinks by as much as the box moves, so the shadow's far edge stays still: at rest 0 and 4, on
// hover 2 and 2, pressed 4 and 0.
QPointF BotaoVazado::sombra() const {
  const qreal s = kSombraMax - deslocamento().x();
  return {s, s};
}

void BotaoVazado::estadoAlterado(const EstadoClique& e) {
  _hover.irPara(e.hover ? 1 : 0, movimentoReduzido().valor());
  _pressao.irPara(e.pressionado ? 1 : 0, movimentoReduzido().valor());
}

void BotaoVazado::pintar(QPainter& p, const EstadoClique& e) {
  const QPointF d = deslocamento();
  // Narrower than the widget by the shadow's size, so a fully shifted box ends exactly at the
  // right edge.
  const QRectF caixa = QRectF(0, 0, width() - kSombraMax, kAlturaBotao).translated(d);
  Decoracao dec{cores::misturar(T::secundario(), T::secundarioHover(), _hover.v()), 14, 2.5, T::tinta(), sombra(), T::roxo()};
  decoracao::pintar(p, caixa, dec);
  if (e.foco) {
    p.setPen(QPen(T::controleAnel(), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(caixa.adjusted(-3, -3, 3, 3), 16, 16);
  }
  QFont f = fontePx(12.48, 700, 1.25);
  p.setFont(f);
  p.setPen(T::tinta());
  const QRectF dentro = caixa.adjusted(11.2, 0, -11.2, 0);
  // A label too long for the padded box is shortened with an ellipsis instead of running over the
  // border.
  p.drawText(dentro, Qt::AlignCenter, QFontMetricsF(f).elidedText(_texto.toUpper(), Qt::ElideRight, dentro.width()));
}
