/*
 * Lays plain text out in wrapped lines and paints them one under another. The height a layout asks
 * for and the lines painted both come from linhas(), so the space reserved matches what is drawn.
 * The style function is called again for each measurement and repaint, while the two caches keep
 * copies of the text, font and line limit and notice a change by comparing them. Setters therefore
 * only ask for a new layout or repaint and never clear a cache.
 */
#include "app/ui/rotulo.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include "app/ui/paleta.h"

Rotulo::Rotulo(QString texto, std::function<EstiloTexto()> estilo, QWidget* pai)
    : QWidget(pai), _texto(std::move(texto)), _estilo(std::move(estilo)) {
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Rotulo::definirTexto(const QString& texto) {
  if (texto == _texto) return;
  _texto = texto;
  updateGeometry();
  update();
}

void Rotulo::definirMaxLinhas(int n) {
  _maxLinhas = n;
  updateGeometry();
  update();
}

// Alignment only shifts finished lines sideways while painting, so no new measurement is needed.
void Rotulo::definirAlinhamento(Qt::Alignment a) {
  _alinhamento = a;
  update();
}

// A multiplier of 1.5 on a 16 px style gives 24 px; without one the font's own height is the step
// between lines.
qreal Rotulo::alturaDaLinha(const EstiloTexto& e) const {
  const QFontMetricsF fm(e.fonte);
  return e.alturaLinha ? *e.alturaLinha * e.tamanho() : fm.height();
}

QStringList Rotulo::linhas(qreal largura) const {
  const EstiloTexto e = _estilo();
  const QFontMetricsF fm(e.fonte);
  QStringList r;
  if (_texto.isEmpty()) return r;
  QString texto = _texto;
  // QTextLayout breaks at the line separator, not at a newline. The swap is one character for one,
  // so positions in the layout stay valid in the string.
  texto.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(texto, e.fonte);
  QTextOption op;
  op.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(op);
  layout.beginLayout();
  for (;;) {
    QTextLine l = layout.createLine();
    if (!l.isValid()) break;
    l.setLineWidth(std::max<qreal>(1, largura));
    // The last allowed line takes everything still left, with breaks turned into spaces, and is
    // elided to the width. With a limit of 2 this happens once r holds one line; a remainder that
    // fits keeps its full text.
    if (_maxLinhas > 0 && r.size() == _maxLinhas - 1) {
      const QString resto = texto.mid(l.textStart());
      r << fm.elidedText(QString(resto).replace(QChar::LineSeparator, QLatin1Char(' ')), Qt::ElideRight, largura);
      break;
    }
    // A line's range includes the separator that ended it, which must not be painted.
    r << texto.mid(l.textStart(), l.textLength()).remove(QChar::LineSeparator);
  }
  layout.endLayout();
  return r;
}

int Rotulo::heightForWidth(int w) const {
  const EstiloTexto e = _estilo();
  // Layouts ask again and again for the same few widths; laying the text out is the cost.
  Medidas& m = _medidas;
  if (m.texto != _texto || m.fonte != e.fonte || m.maxLinhas != _maxLinhas) {
    m.texto = _texto;
    m.fonte = e.fonte;
    m.maxLinhas = _maxLinhas;
    m.linhasPorLargura.clear();
  }
  auto it = m.linhasPorLargura.constFind(w);
  if (it == m.linhasPorLargura.cend()) {
    // Dragging a window edge asks for many widths, so the table is emptied at 32 entries instead
    // of growing.
    if (m.linhasPorLargura.size() >= 32) m.linhasPorLargura.clear();
    it = m.linhasPorLargura.insert(w, int(linhas(w).size()));
  }
  // Rounded up so the last line keeps its fraction: 3 lines of 19.2 px are 57.6, returned as 58.
  return qCeil(*it * alturaDaLinha(e));
}

QSize Rotulo::sizeHint() const {
  const EstiloTexto e = _estilo();
  const QFontMetricsF fm(e.fonte);
  qreal w = 0;
  for (const QString& p : _texto.split(QLatin1Char('\n'))) w = std::max(w, fm.horizontalAdvance(p));
  // The extra pixel keeps rounding from wrapping the longest paragraph; beyond 480 px the text is
  // expected to wrap.
  w = std::min<qreal>(qCeil(w) + 1, 480);
  return {int(w), heightForWidth(int(w))};
}

QSize Rotulo::minimumSizeHint() const {
  // A single line can be elided to nothing, so it may shrink to zero width but keeps its height.
  if (_maxLinhas == 1) return {0, qCeil(alturaDaLinha(_estilo()))};
  return {std::min(sizeHint().width(), 40), heightForWidth(40)};
}

void Rotulo::paintEvent(QPaintEvent*) {
  const EstiloTexto e = _estilo();
  Pintadas& c = _pintadas;
  // Colour is not part of the key: the pen is set on each repaint, so a theme change needs no new
  // shaping.
  if (c.largura != width() || c.texto != _texto || c.fonte != e.fonte || c.maxLinhas != _maxLinhas) {
    c.largura = width();
    c.texto = _texto;
    c.fonte = e.fonte;
    c.maxLinhas = _maxLinhas;
    const QStringList ls = linhas(width());
    c.linhas.resize(ls.size());
    for (int i = 0; i < ls.size(); ++i) c.linhas[i].preparar(ls[i], e.fonte, -1);
  }
  QPainter p(this);
  p.setPen(e.cor);
  const QFontMetricsF fm(e.fonte);
  const qreal lh = alturaDaLinha(e);
  // Spare line height is split above and below the glyphs: with a 24 px line, font height 18 and
  // ascent 14, the first baseline is at 17.
  qreal y = (lh - fm.height()) / 2 + fm.ascent();
  for (const LinhaPronta& l : c.linhas) {
    qreal x = 0;
    if (_alinhamento & Qt::AlignHCenter) x = (width() - l.largura()) / 2;
    else if (_alinhamento & Qt::AlignRight) x = width() - l.largura();
    l.pintarNaBase(p, QPointF(x, y));
    y += lh;
  }
}

Erro::Erro(const QString& texto, QWidget* pai)
    : Rotulo(texto, [] { return Tx::corpo(12.8, T::destrutivo()); }, pai) {
  // The text is painted: a screen reader reads the refusal only through this name.
  setAccessibleName(texto);
  if (texto.isEmpty()) hide();
}

// Call it on an Erro: the base method is not virtual and leaves the accessible name and visibility
// alone.
void Erro::definirTexto(const QString& texto) {
  Rotulo::definirTexto(texto);
  setAccessibleName(texto);
  // Hidden, not merely empty: a visible empty widget still gets the layout's spacing.
  if (texto.isEmpty()) hide();
  else if (parentWidget()) show();
}

Dica::Dica(const QString& texto, QWidget* pai) : Rotulo(texto, [] { return Tx::dica(); }, pai) {}

Rotulado::Rotulado(const QString& rotulo, QWidget* filho, qreal espaco, QWidget* pai) : QWidget(pai) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, qRound(espaco));
  l->setSpacing(6);
  l->addWidget(new Rotulo(rotulo, [] { return Tx::corpo(13.6, T::tinta70()); }, this));
  // The layout reparents the control, so this widget owns it from here on.
  l->addWidget(filho);
}
