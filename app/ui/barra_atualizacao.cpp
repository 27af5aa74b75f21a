/*
 * Wraps the application view and shows the updater's state around it: a 32 px strip on top, a
 * screen over everything, or nothing. BarraAtualizacao reads that state from a FonteAtualizacao;
 * when the source emits mudou, montar throws the strip or screen away and builds it anew. Because
 * the buttons are that short-lived, a running installation is remembered in _aplicando and not in
 * them. A press goes through reiniciar to the source's aplicar, whose result is awaited in a
 * coroutine and ends in leaving the application or in a toast.
 */
#include "app/ui/barra_atualizacao.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <QtMath>

#include "app/foundation/desktop.h"
#include "app/ui/arte_raster.h"
#include "app/ui/botao.h"
#include "app/ui/decoracao.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "app/ui/toast.h"

namespace {

constexpr auto kLogo = "assets/img/logo-transparente.svg";

// Forwards to the two singletons and relays the updater's mudou as its own, so the bar has one
// signal to follow.
class FontePadrao : public FonteAtualizacao {
 public:
  FontePadrao() { connect(&Atualizador::i(), &Atualizador::mudou, this, &FonteAtualizacao::mudou); }
  EstadoAtualizacao estado() const override { return Atualizador::i().estado(); }
  std::optional<QString> versao() const override {
    const auto& v = Atualizador::i().versao();
    return v ? std::optional(v->versao) : std::nullopt;
  }
  bool pronta() const override { return !Atualizador::i().arquivo().isEmpty(); }
  bool emChamada() const override { return Atualizador::i().emChamada && Atualizador::i().emChamada(); }
  QCoro::Task<bool> aplicar() override { return Atualizador::i().aplicar(false, true); }
  void sair() override { Desktop::i().sair(); }
};

class Faixa : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), T::card());
    p.fillRect(QRectF(0, height() - 1, width(), 1), T::tinta15());
  }
};

class Giro : public QWidget {
 public:
  explicit Giro(QWidget* pai) : QWidget(pai), _anim(new QVariantAnimation(this)) {
    setFixedSize(22, 22);
    _anim->setStartValue(0.0);
    _anim->setEndValue(360.0);
    _anim->setDuration(900);
    _anim->setLoopCount(-1);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
    _anim->start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(T::acento(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Negating the value turns the arc clockwise: at 90 it starts at -1440, which is six o'clock.
    // The span stays three quarters of a circle.
    p.drawArc(QRectF(1, 1, 20, 20), int(-_anim->currentValue().toDouble() * 16), 270 * 16);
  }

 private:
  QVariantAnimation* _anim;
};

class Pilula : public QWidget {
 public:
  Pilula(const QString& texto, QWidget* pai) : QWidget(pai), _texto(texto) {
    const QFontMetricsF fm(fontePx(12.5, 600));
    setFixedSize(qCeil(fm.horizontalAdvance(texto) + 20), qCeil(fm.height() + 8));
    setAccessibleName(texto);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(T::tinta15(), 1));
    p.setBrush(T::secundario());
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(fontePx(12.5, 600));
    p.setPen(T::acento());
    p.drawText(rect(), Qt::AlignCenter, _texto);
  }

 private:
  QString _texto;
};

// pronta chooses between a restart button and a spinner once, in the constructor. The step from
// downloading to ready therefore comes from montar building a new Tela, not from this one
// changing.
class Tela : public QWidget {
 public:
  Tela(bool pronta, const std::optional<QString>& versao, std::function<void()> reiniciar, QWidget* pai) : QWidget(pai) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Atualização necessária"));
    auto* rolagem = new QScrollArea(this);
    rolagem->setFrameShape(QFrame::NoFrame);
    rolagem->setWidgetResizable(true);
    rolagem->viewport()->setAutoFillBackground(false);
    auto* fundo = new QWidget;
    fundo->setAutoFillBackground(false);
    auto* centro = new QVBoxLayout(fundo);
    centro->setContentsMargins(24, 24, 24, 24);
    auto* cartao = new QWidget(fundo);
    // A 420 px box plus 8 px for the shadow to its right. The right and bottom margins and the
    // event filter repeat the same 8, so these change together.
    cartao->setFixedWidth(420 + 8);
    auto* fundoLogo = new ArteRaster(QString::fromLatin1(kLogo), 260, 260, Ajuste::contain, Qt::AlignCenter, std::nullopt, cartao);
    _fundoLogo = fundoLogo;
    auto* v = new QVBoxLayout(cartao);
    v->setContentsMargins(32, 32, 32 + 8, 28 + 8);
    v->setSpacing(0);
    v->addWidget(new ArteRaster(QString::fromLatin1(kLogo), 84, 84, Ajuste::contain, Qt::AlignCenter, std::nullopt, cartao), 0,
                 Qt::AlignHCenter);
    v->addSpacing(18);
    auto* titulo = new Rotulo(QStringLiteral("ATUALIZAÇÃO NECESSÁRIA"), [] { return Tx::cartaz(26); }, cartao);
    titulo->definirAlinhamento(Qt::AlignHCenter);
    v->addWidget(titulo);
    v->addSpacing(14);
    const QString texto = pronta ? QStringLiteral("Esta versão do Ondrel não é mais compatível com o servidor. A atualização já foi baixada: é só reiniciar.")
                                 : QStringLiteral("Esta versão do Ondrel não é mais compatível com o servidor. Baixando a atualização…");
    auto* corpo = new Rotulo(texto, [] { return Tx::corpo(14.4, OpcoesCorpo{1.45, T::tinta70(), 400}); }, cartao);
    corpo->definirAlinhamento(Qt::AlignHCenter);
    v->addWidget(corpo);
    if (versao) {
      v->addSpacing(12);
      v->addWidget(new Pilula(QStringLiteral("versão ") + *versao, cartao), 0, Qt::AlignHCenter);
    }
    v->addSpacing(22);
    if (pronta) {
      botao = new Botao(opcoesBotao(QStringLiteral("Atualizar e reiniciar"), TipoBotao::primario, 44), std::move(reiniciar), cartao);
      v->addWidget(botao);
    } else {
      v->addWidget(new Giro(cartao), 0, Qt::AlignHCenter);
    }
    // The filter reads _cartao and _fundoLogo, so both are set before it is installed.
    _cartao = cartao;
    cartao->installEventFilter(this);
    centro->addStretch();
    centro->addWidget(cartao, 0, Qt::AlignHCenter);
    centro->addStretch();
    rolagem->setWidget(fundo);
    _rolagem = rolagem;
  }
  Botao* botao = nullptr;

 protected:
  // Paints and arranges on behalf of the card, which is a plain QWidget. The decoration is drawn
  // before the card handles its own paint event, and returning false lets that event go on; the
  // children then paint on top.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == _cartao && e->type() == QEvent::Paint) {
      QPainter p(_cartao);
      decoracao::pintar(p, QRectF(0, 0, _cartao->width() - 8, _cartao->height() - 8), decoracao::flutuante());
    }
    if (o == _cartao && e->type() == QEvent::Resize) {
      // The large logo is outside the layout and hangs 50 px past the box's corner: with the 428
      // px card its x is 210, so it reaches 470 where the box ends at 420, and the card widget's
      // edge clips the rest. lower() keeps it beneath the text.
      _fundoLogo->move(_cartao->width() - 8 - 260 + 50, _cartao->height() - 8 - 260 + 50);
      _fundoLogo->lower();
    }
    return false;
  }
  void resizeEvent(QResizeEvent*) override { _rolagem->setGeometry(rect()); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), T::fundo());
    QRadialGradient g(QPointF(width() / 2.0, 0.4 * height()), 0.9 * std::min(width(), height()));
    g.setColorAt(0, comAlfa(QColor(0x9B, 0x80, 0xEC), 0.16));
    g.setColorAt(0.45, comAlfa(QColor(0x4A, 0xEC, 0x7D), 0.05));
    g.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), g);
  }
  bool focusNextPrevChild(bool) override {
    // Tab stays on the screen: the application under it is out of reach.
    if (botao && !botao->hasFocus()) botao->setFocus(Qt::TabFocusReason);
    // Returning true without a move makes Qt take the Tab as handled and look no further, also
    // when there is a spinner and no button.
    return true;
  }

 private:
  QWidget* _cartao;
  QScrollArea* _rolagem;
  ArteRaster* _fundoLogo;
};

}  // namespace

std::unique_ptr<FonteAtualizacao> FonteAtualizacao::padrao() { return std::make_unique<FontePadrao>(); }

BarraAtualizacao::BarraAtualizacao(QWidget* filho, std::unique_ptr<FonteAtualizacao> fonte, QWidget* pai)
    : QWidget(pai), _fonte(std::move(fonte)), _filho(filho) {
  filho->setParent(this);
  connect(_fonte.get(), &FonteAtualizacao::mudou, this, &BarraAtualizacao::montar);
  montar();
}

BarraAtualizacao::~BarraAtualizacao() = default;

QString BarraAtualizacao::textoFaixa() const {
  return QStringLiteral("Atualização ") + _fonte->versao().value_or(QString()) +
         QStringLiteral(" pronta. Ela instala sozinha quando você fechar o Ondrel.");
}

// Looks the button up in whatever shows now, since montar replaces it. The result is null while
// the screen has its spinner, while the strip is up during a call, and when neither is up.
Botao* BarraAtualizacao::botaoReiniciar() const {
  if (_tela) return _tela->findChild<Botao*>();
  if (_faixa) return _faixa->findChild<Botao*>();
  return nullptr;
}

void BarraAtualizacao::montar() {
  delete _faixa;
  _faixa = nullptr;
  if (_tela) {
    // Deletion waits for the event loop, so the screen is hidden first and stops covering the view
    // at once.
    _tela->hide();
    _tela->deleteLater();
    _tela = nullptr;
  }
  const EstadoAtualizacao e = _fonte->estado();
  const bool chamada = _fonte->emChamada();
  QPointer<BarraAtualizacao> eu(this);
  auto reiniciar = [eu] {
    if (eu) eu->reiniciar();
  };
  // A ready update shows the strip even during a call, but without its button. A refused version
  // shows the screen only outside a call; the mudou at the call's end brings montar back here to
  // raise it.
  if (e == EstadoAtualizacao::pronta) {
    auto* f = new Faixa(this);
    auto* l = new QHBoxLayout(f);
    l->setContentsMargins(12, 0, 12, 0);
    l->setSpacing(0);
    l->addWidget(new ArteRaster(QString::fromLatin1(kLogo), 18, 18, Ajuste::contain, Qt::AlignCenter, std::nullopt, f));
    l->addSpacing(8);
    auto* t = new Rotulo(textoFaixa(), [] { return Tx::corpo(12, T::tinta70()); }, f);
    t->definirMaxLinhas(1);
    l->addWidget(t, 1, Qt::AlignVCenter);
    if (!chamada) {
      OpcoesBotao op = opcoesBotao(QStringLiteral("Reiniciar agora"), TipoBotao::comum, 26);
      auto* b = new Botao(op, reiniciar, f);
      b->definirOcupado(_aplicando);
      l->addWidget(b);
    }
    _faixa = f;
    f->show();
  } else if (e == EstadoAtualizacao::obrigatoria && !chamada) {
    auto* t = new Tela(_fonte->pronta(), _fonte->versao(), reiniciar, this);
    if (t->botao) t->botao->definirOcupado(_aplicando);
    _tela = t;
    t->show();
    t->raise();
    t->setFocus(Qt::OtherFocusReason);
  }
  // Under the screen nothing of the application takes a click, a key or the focus.
  _filho->setEnabled(!_tela);
  // The handler ignores its event, so it doubles as the layout step after a rebuild.
  resizeEvent(nullptr);
}

void BarraAtualizacao::resizeEvent(QResizeEvent*) {
  const int topo = _faixa ? 32 : 0;
  if (_faixa) _faixa->setGeometry(0, 0, width(), 32);
  // At 800 px high the strip leaves the view 768 px from y 32; in a window shorter than the strip
  // the height stops at 0.
  _filho->setGeometry(0, topo, width(), std::max(0, height() - topo));
  if (_tela) _tela->setGeometry(rect());
}

namespace {
// The parameters are taken by value because the coroutine's frame outlives the call that starts
// it. The bar may be destroyed during the wait, so fim runs only if eu is still set; that is why
// the callback in reiniciar uses eu without a check.
QCoro::Task<> aplicarEReiniciar(QPointer<BarraAtualizacao> eu, QCoro::Task<bool> tarefa, std::function<void(bool)> fim) {
  const bool ok = co_await std::move(tarefa);
  if (!eu) co_return;
  fim(ok);
}
}  // namespace

void BarraAtualizacao::reiniciar() {
  // A second press while the installer is being checked would start a second one.
  if (_aplicando) return;
  _aplicando = true;
  if (Botao* b = botaoReiniciar()) b->definirOcupado(true);
  QPointer<BarraAtualizacao> eu(this);
  aplicarEReiniciar(eu, _fonte->aplicar(), [eu](bool ok) {
    eu->_aplicando = false;
    // Looked up again and not captured, because montar may have built another button during the
    // wait.
    if (Botao* b = eu->botaoReiniciar()) b->definirOcupado(false);
    if (ok) {
      eu->_fonte->sair();
      return;
    }
    mostrarToast(QStringLiteral("Não foi possível instalar a atualização."), {QStringLiteral("Tente de novo daqui a pouco."), true});
  });
}
