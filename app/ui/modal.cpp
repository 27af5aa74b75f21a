#include "app/ui/modal.h"

#include <QApplication>
#include <QTimer>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>

#include "app/ui/botao.h"
#include "app/ui/camadas.h"
#include "app/ui/cores.h"
#include "app/ui/curvas.h"
#include "app/ui/decoracao.h"
#include "app/ui/foco.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"

// ---- BotaoFechar

BotaoFechar::BotaoFechar(std::function<void()> acao, QColor fundo, QWidget* pai)
    : Clicavel(pai), _fundo(fundo), _quente(new Animacao(this, 150, &curvas::easeOut)) {
  setFixedSize(32, 32);
  definirTooltip(QStringLiteral("Fechar"));
  definirOnTap(std::move(acao));
}

void BotaoFechar::estadoAlterado(const EstadoClique& e) { _quente->irPara(e.hover || e.foco ? 1 : 0); }

void BotaoFechar::pintar(QPainter& p, const EstadoClique&) {
  p.setPen(Qt::NoPen);
  p.setBrush(cores::misturar(_fundo, T::secundarioHover(), _quente->v()));
  p.drawEllipse(QRectF(0, 0, 32, 32));
  p.setFont(fontePx(19.2));
  p.setPen(T::tinta());
  p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("×"));
}

// ---- AcoesModal

AcoesModal::AcoesModal(const QList<QWidget*>& botoes, QWidget* pai) : QWidget(pai) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 19, 0, 0);
  l->setSpacing(10);
  for (QWidget* b : botoes) {
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    l->addWidget(b, 1);
  }
}

// ---- the dialog layer

namespace modal {

void Estado::concluir(std::optional<std::any> r) {
  if (concluido) return;
  concluido = true;
  resultado = std::move(r);
  if (auto h = std::exchange(espera, nullptr)) {
    // The caller resumes on the next turn, not inside the click that closed the dialog.
    QMetaObject::invokeMethod(qApp, [h] { h.resume(); }, Qt::QueuedConnection);
  }
}

namespace {

constexpr qreal kMargemPagina = 24;
constexpr qreal kSombra = 8;
constexpr int kFadeMs = 120;
// One frame at 60 Hz.
constexpr int kQuadroMs = 16;

// The card's fade-out: it no longer changes once closing, so it is drawn once and its picture
// faded, instead of painting every control of the card again on each frame of the fade.
class OpacidadeCongelada : public QGraphicsEffect {
 public:
  OpacidadeCongelada(qreal opacidade, QObject* pai) : QGraphicsEffect(pai), _opacidade(opacidade) {}
  void definirOpacidade(qreal o) {
    if (qFuzzyCompare(o, _opacidade)) return;
    _opacidade = o;
    update();
  }

 protected:
  void draw(QPainter* p) override {
    if (_foto.isNull()) _foto = sourcePixmap(Qt::LogicalCoordinates, &_deslocamento, QGraphicsEffect::NoPad);
    if (_foto.isNull() || _opacidade <= 0) return;
    p->save();
    p->setOpacity(_opacidade);
    p->drawPixmap(_deslocamento, _foto);
    p->restore();
  }
  void sourceChanged(ChangeFlags f) override {
    if (f & (SourceBoundingRectChanged | SourceAttached)) _foto = QPixmap();
  }

 private:
  qreal _opacidade;
  QPixmap _foto;
  QPoint _deslocamento;
};

QList<QPointer<QWidget>>& lista() {
  static QList<QPointer<QWidget>> l;
  return l;
}

class CartaoModal : public QWidget {
 public:
  CartaoModal(QWidget* pai, const OpcoesModal& op) : QWidget(pai), _op(op) {}
  QWidget* titulo = nullptr;
  QWidget* conteudo = nullptr;  // the content, or the scroll area holding it
  QWidget* corpo = nullptr;     // the content itself
  BotaoFechar* fechar = nullptr;

  QRectF caixa() const { return QRectF(0, 0, width() - kSombra, height() - kSombra); }

  qreal alturaDesejada(qreal largura) const {
    const qreal dentro = largura - 2 * _op.padding;
    qreal h = 2 * _op.padding;
    if (titulo) h += titulo->heightForWidth(qRound(dentro - 28)) + 19.2;
    if (corpo) h += corpo->hasHeightForWidth() ? corpo->heightForWidth(qRound(dentro)) : corpo->sizeHint().height();
    return h;
  }

  void dispor() {
    const QRectF c = caixa();
    const qreal pad = _op.padding;
    const qreal dentro = c.width() - 2 * pad;
    qreal y = pad;
    if (titulo) {
      const int h = titulo->heightForWidth(qRound(dentro - 28));
      titulo->setGeometry(qRound(pad), qRound(y), qRound(dentro - 28), h);
      y += h + 19.2;
    }
    if (conteudo && conteudo != corpo && corpo && corpo->hasHeightForWidth()) {
      // The scroll area sizes its content by the content's minimum, which for wrapped text is
      // its height at a few pixels wide: pin it to the height the card was measured with.
      corpo->setMinimumHeight(corpo->heightForWidth(qRound(dentro)));
    }
    if (conteudo) conteudo->setGeometry(qRound(pad), qRound(y), qRound(dentro), std::max(0, qRound(c.height() - pad - y)));
    if (fechar) fechar->move(qRound(c.right() - 10 - 32), 10);
    if (_op.decoracao && conteudo) {
      const Decoracao d = _op.decoracao().caixa;
      QPainterPath caminho;
      const qreal r = std::max<qreal>(0, d.raio - d.borda);
      caminho.addRoundedRect(c.adjusted(d.borda, d.borda, -d.borda, -d.borda).translated(-QPointF(conteudo->pos())), r, r);
      conteudo->setMask(QRegion(caminho.toFillPolygon().toPolygon()));
    }
  }
  DecoracaoComBrilho decoracaoAtual() const { return _op.decoracao ? _op.decoracao() : DecoracaoComBrilho{decoracao::flutuante(), {}}; }

 protected:
  void resizeEvent(QResizeEvent*) override { dispor(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    decoracao::pintar(p, caixa(), decoracaoAtual().caixa);
  }

 private:
  OpcoesModal _op;
};

class CamadaModal : public QWidget {
 public:
  CamadaModal(QWidget* overlay, OpcoesModal op, std::shared_ptr<Estado> estado)
      : QWidget(overlay), _op(std::move(op)), _estado(std::move(estado)), _fade(new Animacao(this, kFadeMs)) {
    setObjectName(QStringLiteral("camadaModal"));
    setAccessibleName(QStringLiteral("Fechar"));
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(overlay->rect());
    overlay->installEventFilter(this);
    _cartao = new CartaoModal(this, _op);
    connect(_fade, &QVariantAnimation::finished, this, [this] { aoFimDoFade(); });
    lista().append(this);
  }

  ~CamadaModal() override {
    lista().removeAll(this);
    if (!_estado->concluido) {
      // Torn down with the root: a dismissal like any other.
      if (_op.aoFechar) QTimer::singleShot(0, qApp, _op.aoFechar);
      _estado->concluir(std::nullopt);
    }
  }

  CartaoModal* cartao() const { return _cartao; }
  // How dark the barrier is now, 0..1.
  qreal barreira() const {
    const qreal v = _fade->v();
    return _fechando ? std::min<qreal>(1, v * _escalaFechando) : _herdada + (1 - _herdada) * v;
  }
  // An older layer still fading out under a new one: it goes at once, and the new layer's
  // barrier starts from its darkness (no flash). Otherwise every frame of its fade would
  // repaint the whole window, and the new card above it, again.
  qreal encerrarFade() {
    const qreal b = barreira();
    _fade->stop();
    hide();
    deleteLater();
    return b;
  }

  void montar(QWidget* conteudo) {
    if (!_op.titulo.isEmpty()) {
      _cartao->titulo = new Rotulo(_op.titulo.toUpper(), [] { return Tx::cartaz(19.2); }, _cartao);
    }
    _cartao->corpo = conteudo;
    // The card follows its content's height (content that loads after opening).
    if (conteudo) conteudo->installEventFilter(this);
    if (conteudo && !_op.semRolagem) {
      auto* rolagem = new QScrollArea(_cartao);
      rolagem->setFrameShape(QFrame::NoFrame);
      rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      rolagem->setWidgetResizable(true);
      rolagem->viewport()->setAutoFillBackground(false);
      rolagem->setAutoFillBackground(false);
      rolagem->setWidget(conteudo);
      conteudo->setAutoFillBackground(false);  // setWidget turns it on: a box inside the card
      _cartao->conteudo = rolagem;
    } else if (conteudo) {
      conteudo->setParent(_cartao);
      _cartao->conteudo = conteudo;
    }
    _cartao->fechar = new BotaoFechar([this] { fechar(false, std::nullopt); }, Qt::transparent, _cartao);
    posicionar();
  }

  void abrir(qreal barreiraHerdada) {
    _herdada = barreiraHerdada;
    camadas::mostrar(this);
    const bool instante = movimentoReduzido().valor();
    _fade->irPara(1, instante);
    // The first paint already shows the card: a first frame at opacity 0 would only delay it.
    if (!instante) _fade->setCurrentTime(kQuadroMs);
    iniciarOpacidade();
    // Focus moves into the card: its first focusable control, else the layer itself.
    setFocus(Qt::OtherFocusReason);
    focusNextPrevChild(true);
  }

  void fechar(bool porFechar, std::optional<std::any> resultado) {
    if (_fechando) return;
    _fechando = true;
    setProperty("fechando", true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!porFechar && _op.aoFechar) QTimer::singleShot(0, qApp, _op.aoFechar);
    _estado->concluir(std::move(resultado));
    const qreal v = _fade->v();
    _escalaFechando = v > 0 ? barreira() / v : 1;
    if (movimentoReduzido().valor()) {
      hide();
      deleteLater();
      return;
    }
    iniciarOpacidade();
    _fade->irPara(0);
  }

  bool fechando() const { return _fechando; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), comAlfa(T::noite(), 0.6 * barreira()));
    if (_op.decoracao) {
      const DecoracaoComBrilho d = _cartao->decoracaoAtual();
      decoracao::pintarBrilho(p, _cartao->caixa().translated(_cartao->pos()), d.caixa.raio, d.brilho, _fade->v());
    }
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (!_cartao->geometry().contains(e->position().toPoint())) fechar(false, std::nullopt);
  }

  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      fechar(false, std::nullopt);
      return;
    }
    QWidget::keyPressEvent(e);
  }

  // Tab cycles inside the card.
  bool focusNextPrevChild(bool proximo) override {
    QList<QWidget*> alvos;
    for (QWidget* w = _cartao->nextInFocusChain(); w && w != _cartao; w = w->nextInFocusChain()) {
      if (_cartao->isAncestorOf(w) && w->isVisibleTo(_cartao) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
        alvos.append(w);
      if (alvos.size() > 500) break;
    }
    if (alvos.isEmpty()) return true;
    const int atual = alvos.indexOf(QApplication::focusWidget());
    int i = atual < 0 ? (proximo ? 0 : int(alvos.size()) - 1) : (atual + (proximo ? 1 : -1) + int(alvos.size())) % int(alvos.size());
    alvos[i]->setFocus(proximo ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }

  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == parent() && e->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      posicionar();
    }
    if (o == _cartao->corpo && e->type() == QEvent::LayoutRequest && !_fechando) posicionar();
    return QWidget::eventFilter(o, e);
  }

 private:
  void posicionar() {
    const qreal W = width(), H = height();
    qreal largura = std::max<qreal>(0, std::min(_op.largura, W - 2 * kMargemPagina));
    qreal altura = std::max<qreal>(0, std::min({_cartao->alturaDesejada(largura), 0.88 * H, H - 2 * kMargemPagina}));
    if (_op.tamanho) {
      const QSizeF t = _op.tamanho(QSizeF(W, H));
      largura = std::max<qreal>(0, std::min(t.width(), W - kSombra));
      altura = std::max<qreal>(0, std::min(t.height(), H - kSombra));
    }
    _cartao->setGeometry(QRect(qRound((W - largura) / 2), qRound((H - altura) / 2), qCeil(largura + kSombra), qCeil(altura + kSombra)));
    _cartao->dispor();
  }

  void iniciarOpacidade() {
    if (movimentoReduzido().valor()) return;
    if (_fechando) {
      // Until the fade first moves, the card looks as it did: its picture is taken then, in the
      // frame that changes it, not in the frame the close lands in (often the one that shows
      // what the dialog's action changed behind it).
      auto congelar = [this] {
        auto* ef = new OpacidadeCongelada(_fade->v(), _cartao);
        _cartao->setGraphicsEffect(ef);
        connect(_fade, &QVariantAnimation::valueChanged, ef, [this, ef] { ef->definirOpacidade(_fade->v()); });
      };
      if (_cartao->graphicsEffect()) {
        congelar();  // still fading in: the effect takes over at once
        return;
      }
      connect(_fade, &QVariantAnimation::valueChanged, this, congelar, Qt::SingleShotConnection);
      return;
    }
    auto* ef = new QGraphicsOpacityEffect(_cartao);
    ef->setOpacity(_fade->v());
    _cartao->setGraphicsEffect(ef);
    connect(_fade, &QVariantAnimation::valueChanged, ef, [this, ef] { ef->setOpacity(_fade->v()); });
  }

  void aoFimDoFade() {
    // The effect only lives during the fade (nested effects misbehave).
    _cartao->setGraphicsEffect(nullptr);
    if (_fechando) {
      hide();
      deleteLater();
    }
  }

  OpcoesModal _op;
  std::shared_ptr<Estado> _estado;
  Animacao* _fade;
  CartaoModal* _cartao;
  bool _fechando = false;
  qreal _herdada = 0;
  qreal _escalaFechando = 1;
};

}  // namespace

std::shared_ptr<Estado> abrir(std::function<QWidget*(QWidget*, Fechar)> construtor, OpcoesModal op) {
  QWidget* overlay = camadas::overlayRaiz();
  if (!overlay) return nullptr;
  auto estado = std::make_shared<Estado>();
  qreal herdada = 0;
  for (const QPointer<QWidget>& w : QList<QPointer<QWidget>>(lista()))
    if (auto* c = static_cast<CamadaModal*>(w.data()); c && c->fechando() && c->isVisible()) herdada = std::max(herdada, c->encerrarFade());
  auto* camada = new CamadaModal(overlay, std::move(op), estado);
  QPointer<CamadaModal> viva(camada);
  QWidget* conteudo = construtor(camada->cartao(), [viva](std::optional<std::any> r) {
    // Idempotent, and only ever this dialog's own layer.
    if (viva) viva->fechar(true, std::move(r));
  });
  camada->montar(conteudo);
  camada->abrir(herdada);
  return estado;
}

QList<QWidget*> abertos() {
  QList<QWidget*> r;
  for (const auto& w : lista())
    if (w && !w->property("fechando").toBool()) r.append(w);
  return r;
}

}  // namespace modal

// ---- confirmar

namespace {

class CorpoConfirmacao : public QWidget {
 public:
  CorpoConfirmacao(QWidget* pai, AcaoConfirmar acao, const QString& rotulo, const QString& conteudo,
                   std::function<void(std::optional<bool>)> fechar)
      : QWidget(pai), _acao(std::move(acao)), _fechar(std::move(fechar)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(new Rotulo(conteudo, [] { return Tx::corpo(14.08, OpcoesCorpo{1.5, std::nullopt, 400}); }, this));
    _erro = new Erro(QString(), this);
    _erro->setContentsMargins(0, 12, 0, 0);
    l->addSpacing(0);
    l->addWidget(_erro);
    auto* bCancelar = new Botao(opcoesBotao(QStringLiteral("Cancelar")), [this] { _fechar(false); });
    _confirmar = new Botao(opcoesBotao(rotulo, TipoBotao::perigo), [this] { executar(this); });
    l->addWidget(new AcoesModal({bCancelar, _confirmar}, this));
  }

  Botao* botaoConfirmar() const { return _confirmar; }

 private:
  bool encerrado() const {
    for (const QWidget* w = this; w; w = w->parentWidget())
      if (w->property("fechando").toBool()) return true;
    return false;
  }

  static QCoro::Task<> executar(QPointer<CorpoConfirmacao> eu) {
    eu->_confirmar->definirOcupado(true);
    eu->_erro->definirTexto(QString());
    const AcaoConfirmar acao = eu->_acao;
    std::optional<QString> erro;
    try {
      auto tarefa = acao();  // named: GCC 12 mishandles temporaries in co_await
      erro = co_await std::move(tarefa);
    } catch (const std::exception& e) {
      qWarning("confirmar: a ação falhou: %s", e.what());
      erro = QString::fromUtf8(kErroGenerico);
    } catch (...) {
      qWarning("confirmar: a ação falhou");
      erro = QString::fromUtf8(kErroGenerico);
    }
    // Dismissed while the action ran: its outcome is dropped.
    if (!eu || eu->encerrado()) co_return;
    if (!erro) {
      eu->_fechar(true);
      co_return;
    }
    eu->_erro->definirTexto(*erro);
    eu->_confirmar->definirOcupado(false);
    eu->updateGeometry();
  }

  AcaoConfirmar _acao;
  std::function<void(std::optional<bool>)> _fechar;
  Erro* _erro;
  Botao* _confirmar;
};

}  // namespace

QCoro::Task<bool> confirmar(AcaoConfirmar acao, QString rotuloConfirmar, QString conteudo, QString titulo) {
  OpcoesModal op;
  op.titulo = std::move(titulo);
  std::function<QWidget*(QWidget*, std::function<void(std::optional<bool>)>)> construtor =
      [acao = std::move(acao), rotuloConfirmar, conteudo](QWidget* pai, std::function<void(std::optional<bool>)> fechar) {
        return new CorpoConfirmacao(pai, acao, rotuloConfirmar, conteudo, std::move(fechar));
      };
  // Named: GCC 12 mishandles temporaries in co_await expressions.
  auto tarefa = abrirModal<bool>(std::move(construtor), std::move(op));
  const std::optional<bool> r = co_await std::move(tarefa);
  co_return r.value_or(false);
}
