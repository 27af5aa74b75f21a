/*
 * Puts a plain Qt editor inside a box that this widget paints itself. The constructor makes either
 * a QLineEdit or a QPlainTextEdit, and the other methods branch on which pointer is set. Text
 * changes pass through the length limit and then aoTextoMudar() to the caller's handler, while
 * changes in the document's size go to ajustarAltura(), which resizes the field and places the
 * editor again. An event filter on the editor passes keys to the caller first and turns focus
 * changes into the ring animation and focoMudou.
 */
#include "app/ui/campo.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtMath>

#include "app/ui/clicavel.h"
#include "app/ui/cores.h"
#include "app/ui/curvas.h"
#include "app/ui/desenho_guardado.h"
#include "app/ui/foco.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"

namespace {
constexpr qreal kAnel = 3;
constexpr qreal kMargemV = 10;
constexpr qreal kMargemNua = 8.8;
constexpr qreal kOlho = 17;
constexpr qreal kFolgaOlho = 6;

// The show/hide button of a password field.
class OlhoSenha : public Clicavel {
 public:
  explicit OlhoSenha(QWidget* pai) : Clicavel(pai), _icone(new IconePintor(this, QStringLiteral("olhoAberto"), kOlho, 2, true)) {
    // 17 + 2 * 6 = 29 px square: the margin around the drawing takes clicks too.
    setFixedSize(qCeil(kOlho + 2 * kFolgaOlho), qCeil(kOlho + 2 * kFolgaOlho));
    definirVisivel(false);
  }
  void definirVisivel(bool v) {
    // Icon and tooltip tell what the next click does, not the present state: a visible password
    // gets the crossed eye.
    _icone->definirNome(v ? QStringLiteral("olhoRiscado") : QStringLiteral("olhoAberto"));
    definirTooltip(v ? QStringLiteral("Esconder senha") : QStringLiteral("Mostrar senha"));
    update();
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    _icone->pintar(p, QPointF(kFolgaOlho, kFolgaOlho), e.hover ? T::tinta() : T::tinta70());
  }

 private:
  IconePintor* _icone;
};

// Clears the editor's own background so that the box painted in paintEvent shows through. The
// multi-line editor needs it twice, since its viewport is a separate widget.
void tornarTransparente(QWidget* w) {
  w->setProperty("kitCampo", true);  // the app style sheet clears its panel
  QPalette pal = w->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  w->setPalette(pal);
  w->setAutoFillBackground(false);
}
}  // namespace

Campo::Campo(OpcoesCampo op, QWidget* pai)
    : QWidget(pai),
      _op(std::move(op)),
      _hover(this, 150, &curvas::easeOut),
      _foco(this, 150, &curvas::easeOut) {
  // Echo modes exist only in QLineEdit, so a password field is forced to one line whatever the
  // options ask for.
  if (_op.senha) _op.linhas = 1, _op.maxLinhas = 1;
  _op.linhas = std::max(1, _op.linhas);
  // From here on maxLinhas has a value no smaller than linhas, which the later dereferences and
  // the clamp in linhasVisiveis() rely on. With linhas 3 and maxLinhas 2 it becomes 3.
  if (!_op.maxLinhas || *_op.maxLinhas < _op.linhas) _op.maxLinhas = _op.linhas;
  const QFont fonte = fontePx(_op.tamanhoFonte);

  if (_op.linhas == 1 && *_op.maxLinhas == 1) {
    _linha = new QLineEdit(this);
    _linha->setFrame(false);
    _linha->setFont(fonte);
    _linha->setPlaceholderText(_op.placeholder);
    _linha->setAccessibleName(_op.placeholder);
    _linha->setReadOnly(_op.somenteLeitura);
    _linha->setTextMargins(0, 0, 0, 0);
    if (_op.maxLength) _linha->setMaxLength(*_op.maxLength);
    if (_op.senha) _linha->setEchoMode(QLineEdit::Password);
    tornarTransparente(_linha);
    connect(_linha, &QLineEdit::textChanged, this, [this](const QString& t) {
      // QLineEdit cuts at maxLength UTF-16 units, which can leave half of a surrogate pair.
      if (_op.maxLength && t.size() == *_op.maxLength && !t.isEmpty() && t.back().isHighSurrogate()) {
        const int cursor = _linha->cursorPosition();
        // setText() emits textChanged again, and that nested run reports the shortened text; this
        // run must therefore return without reporting. The cursor is put back because setText()
        // moves it to the end.
        _linha->setText(t.chopped(1));
        _linha->setCursorPosition(std::min(cursor, int(t.size()) - 1));
        return;
      }
      aoTextoMudar();
    });
    connect(_linha, &QLineEdit::returnPressed, this, [this] {
      if (_aoEnviar) {
        // Called through a copy, so a handler that replaces itself is not destroyed while it runs.
        auto f = _aoEnviar;
        f(_linha->text());
      }
    });
  } else {
    _area = new QPlainTextEdit(this);
    _area->setFrameShape(QFrame::NoFrame);
    _area->setFont(fonte);
    _area->setPlaceholderText(_op.placeholder);
    _area->setAccessibleName(_op.placeholder);
    _area->setReadOnly(_op.somenteLeitura);
    _area->setCursorWidth(2);
    _area->document()->setDocumentMargin(0);
    _area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tornarTransparente(_area);
    tornarTransparente(_area->viewport());
    connect(_area->document(), &QTextDocument::contentsChange, this,
            [this](int pos, int, int adicionados) { limitarArea(pos, adicionados); });
    connect(_area, &QPlainTextEdit::textChanged, this, [this] { aoTextoMudar(); });
    // The layout reports a new size when lines wrap differently as well as when text is typed, so
    // the height follows both.
    connect(_area->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { ajustarAltura(); });
  }
  editor()->installEventFilter(this);

  if (_op.busca) _lupa = new IconePintor(this, QStringLiteral("busca"), 15, 2, true);
  if (_op.senha) {
    auto* olho = new OlhoSenha(this);
    _olho = olho;
    olho->definirFocavel(false);
    olho->definirOnTap([this, olho] {
      // Read before the switch: true means this click reveals the password.
      const bool ver = _linha->echoMode() == QLineEdit::Password;
      _linha->setEchoMode(ver ? QLineEdit::Normal : QLineEdit::Password);
      olho->definirVisivel(ver);
    });
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFocusProxy(editor());
  // Comes last because it places the editor and the eye button, which must exist by now.
  ajustarAltura();
}

QWidget* Campo::editor() const { return _linha ? static_cast<QWidget*>(_linha) : _area; }

QString Campo::texto() const { return _linha ? _linha->text() : _area->toPlainText(); }

void Campo::definirTexto(const QString& t) {
  if (_linha) _linha->setText(t);
  else _area->setPlainText(t);
}

void Campo::definirNomeAcessivel(const QString& nome) {
  if (_linha) _linha->setAccessibleName(nome);
  else _area->setAccessibleName(nome);
}

QString Campo::nomeAcessivel() const { return _linha ? _linha->accessibleName() : _area->accessibleName(); }

bool Campo::senhaVisivel() const { return _linha && _op.senha && _linha->echoMode() == QLineEdit::Normal; }

qreal Campo::anel() const { return _op.semMoldura ? 0 : kAnel; }

qreal Campo::alturaLinha() const {
  const QFontMetricsF fm(editor()->font());
  // The 1.3 factor sets a floor for fonts with low metrics: at 14.08 px a line is at least 18.3 px
  // high.
  if (_linha) return std::max(fm.height(), 1.3 * _op.tamanhoFonte);
  // A document line is as high as the text layout makes it, which rounds the font's height up.
  QTextLayout l(QStringLiteral("X"), editor()->font());
  l.beginLayout();
  const QTextLine linha = l.createLine();
  l.endLayout();
  return linha.height();
}

// Counts lines after wrapping, not paragraphs. A block without a layout yet counts as one, so the
// result is at least 1.
int Campo::linhasDoTexto() const {
  if (!_area) return 1;
  int n = 0;
  for (QTextBlock b = _area->document()->begin(); b.isValid(); b = b.next())
    n += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
  return std::max(1, n);
}

int Campo::linhasVisiveis() const {
  // With linhas 2 and maxLinhas 5, one line of text gives 2 and seven give 5; beyond that the
  // editor scrolls.
  return _area ? std::clamp(linhasDoTexto(), _op.linhas, *_op.maxLinhas) : 1;
}

QSize Campo::sizeHint() const {
  const qreal margem = _op.semMoldura ? kMargemNua : kMargemV;
  qreal h = linhasVisiveis() * alturaLinha() + 2 * margem;
  if (!_op.semMoldura) h = std::max(h, _op.alturaMinima);
  return {qCeil(200 + 2 * anel()), qCeil(h + 2 * anel())};
}

QSize Campo::minimumSizeHint() const { return {qCeil(60 + 2 * anel()), sizeHint().height()}; }

void Campo::ajustarAltura() {
  const int h = sizeHint().height();
  if (height() != h || minimumHeight() != h) {
    setFixedHeight(h);
    updateGeometry();
  }
  // Called even when the height stays the same, because the editor may still need placing.
  // resizeEvent() ignores its argument, so null is fine.
  resizeEvent(nullptr);
}

QRectF Campo::caixa() const {
  const qreal a = anel();
  return QRectF(a, a, width() - 2 * a, height() - 2 * a);
}

void Campo::resizeEvent(QResizeEvent*) {
  const QRectF c = caixa();
  // The magnifier is painted from 10.4 to 25.4 px, so text starting at 33.6 clears it. On the
  // right, the eye takes 29 px plus a 6 px gap, within the 40 reserved.
  const qreal esq = _op.semMoldura ? 0 : (_op.busca ? 33.6 : 11.2);
  const qreal dir = _op.semMoldura ? 0 : (_op.senha ? 40 : 11.2);
  const qreal lh = alturaLinha();
  const int n = linhasVisiveis();
  const qreal altEditor = _area ? n * lh : lh;
  const qreal margem = _op.semMoldura ? kMargemNua : kMargemV;
  const qreal topo = _area ? c.top() + margem : c.center().y() - altEditor / 2;
  // Rounding the top down can move the editor up by almost a pixel; the extra row keeps the last
  // line from being cut at the bottom.
  editor()->setGeometry(QRect(qRound(c.left() + esq), qFloor(topo), std::max(1, qRound(c.width() - esq - dir)), qCeil(altEditor) + 1));
  if (_olho) {
    _olho->move(qRound(c.right() - kFolgaOlho - _olho->width()), qRound(c.center().y() - _olho->height() / 2.0));
  }
}

void Campo::aoTextoMudar() {
  // limitarArea() is still cutting the text; it calls this method itself once the text is within
  // the limit.
  if (_limitando) return;
  if (_aoMudar) {
    auto f = _aoMudar;
    f(texto());
  }
}

// Drops the excess from the end of what was just inserted, so the text already there survives.
// With a limit of 10, inserting 5 units at position 2 of an 8-unit text gives 13: excess 3, fim 7,
// inicio 4, so units 4 to 6 go and two of the new ones stay.
void Campo::limitarArea(int pos, int adicionados) {
  if (_limitando || !_op.maxLength || adicionados <= 0) return;
  const QString t = _area->toPlainText();
  int excesso = int(t.size()) - *_op.maxLength;
  if (excesso <= 0) return;
  int fim = std::min<int>(pos + adicionados, int(t.size()));
  int inicio = std::max(pos, fim - excesso);
  // Never keep half of a surrogate pair.
  if (inicio > 0 && inicio < t.size() && t.at(inicio).isLowSurrogate()) --inicio;
  // Must be set before the removal, which emits the change signals again and would re-enter this
  // method.
  _limitando = true;
  QTextCursor c(_area->document());
  c.setPosition(inicio);
  c.setPosition(fim, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  _area->setTextCursor(c);
  _limitando = false;
  aoTextoMudar();
}

void Campo::enterEvent(QEnterEvent*) {
  _dentro = true;
  _hover.irPara(1);
}

void Campo::leaveEvent(QEvent*) {
  _dentro = false;
  _hover.irPara(0);
}

void Campo::showEvent(QShowEvent*) {
  // Only the first show takes the focus; showing the field again later leaves it where it is.
  if (_op.autofoco && !_autofocoFeito) {
    _autofocoFeito = true;
    editor()->setFocus(Qt::OtherFocusReason);
  }
}

bool Campo::eventFilter(QObject* o, QEvent* e) {
  if (o == editor()) {
    if (e->type() == QEvent::KeyPress && _aoTecla) {
      auto f = _aoTecla;
      // The handler runs before the editor sees the key, and true keeps the key from it. Focus
      // events are only observed and still reach the editor.
      if (f(static_cast<QKeyEvent*>(e))) return true;
    } else if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
      _focado = e->type() == QEvent::FocusIn;
      _foco.irPara(_focado ? 1 : 0);
      Q_EMIT focoMudou(_focado);
    }
  }
  return QWidget::eventFilter(o, e);
}

void Campo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF c = caixa();
  if (!_op.semMoldura) {
    const qreal f = _foco.v();
    // Hover gives way to focus in the fill: fully hovered with the focus animation at 0.25, h is
    // 0.75, and at full focus it is 0.
    const qreal h = _hover.v() * (1 - f);
    const QColor anel = comAlfa(T::controleAnel(), T::controleAnel().alphaF() * f);
    const QColor fundo = cores::misturar(T::noite(), T::controleBgHover(), h);
    const QColor borda = cores::misturar(cores::misturar(T::tinta15(), T::secundarioHover(), _hover.v()), T::acento(), f);
    auto moldura = [&](QPainter& q) {
      if (f > 0) {
        q.setPen(QPen(anel, kAnel));
        q.setBrush(Qt::NoBrush);
        // Moving the 3 px pen out by half its width makes the ring run from the box edge to 3 px
        // outside, exactly the margin that caixa() leaves.
        q.drawRoundedRect(c.adjusted(-kAnel / 2, -kAnel / 2, kAnel / 2, kAnel / 2), 12 + kAnel / 2, 12 + kAnel / 2);
      }
      q.setBrush(fundo);
      q.setPen(QPen(borda, 1));
      q.drawRoundedRect(c.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    };
    // At rest the frame is the same on every repaint: copied from its picture.
    if (_foco.emCurso() || _hover.emCurso()) {
      moldura(p);
    } else {
      ChaveDesenho k(0x63616d70);
      // The key must hold everything moldura draws from, or a stale picture would be reused.
      // Without focus the ring is not drawn, so one fixed colour stands for it.
      k << c.size() << (f > 0 ? anel : QColor(Qt::transparent)) << fundo << borda;
      desenhos::pintar(p, c.adjusted(-kAnel - 1, -kAnel - 1, kAnel + 1, kAnel + 1), k, moldura);
    }
  }
  if (_lupa) _lupa->pintar(p, QPointF(c.left() + 10.4, c.center().y() - 7.5), tokens::cinzaIcone);
}
