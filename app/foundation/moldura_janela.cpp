/*
 * Builds the window frame around a content widget and passes its gestures to the window service.
 * Three flags (focused, maximised, full screen) hold the state; the service's signals and the
 * shared full-screen observable change them, and _aplicar turns them into margins, colours, the
 * maximise icon and active grips. Dragging, resizing and maximising are requests to the service,
 * and the frame changes its look when the service reports back, not at the click. The title-bar
 * buttons paint themselves and report a tap by signal.
 */
#include "app/foundation/moldura_janela.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/foundation/icone_app.h"
#include "engine/motor.h"
#include "plugins/window/gerenciador_janela.h"

namespace {

// Thickness of the edge strips and side of the corner squares, in logical pixels.
constexpr int kAlca = 5, kCanto = 10;

// The corners are compared first, since a corner also contains a left or right edge and would
// otherwise get the horizontal cursor.
Qt::CursorShape cursorDe(Qt::Edges b) {
  if (b == (Qt::TopEdge | Qt::LeftEdge) || b == (Qt::BottomEdge | Qt::RightEdge)) return Qt::SizeFDiagCursor;
  if (b == (Qt::TopEdge | Qt::RightEdge) || b == (Qt::BottomEdge | Qt::LeftEdge)) return Qt::SizeBDiagCursor;
  if (b & (Qt::LeftEdge | Qt::RightEdge)) return Qt::SizeHorCursor;
  return Qt::SizeVerCursor;
}

// An invisible strip or corner over the frame's rim; a press starts the resize.
class AlcaBorda : public QWidget {
 public:
  AlcaBorda(Qt::Edges bordas, MolduraJanela* moldura) : QWidget(moldura), _bordas(bordas), _moldura(moldura) {
    setCursor(cursorDe(bordas));
    setAttribute(Qt::WA_NoSystemBackground);
  }
  Qt::Edges bordas() const { return _bordas; }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // The grip keeps no drag state: the frame's constructor connects this signal to redimensionar
    // on the window service.
    if (e->button() == Qt::LeftButton) Q_EMIT _moldura->redimensionarPedido(_bordas);
  }

 private:
  Qt::Edges _bordas;
  // A plain pointer is enough, because the frame is the grip's parent and deletes it.
  MolduraJanela* _moldura;
};

}  // namespace

namespace moldura {
Observavel<bool>& janelaEmTelaCheia() {
  // Created at first use and not destroyed at exit, so no static destructor can remove it while a
  // widget still listens.
  static auto* o = new Observavel<bool>(false);
  return *o;
}
}  // namespace moldura

MolduraJanela::MolduraJanela(QWidget* filho, plugins::GerenciadorJanela* janela, CoresMoldura cores, QWidget* pai)
    : QWidget(pai), _janela(janela), _cores(cores) {
  // Without a running engine this stays null, and the QPointer also turns null if the service is
  // destroyed. The frame then still draws, while its buttons, drag area and grips do nothing,
  // hence the checks before its uses.
  if (!_janela)
    if (engine::Motor* m = engine::Motor::atual()) _janela = m->plugins()->servico<plugins::GerenciadorJanela>(QStringLiteral("window"));

  _barra = new QWidget(this);
  _barra->setFixedHeight(32);
  _barra->setAutoFillBackground(true);
  auto* linha = new QHBoxLayout(_barra);
  linha->setContentsMargins(0, 0, 0, 0);
  linha->setSpacing(0);

  _arrasto = new QWidget(_barra);
  _arrasto->installEventFilter(this);
  auto* marca = new QHBoxLayout(_arrasto);
  marca->setContentsMargins(12, 0, 0, 0);
  marca->setSpacing(8);
  _logo = new QLabel(_arrasto);
  _logo->setFixedSize(16, 16);
  _logo->setPixmap(iconeApp::logo(16, devicePixelRatioF()));
  _nome = new QLabel(QStringLiteral("Ondrel"), _arrasto);
  _nome->setTextFormat(Qt::PlainText);
  QFont f = _nome->font();
  // A point is 1/72 inch and a logical pixel 1/96, so 12.5 px become 9.375 points.
  f.setPointSizeF(12.5 * 0.75);  // 12.5 logical px
  f.setWeight(QFont::DemiBold);
  _nome->setFont(f);
  // Presses on the logo and the name fall through to _arrasto, whose event filter starts the drag;
  // otherwise the labels would be dead spots in the bar.
  for (QLabel* l : {_logo, _nome}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
  marca->addWidget(_logo);
  marca->addWidget(_nome);
  marca->addStretch(1);
  linha->addWidget(_arrasto, 1);

  _minimizar = new BotaoJanela(QStringLiteral("janelaMinimizar"), false, _barra);
  _maximizar = new BotaoJanela(QStringLiteral("janelaMaximizar"), false, _barra);
  _fechar = new BotaoJanela(QStringLiteral("fechar"), true, _barra);
  for (BotaoJanela* b : {_minimizar, _maximizar, _fechar}) linha->addWidget(b);
  connect(_minimizar, &BotaoJanela::tocado, this, [this] {
    if (_janela) _janela->minimizar();
  });
  connect(_maximizar, &BotaoJanela::tocado, this, &MolduraJanela::_alternarMaximizar);
  connect(_fechar, &BotaoJanela::tocado, this, [this] {
    // A close request, which the desktop turns into hiding in the tray.
    if (_janela && _janela->janela()) _janela->janela()->close();
  });

  _layout = new QVBoxLayout(this);
  _layout->setSpacing(0);
  _layout->addWidget(_barra);
  if (filho) _layout->addWidget(filho, 1);

  for (Qt::Edges b : {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge), Qt::Edges(Qt::BottomEdge),
                      Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge, Qt::BottomEdge | Qt::LeftEdge,
                      Qt::BottomEdge | Qt::RightEdge})
    _alcas << new AlcaBorda(b, this);
  connect(this, &MolduraJanela::redimensionarPedido, this, [this](Qt::Edges b) {
    if (_janela) _janela->redimensionar(b);
  });

  if (_janela) {
    connect(_janela, &plugins::GerenciadorJanela::focoMudou, this, [this](bool f) {
      _focada = f;
      _aplicar();
    });
    connect(_janela, &plugins::GerenciadorJanela::maximizadaMudou, this, [this](bool m) {
      _maximizada = m;
      _aplicar();
    });
  }
  moldura::janelaEmTelaCheia().ouvir(this, [this](bool) { _ler(); });
  // Reads the state that existed before the connections above. Focus is not read: it starts as
  // true and changes with focoMudou.
  _ler();
}

void MolduraJanela::_ler() {
  _maximizada = _janela && _janela->maximizada();
  _telaCheia = moldura::janelaEmTelaCheia().valor();
  _aplicar();
}

void MolduraJanela::_aplicar() {
  _barra->setVisible(!_telaCheia);
  // The margin leaves a 1 px ring that no laid-out child covers, where paintEvent draws the
  // border. Maximised or in full screen it drops to 0 and the content reaches the edge.
  const int borda = (_telaCheia || _maximizada) ? 0 : 1;
  _layout->setContentsMargins(borda, borda, borda, borda);
  QPalette p = _barra->palette();
  p.setColor(QPalette::Window, _cores.noite);
  _barra->setPalette(p);
  QPalette pn = _nome->palette();
  pn.setColor(QPalette::WindowText, corTitulo());
  _nome->setPalette(pn);
  _maximizar->definirIcone(_maximizada ? QStringLiteral("janelaRestaurar") : QStringLiteral("janelaMaximizar"));
  for (BotaoJanela* b : {_minimizar, _maximizar})
    b->definirCores(corTitulo(), _cores.tinta, _cores.sidebarHover);
  _fechar->definirCores(corTitulo(), _cores.tinta, _cores.destrutivoHover);
  // Needed here as well as in resizeEvent, because the flags can change without a change of size.
  _disporAlcas();
  // Only the border ring is this widget's own paint: a full update would repaint the whole
  // window on every focus change (one lands right after the window is shown).
  update(QRegion(rect()).subtracted(QRegion(rect().adjusted(1, 1, -1, -1))));
}

Qt::Edges MolduraJanela::bordasEm(QPoint p) const {
  // isVisibleTo ignores whether the frame itself is shown yet, so the answer is also right before
  // the first show. Grips hidden by _disporAlcas are passed over, which gives no edges.
  for (QWidget* a : _alcas)
    if (a->isVisibleTo(this) && a->geometry().contains(p)) return static_cast<AlcaBorda*>(a)->bordas();
  return {};
}

void MolduraJanela::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  _disporAlcas();
}

// Places the grips for the current size. At 800 x 600 the left strip is 5 x 580 at (0, 10), the
// top strip 780 x 5 at (10, 0) and the bottom-right corner 10 x 10 at (790, 590). The strips stop
// 10 px short of the ends, so they do not overlap the corners.
void MolduraJanela::_disporAlcas() {
  const bool ativas = !_telaCheia && !_maximizada;
  const int w = width(), h = height();
  for (QWidget* a : _alcas) {
    const Qt::Edges b = static_cast<AlcaBorda*>(a)->bordas();
    const bool canto = (b & (Qt::LeftEdge | Qt::RightEdge)) && (b & (Qt::TopEdge | Qt::BottomEdge));
    QRect r;
    if (canto) {
      r = QRect(b & Qt::LeftEdge ? 0 : w - kCanto, b & Qt::TopEdge ? 0 : h - kCanto, kCanto, kCanto);
    } else if (b & (Qt::LeftEdge | Qt::RightEdge)) {
      r = QRect(b & Qt::LeftEdge ? 0 : w - kAlca, kCanto, kAlca, h - 2 * kCanto);
    } else {
      r = QRect(kCanto, b & Qt::TopEdge ? 0 : h - kAlca, w - 2 * kCanto, kAlca);
    }
    a->setGeometry(r);
    a->setVisible(ativas);
    // Keeps the grips above the title bar and the content, which would otherwise take the presses
    // at the rim.
    a->raise();
  }
}

// Asks the service for the present state instead of trusting _maximizada, which is updated later
// by maximizadaMudou together with the icon.
void MolduraJanela::_alternarMaximizar() {
  if (!_janela) return;
  if (_janela->maximizada()) _janela->restaurar();
  else _janela->maximizar();
}

bool MolduraJanela::barraVisivel() const { return !_telaCheia; }
QString MolduraJanela::iconeMaximizar() const { return _maximizar->icone(); }
QColor MolduraJanela::corTitulo() const { return _focada ? _cores.tinta70 : _cores.tinta45; }
QColor MolduraJanela::corBorda() const {
  // An invalid colour tells paintEvent to draw nothing.
  if (_telaCheia || _maximizada) return {};
  return _focada ? _cores.regra : _cores.tinta15;
}

void MolduraJanela::paintEvent(QPaintEvent*) {
  const QColor borda = corBorda();
  if (!borda.isValid()) return;
  QPainter p(this);
  p.setPen(QPen(borda, 1));
  // The 1 px pen is centred on its line, so the half-pixel inset puts it on the outermost pixels:
  // at width 800 it runs from x 0.5 to 799.5.
  p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

bool MolduraJanela::eventFilter(QObject* alvo, QEvent* evento) {
  if (alvo == _arrasto && _janela) {
    // Qt sends this event in place of the second press, so the second click toggles the window
    // without starting another drag.
    if (evento->type() == QEvent::MouseButtonDblClick) {
      _alternarMaximizar();
      return true;
    }
    if (evento->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(evento)->button() == Qt::LeftButton) {
      _janela->arrastar();
      return true;
    }
  }
  return QWidget::eventFilter(alvo, evento);
}

BotaoJanela::BotaoJanela(QString icone, bool destrutivo, QWidget* pai)
    : QWidget(pai), _icone(std::move(icone)), _destrutivo(destrutivo) {
  setFixedSize(46, 32);
  setAttribute(Qt::WA_Hover);
  _animacao = new QVariantAnimation(this);
  _animacao->setDuration(150);
  connect(_animacao, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _opacidadeFundo = v.toReal();
    update();
  });
}

void BotaoJanela::definirIcone(const QString& icone) {
  // _aplicar sets the icon on every focus change too, mostly with the same name, which needs no
  // repaint.
  if (icone == _icone) return;
  _icone = icone;
  update();
}

void BotaoJanela::definirCores(QColor idle, QColor hoverIcone, QColor hoverFundo) {
  _idle = idle;
  _hoverIcone = hoverIcone;
  _hoverFundo = hoverFundo;
  update();
}

// Starts from the opacity reached so far: leaving the button at 0.4 fades from 0.4 to 0 instead of
// jumping to full first.
void BotaoJanela::_animar(qreal alvo) {
  _animacao->stop();
  _animacao->setStartValue(_opacidadeFundo);
  _animacao->setEndValue(alvo);
  _animacao->start();
}

void BotaoJanela::enterEvent(QEnterEvent*) {
  // The icon takes its hover colour at once through corIcone; the background alone fades.
  _sobre = true;
  _animar(1.0);
}
void BotaoJanela::leaveEvent(QEvent*) {
  _sobre = false;
  _animar(0.0);
}
void BotaoJanela::mouseReleaseEvent(QMouseEvent* e) {
  // The tap counts on release inside the button, so sliding off before letting go cancels it.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Q_EMIT tocado();
}

void BotaoJanela::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (_opacidadeFundo > 0) {
    QColor fundo = _hoverFundo;
    // Scales the colour's own alpha, so a translucent hover colour ends at its own strength and
    // not at full opacity.
    fundo.setAlphaF(fundo.alphaF() * _opacidadeFundo);
    p.fillRect(rect(), fundo);
  }
  p.setPen(QPen(corIcone(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  // In the 46 x 32 button the drawing spans x 18 to 28 and y 11 to 21.
  const QRectF q(QPointF(width() / 2.0 - 5, height() / 2.0 - 5), QSizeF(10, 10));  // 14 px box, 10 px drawing
  if (_icone == QLatin1String("janelaMinimizar")) {
    p.drawLine(QPointF(q.left(), q.center().y()), QPointF(q.right(), q.center().y()));
  } else if (_icone == QLatin1String("janelaMaximizar")) {
    p.drawRoundedRect(q, 1.5, 1.5);
  } else if (_icone == QLatin1String("janelaRestaurar")) {
    // The front window is a 7.5 px square at the lower left. The path below traces the part of the
    // back window that shows behind it, starting on the front's top edge and ending on its right
    // edge.
    p.drawRoundedRect(q.adjusted(0, 2.5, -2.5, 0), 1.5, 1.5);
    QPainterPath atras;
    atras.moveTo(q.left() + 2.5, q.top() + 2.5);
    atras.lineTo(q.left() + 2.5, q.top());
    atras.lineTo(q.right(), q.top());
    atras.lineTo(q.right(), q.bottom() - 2.5);
    atras.lineTo(q.right() - 2.5, q.bottom() - 2.5);
    p.drawPath(atras);
  } else if (_icone == QLatin1String("fechar")) {
    p.drawLine(q.topLeft(), q.bottomRight());
    p.drawLine(q.topRight(), q.bottomLeft());
  }
}
