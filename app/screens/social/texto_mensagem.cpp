/*
 * Turns the pieces of a message into one string, lays it out for a width and paints it with
 * clickable ranges. definir stores the string and the range of each non-text piece; preparar
 * builds the layout lazily and caches it by width, and sizing, painting and hit testing all go
 * through it. Hover, press and focus are indices into _clicaveis, not into _pedacos, and definir
 * resets them because new pieces renumber them. Mouse and keyboard both end in ativarPedaco, which
 * calls aoLink or aoPerfil if set.
 */
#include "app/screens/social/texto_mensagem.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLine>

#include "app/ui/paleta.h"

namespace {
// Chip fill and chip text for mentions marked `minha`; the pair below serves the other mentions.
const QColor kChipMeu(0xF0, 0xB2, 0x32), kTextoChipMeu(0xFF, 0xD5, 0x87);
const QColor kChip(0x9B, 0x80, 0xEC), kTextoChip(0xD9, 0xCE, 0xFF);
}  // namespace

TextoMensagem::TextoMensagem(QWidget* pai) : QWidget(pai) {
  // Hover needs move events while no button is down.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  // Link colours are baked into the layout.
  T::paleta().ouvir(this, [this](Paleta) {
    // No real width equals -1, so the next preparar rebuilds the formats with the new colours.
    // Heights do not depend on colours, so a repaint is enough.
    _larguraLayout = -1;
    update();
  });
}

TextoMensagem::~TextoMensagem() = default;

// Offsets are taken while the string grows, so they include the "@" put before a mention: "oi "
// followed by the mention "Ana" gives "oi @Ana" and the range 3 to 7, end exclusive.
void TextoMensagem::definir(QList<chat::Pedaco> pedacos, bool editada, QFont fonte, QColor cor) {
  QString texto;
  QList<Faixa> clicaveis;
  for (int i = 0; i < pedacos.size(); ++i) {
    const chat::Pedaco& p = pedacos[i];
    const int inicio = int(texto.size());
    texto += p.tipo == chat::Pedaco::Tipo::mencao ? QStringLiteral("@") + p.texto : p.texto;
    if (p.tipo != chat::Pedaco::Tipo::texto) clicaveis.append({inicio, int(texto.size()), i});
  }
  int inicioEditada = -1;
  if (editada) {
    inicioEditada = int(texto.size());
    texto += QStringLiteral("  (editada)");
  }
  // Same content keeps the cached layout and the user's hover and focus.
  if (texto == _texto && pedacos == _pedacos && fonte == _fonte && cor == _cor && inicioEditada == _inicioEditada) return;
  _pedacos = std::move(pedacos);
  _texto = std::move(texto);
  _clicaveis = std::move(clicaveis);
  _inicioEditada = inicioEditada;
  _fonte = std::move(fonte);
  _cor = std::move(cor);
  _larguraLayout = -1;
  _sob = _premido = _foco = -1;
  // With nothing to activate, Tab must skip this widget.
  setFocusPolicy(_clicaveis.isEmpty() ? Qt::NoFocus : Qt::TabFocus);
  setAccessibleName(_texto);
  updateGeometry();
  update();
}

// pixelSize() is -1 for a font sized in points, hence the fallback to the metrics. A 16 px font
// gives rows of 23.2 px.
qreal TextoMensagem::alturaLinha() const { return _fonte.pixelSize() > 0 ? _fonte.pixelSize() * 1.45 : QFontMetricsF(_fonte).height() * 1.45; }

// Const because size queries need it too; only the mutable layout cache changes. The layout holds
// one width at a time, so callers run this before they read _layout.
void TextoMensagem::preparar(int largura) const {
  if (_layout && _larguraLayout == largura) return;
  // Line breaks of the message break lines here too (the layout reads only U+2028 as one).
  QString texto = _texto;
  // One character replaces one character, so the ranges taken in _texto stay valid in the layout.
  texto.replace(QLatin1Char('\n'), QChar::LineSeparator);
  _layout = std::make_unique<QTextLayout>(texto, _fonte);
  // Keep the shaped glyphs: without this every paint shapes the text again.
  _layout->setCacheEnabled(true);
  QTextOption op;
  op.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  op.setTextDirection(Qt::LeftToRight);
  _layout->setTextOption(op);
  QList<QTextLayout::FormatRange> formatos;
  for (const Faixa& f : _clicaveis) {
    const chat::Pedaco& p = _pedacos[f.pedaco];
    QTextLayout::FormatRange r;
    r.start = f.inicio;
    r.length = f.fim - f.inicio;
    if (p.tipo == chat::Pedaco::Tipo::link) {
      r.format.setFontUnderline(true);
      r.format.setForeground(T::acento());
    } else {
      r.format.setFontWeight(QFont::Medium);
      r.format.setForeground(p.minha ? kTextoChipMeu : kTextoChip);
    }
    formatos.append(r);
  }
  if (_inicioEditada >= 0) {
    QTextLayout::FormatRange r;
    r.start = _inicioEditada;
    r.length = int(_texto.size()) - _inicioEditada;
    r.format.setFont(fontePx(10.4));
    r.format.setForeground(T::tinta45());
    formatos.append(r);
  }
  _layout->setFormats(formatos);
  const qreal lh = alturaLinha();
  qreal y = 0;
  _layout->beginLayout();
  for (;;) {
    QTextLine linha = _layout->createLine();
    if (!linha.isValid()) break;
    // A width of zero still needs a positive line width to lay the text out.
    linha.setLineWidth(std::max(1, largura));
    // Rows have a fixed height and the line is centred in its row: a 19 px line in a 23.2 px row
    // starts 2.1 px down. caixas relies on row i starting at i * lh.
    linha.setPosition(QPointF(0, y + (lh - linha.height()) / 2));
    y += lh;
  }
  _layout->endLayout();
  _larguraLayout = largura;
  _alturaLayout = y;
}

int TextoMensagem::linhas() const {
  preparar(width());
  return _layout->lineCount();
}

int TextoMensagem::heightForWidth(int w) const {
  if (_texto.isEmpty()) return 0;
  preparar(w);
  // Rounded up so that the last row is not cut: two rows of 23.2 px ask for 47.
  return int(std::ceil(_alturaLayout));
}

// Before the first resize there may be no width to measure with, so 400 stands in.
QSize TextoMensagem::sizeHint() const { return {width() > 0 ? width() : 400, heightForWidth(width() > 0 ? width() : 400)}; }

// Gives one box per row the range touches, each as tall as the row, in widget coordinates.
QList<QRectF> TextoMensagem::caixas(const Faixa& f) const {
  QList<QRectF> r;
  preparar(width());
  const qreal lh = alturaLinha();
  for (int i = 0; i < _layout->lineCount(); ++i) {
    const QTextLine l = _layout->lineAt(i);
    const int a = std::max(f.inicio, l.textStart()), b = std::min(f.fim, l.textStart() + l.textLength());
    if (a >= b) continue;
    // In right-to-left text the end may lie left of the start, so the box takes the smaller x and
    // the absolute width.
    const qreal x1 = l.cursorToX(a), x2 = l.cursorToX(b);
    const qreal topo = i * lh;
    r.append(QRectF(std::min(x1, x2), topo, std::abs(x2 - x1), lh));
  }
  return r;
}

QRectF TextoMensagem::caixaDoPedaco(int n) const {
  if (n < 0 || n >= _clicaveis.size()) return {};
  const QList<QRectF> c = caixas(_clicaveis[n]);
  return c.isEmpty() ? QRectF() : c.first();
}

void TextoMensagem::paintEvent(QPaintEvent*) {
  if (_texto.isEmpty()) return;
  // A layout pass may have left the cache at another width through heightForWidth.
  preparar(width());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal lh = alturaLinha();
  const qreal alturaChip = _fonte.pixelSize() * 1.3;
  // Chips and focus rings go first so that the text is drawn over them.
  for (int i = 0; i < _clicaveis.size(); ++i) {
    const chat::Pedaco& ped = _pedacos[_clicaveis[i].pedaco];
    const QList<QRectF> cs = caixas(_clicaveis[i]);
    for (const QRectF& c : cs) {
      if (ped.tipo == chat::Pedaco::Tipo::mencao) {
        const QRectF chip(c.left() - 3, c.top() + (lh - alturaChip) / 2, c.width() + 6, alturaChip);
        p.setPen(Qt::NoPen);
        // Only mentions of others brighten under the pointer; one marked `minha` stays at 0.22.
        p.setBrush(comAlfa(ped.minha ? kChipMeu : kChip, !ped.minha && i == _sob ? 0.42 : 0.22));
        p.drawRoundedRect(chip, 4, 4);
      }
      if (i == _foco && hasFocus()) {
        p.setPen(QPen(T::controleAnel(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(c.adjusted(-4, 1, 4, -1), 4, 4);
      }
    }
  }
  p.setPen(T::tinta());
  _layout->draw(&p, QPointF(0, 0));
}

// The 3 px added on each side match the chip's overhang, so its painted edges are clickable too.
// Where boxes overlap, the earlier piece wins.
int TextoMensagem::pedacoEm(QPointF pos) const {
  for (int i = 0; i < _clicaveis.size(); ++i)
    for (const QRectF& c : caixas(_clicaveis[i]))
      if (c.adjusted(-3, 0, 3, 0).contains(pos)) return i;
  return -1;
}

void TextoMensagem::mouseMoveEvent(QMouseEvent* e) {
  const int sob = pedacoEm(e->position());
  if (sob != _sob) {
    _sob = sob;
    setCursor(sob >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
  QWidget::mouseMoveEvent(e);
}

void TextoMensagem::mousePressEvent(QMouseEvent* e) {
  _premido = e->button() == Qt::LeftButton ? pedacoEm(e->position()) : -1;
  // Presses outside a piece go to the base class, which ignores them and so lets the parent handle
  // them.
  if (_premido < 0) QWidget::mousePressEvent(e);
}

void TextoMensagem::mouseReleaseEvent(QMouseEvent* e) {
  // The press is cleared before any callback runs. A click counts only if it is released on the
  // piece where it began, so dragging away cancels it.
  const int p = std::exchange(_premido, -1);
  if (p >= 0 && e->button() == Qt::LeftButton && pedacoEm(e->position()) == p) {
    ativarPedaco(p);
    return;
  }
  QWidget::mouseReleaseEvent(e);
}

void TextoMensagem::leaveEvent(QEvent* e) {
  if (_sob >= 0) {
    _sob = -1;
    unsetCursor();
    update();
  }
  QWidget::leaveEvent(e);
}

void TextoMensagem::ativarPedaco(int n) {
  if (n < 0 || n >= _clicaveis.size()) return;
  // A copy, because the callback may call definir and replace _pedacos while the piece is still in
  // use.
  const chat::Pedaco ped = _pedacos[_clicaveis[n].pedaco];
  if (ped.tipo == chat::Pedaco::Tipo::link) {
    if (!ped.url.isEmpty() && aoLink) aoLink(ped.url);
  } else if (aoPerfil) {
    aoPerfil(ped.perfilId);
  }
}

void TextoMensagem::keyPressEvent(QKeyEvent* e) {
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && _foco >= 0) {
    ativarPedaco(_foco);
    return;
  }
  QWidget::keyPressEvent(e);
}

void TextoMensagem::focusInEvent(QFocusEvent* e) {
  // Shift+Tab enters from the end, so it starts at the last piece; other reasons start at the
  // first.
  if (_foco < 0 && !_clicaveis.isEmpty()) _foco = e->reason() == Qt::BacktabFocusReason ? int(_clicaveis.size()) - 1 : 0;
  update();
  QWidget::focusInEvent(e);
}

void TextoMensagem::focusOutEvent(QFocusEvent* e) {
  _foco = -1;
  update();
  QWidget::focusOutEvent(e);
}

// Steps through the pieces before letting focus leave. With three pieces, Tab goes 0, 1, 2; the
// next target, 3, is out of range and the base class moves on. Going back from 0 leaves the same
// way.
bool TextoMensagem::focusNextPrevChild(bool proximo) {
  if (hasFocus()) {
    const int alvo = _foco + (proximo ? 1 : -1);
    if (alvo >= 0 && alvo < _clicaveis.size()) {
      _foco = alvo;
      update();
      return true;
    }
  }
  return QWidget::focusNextPrevChild(proximo);
}
