/*
 * Shows one context menu at a time, plus popovers, as child widgets of the root overlay. abrir and
 * abrirNoPonto first close the menu that is up, then build a CamadaMenu that makes one row widget
 * per ItemMenu, measures the rows and fixes its own size; mostrar places it, records it in the
 * shared Estado, publishes its key through aberto and gives it the focus. An application-wide
 * event filter, installed at first use, watches mouse presses and closes whatever they miss.
 * Closing hides a layer at once and leaves its deletion to the event loop.
 */
#include "app/ui/menu_contexto.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>
#include <climits>

#include "app/foundation/relogio.h"
#include "app/ui/camadas.h"
#include "app/ui/clicavel.h"
#include "app/ui/controles.h"
#include "app/ui/cores.h"
#include "app/ui/curvas.h"
#include "app/ui/decoracao.h"
#include "app/ui/foco.h"
#include "app/ui/icone.h"
#include "app/ui/paleta.h"
#include "app/ui/ponto_status.h"
#include "app/ui/rotulo.h"
#include "app/ui/texto.h"

// A plain row is what remains when separador, titulo and deslizante are unset. Status, marcado and
// perigo keep their defaults here; a caller sets them on the returned value.
ItemMenu ItemMenu::item(QString rotulo, std::function<void()> onTap, std::optional<QString> icone) {
  ItemMenu i;
  i.rotulo = std::move(rotulo);
  i.onTap = std::move(onTap);
  i.icone = std::move(icone);
  return i;
}

ItemMenu ItemMenu::separadorLinha() {
  ItemMenu i;
  i.separador = true;
  return i;
}

ItemMenu ItemMenu::cabecalho(QString titulo) {
  ItemMenu i;
  i.titulo = std::move(titulo);
  return i;
}

// The slider runs from 0 to maximo. Without padrao the row gets no restore button.
ItemMenu ItemMenu::controleDeslizante(QString rotulo, int valor, std::function<void(int)> aoMudar, int maximo,
                                      std::optional<int> padrao) {
  ItemMenu i;
  i.deslizante = true;
  i.rotulo = std::move(rotulo);
  i.valor = valor;
  i.aoMudar = std::move(aoMudar);
  i.maximo = maximo;
  i.padrao = padrao;
  return i;
}

// Works in overlay coordinates and keeps 8 px to the edges. With H 600, a menu 200 high and an
// anchor from 550 to 580, abaixo first tries y 584; 784 passes 592, so the menu flips above the
// anchor to 550 - 200 - 4 = 346.
QPointF posicaoMenu(QSizeF overlay, QSizeF menu, QRectF r, ModoMenu modo) {
  const qreal W = overlay.width(), H = overlay.height(), w = menu.width(), h = menu.height();
  switch (modo) {
    case ModoMenu::abaixo: {
      const qreal x = limitar(r.left(), 8, W - w - 8);
      qreal y = r.bottom() + 4;
      if (y + h > H - 8) y = limitar(r.top() - h - 4, 8, H);
      return {x, y};
    }
    // Beside the anchor with tops level; when that runs past the bottom, the bottoms are made
    // level instead.
    case ModoMenu::aDireita: {
      const qreal x = limitar(r.right() + 8, 8, W - w - 8);
      qreal y = r.top();
      if (y + h > H - 8) y = limitar(r.bottom() - h, 8, H);
      return {x, y};
    }
    case ModoMenu::noPonto: break;
  }
  // Only the top left of r counts here, so a rectangle without a valid size will do.
  return {limitar(r.left(), 8, W - w - 8), limitar(r.top(), 8, H - h - 8)};
}

// With acima the content ends 6 px above the anchor; otherwise it starts at the anchor's own top
// and so covers it.
QPointF posicaoPopover(QSizeF overlay, QSizeF c, QRectF r, bool acima) {
  const qreal W = overlay.width(), H = overlay.height(), w = c.width(), h = c.height();
  const qreal x = limitar(r.left(), 8, W - w - 8);
  const qreal y = acima ? limitar(r.top() - h - 6, 8, H - h - 8) : limitar(r.top(), 8, H - h - 8);
  return {x, y};
}

// Never narrower than asked; wider when a row needs it, so no label is cut short (the caller
// keeps the box inside the window).
qreal larguraMenu(qreal natural, qreal largura) { return std::max(natural, largura); }

namespace {

constexpr qreal kPadding = 6.4;
constexpr int kSombra = 5;  // the menu shadow (4, 4) plus antialiasing

// Rows report the width they would like; the box takes the widest within its bounds.
class LinhaMenu {
 public:
  virtual ~LinhaMenu() = default;
  virtual qreal larguraNatural() const = 0;
};

class Separador : public QWidget, public LinhaMenu {
 public:
  explicit Separador(QWidget* pai) : QWidget(pai) { setFixedHeight(9); }
  qreal larguraNatural() const override { return 0; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(3.2, 4, width() - 6.4, 1), T::tinta15());
  }
};

class Titulo : public QWidget, public LinhaMenu {
 public:
  // The text is put in capitals before it is measured, so larguraNatural and the drawing agree.
  // The 6 above and 4 below in the height are the insets paintEvent takes off again.
  Titulo(const QString& texto, QWidget* pai) : QWidget(pai), _texto(texto.toUpper()) {
    setFixedHeight(qCeil(6 + QFontMetricsF(estilo().fonte).height() + 4));
    setAccessibleName(_texto);
  }
  qreal larguraNatural() const override { return 9.6 * 2 + QFontMetricsF(estilo().fonte).horizontalAdvance(_texto); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const EstiloTexto e = estilo();
    p.setFont(e.fonte);
    p.setPen(e.cor);
    const QRectF r = QRectF(rect()).adjusted(9.6, 6, -9.6, -4);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(e.fonte).elidedText(_texto, Qt::ElideRight, r.width()));
  }

 private:
  static EstiloTexto estilo() { return Tx::rotulo({std::nullopt, 10.4}); }
  QString _texto;
};

class Item : public Clicavel, public LinhaMenu {
 public:
  Item(const ItemMenu& i, QWidget* pai)
      : Clicavel(pai), _item(i), _quente(this, 150, &curvas::easeOut) {
    setFixedHeight(36);  // 34 and the 1.6 px below
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(i.rotulo);
    if (i.icone) _icone = new IconePintor(this, *i.icone, 15, 2, true);
    definirOnTap([this] { escolher(); });
  }
  // Must add up the same pieces that pintar lays out, or the label gets elided in a box that was
  // meant to fit it. A label of 100 px with an icon asks for 19.2 + 100 + 23 = 142.2. The label is
  // measured with fonte(), because a marked row is drawn in a heavier weight.
  qreal larguraNatural() const override {
    qreal w = 9.6 * 2 + QFontMetricsF(fonte()).horizontalAdvance(_item.rotulo);
    if (_icone) w += 15 + 8;
    if (_item.status) w += 10 + 10;
    if (_item.marcado) w += 8 + QFontMetricsF(fontePx(13.6)).horizontalAdvance(QStringLiteral("✓"));
    return w;
  }

 protected:
  // Keyboard focus heats the row just as hover does, so Tab shows the same highlight as the mouse.
  void estadoAlterado(const EstadoClique& e) override { _quente.irPara(e.hover || e.foco ? 1 : 0, movimentoReduzido().valor()); }
  void pintar(QPainter& p, const EstadoClique&) override {
    const qreal t = _quente.v();
    const QColor fundoQuente = _item.perigo ? T::destrutivo() : T::acento();
    const QColor corQuente = _item.perigo ? T::noite() : T::sobreAcento();
    const QColor corFria = _item.perigo ? T::destrutivo() : T::tinta();
    const QColor cor = cores::misturar(corFria, corQuente, t);
    const QRectF caixa(0, 0, width(), 34);
    if (t > 0) {
      p.setPen(Qt::NoPen);
      // The colour's own alpha is scaled by t, so the highlight fades in and out and a translucent
      // colour never gets stronger than it is.
      p.setBrush(comAlfa(fundoQuente, fundoQuente.alphaF() * t));
      p.drawRoundedRect(caixa, 6, 6);
    }
    qreal x = 9.6;
    if (_icone) {
      _icone->pintar(p, QPointF(x, (34 - 15) / 2.0), cor);
      x += 15 + 8;
    }
    if (_item.status) {
      pontos::pintar(p, QRectF(x, 12, 10, 10), *_item.status, T::elevado(), 0);
      x += 10 + 10;
    }
    const QFont f = fonte();
    p.setFont(f);
    p.setPen(cor);
    // The check mark is placed from the right edge first and the label gets what is left. In a row
    // 200 wide with a 12 px mark and no icon, fim goes from 190.4 to 170.4 and the label has
    // 160.8.
    qreal fim = width() - 9.6;
    if (_item.marcado) {
      const QFont fm = fontePx(13.6);
      const qreal wm = QFontMetricsF(fm).horizontalAdvance(QStringLiteral("✓"));
      p.setFont(fm);
      p.drawText(QRectF(fim - wm, 0, wm, 34), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("✓"));
      p.setFont(f);
      fim -= wm + 8;
    }
    const QRectF r(x, 0, std::max<qreal>(0, fim - x), 34);
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(f).elidedText(_item.rotulo, Qt::ElideRight, r.width()));
  }

 private:
  QFont fonte() const { return fontePx(13.6, _item.marcado ? 600 : 400); }
  void escolher() {
    auto f = _item.onTap;  // the menu (and this row) goes away first
    MenuContexto::fechar();
    // A row without onTap still closes the menu.
    if (f) f();
  }
  ItemMenu _item;
  AnimacaoSobDemanda _quente;
  IconePintor* _icone = nullptr;
};

class BotaoRestaurar : public Clicavel {
 public:
  BotaoRestaurar(const QString& texto, std::function<void()> f, QWidget* pai) : Clicavel(pai), _texto(texto) {
    setAccessibleName(texto);
    const QFontMetricsF fm(fontePx(12));
    setFixedSize(qCeil(fm.horizontalAdvance(texto) + 16), qCeil(fm.height() + 9.6));
    definirOnTap(std::move(f));
  }

 protected:
  void pintar(QPainter& p, const EstadoClique& e) override {
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(T::tinta15(), 1));
    p.setBrush(e.hover || e.foco ? T::secundarioHover() : T::mudo());
    p.drawRoundedRect(r, 12, 12);
    p.setFont(fontePx(12));
    p.setPen(T::tinta());
    p.drawText(rect(), Qt::AlignCenter, _texto);
  }

 private:
  QString _texto;
};

// A row that stays open while it is used: the slider and the restore button both go through mover,
// which keeps the value, the slider, the percentage text and the listener in step.
class ItemDeslizante : public QWidget, public LinhaMenu {
 public:
  ItemDeslizante(const ItemMenu& i, QWidget* pai) : QWidget(pai), _item(i), _valor(i.valor) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(6, 4, 6, 4);
    v->setSpacing(0);
    if (!i.rotulo.isEmpty()) {
      auto* c = new Rotulo(i.rotulo, [] { return Tx::corpo(11.5, T::tinta70()); }, this);
      v->addWidget(c);
      v->addSpacing(5);
    }
    auto* h = new QHBoxLayout;
    h->setSpacing(10);
    _deslizante = new Deslizante(i.valor, 0, i.maximo, [this](double x) { mover(int(std::lround(x))); }, std::nullopt, this);
    _deslizante->setAccessibleName(i.rotulo.isEmpty() ? QStringLiteral("Valor") : i.rotulo);
    h->addWidget(_deslizante, 1);
    _texto = new Rotulo(QString(), [] { return Tx::corpo(12.5, T::tinta70()); }, this);
    _texto->definirAlinhamento(Qt::AlignRight);
    _texto->setFixedWidth(38);
    h->addWidget(_texto);
    v->addLayout(h);
    if (i.padrao) {
      v->addSpacing(6);
      const int padrao = *i.padrao;
      _restaurar = new BotaoRestaurar(QStringLiteral("Restaurar %1%").arg(padrao), [this, padrao] { mover(padrao); }, this);
      v->addWidget(_restaurar, 0, Qt::AlignHCenter);
    }
    mostrar();
  }
  // Asks for no width, so the slider stretches to whatever the other rows and the requested width
  // give.
  qreal larguraNatural() const override { return 0; }
  int valor() const { return _valor; }

 private:
  void mover(int v) {
    _valor = v;
    _deslizante->definirValor(v);
    mostrar();
    // The row already shows the new value when the listener runs. The local copy keeps the
    // function alive for the length of the call, whatever the listener does to the menu.
    if (_item.aoMudar) {
      auto f = _item.aoMudar;
      f(v);
    }
  }
  void mostrar() { _texto->definirTexto(QString::number(_valor) + QLatin1Char('%')); }
  ItemMenu _item;
  int _valor;
  Deslizante* _deslizante;
  Rotulo* _texto;
  BotaoRestaurar* _restaurar = nullptr;
};

// Declared ahead because CamadaMenu calls it, while its body needs Estado, which in turn holds a
// CamadaMenu.
void fecharDeFora();

// The menu's box (with room for its shadow); it takes the keyboard and keeps Tab inside.
class CamadaMenu : public QWidget {
 public:
  // The layouts make the header, the footer and the rows descendants of this widget, so they are
  // destroyed with it. The size is worked out once, here, from the overlay's size at opening.
  CamadaMenu(QWidget* overlay, const QVector<ItemMenu>& itens, qreal largura, QWidget* cabecalho, QWidget* rodape,
             std::optional<QColor> fundo)
      : QWidget(overlay), _fundo(fundo) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Menu"));
    auto* externo = new QVBoxLayout(this);
    const int pad = qRound(kPadding);
    externo->setContentsMargins(pad, pad, pad + kSombra, pad + kSombra);
    auto* lista = new QWidget;
    auto* l = new QVBoxLayout(lista);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    // A header or footer (a peer's name, say) keeps to the asked width; only the menu's own rows
    // widen it, so no label is cut.
    qreal natural = 0, extras = 0;
    auto medir = [&extras](QWidget* w) { extras = std::max<qreal>(extras, w->sizeHint().width()); };
    if (cabecalho) {
      l->addWidget(cabecalho);
      medir(cabecalho);
    }
    for (const ItemMenu& i : itens) {
      QWidget* w;
      LinhaMenu* m;
      // Each row is both a QWidget and a LinhaMenu, two bases at different addresses. The cast
      // back to the concrete class lets the compiler adjust the pointer; a QWidget pointer cannot
      // be turned into a LinhaMenu one directly.
      if (i.separador) m = static_cast<Separador*>(w = new Separador(lista));
      else if (i.titulo) m = static_cast<Titulo*>(w = new Titulo(*i.titulo, lista));
      else if (i.deslizante) m = static_cast<ItemDeslizante*>(w = new ItemDeslizante(i, lista));
      else m = static_cast<Item*>(w = new Item(i, lista));
      natural = std::max(natural, m->larguraNatural());
      l->addWidget(w);
    }
    if (rodape) {
      l->addWidget(rodape);
      medir(rodape);
    }
    const QSizeF W = overlay->size();
    // Rows may widen the box freely, extras only up to 280 and only when less than 220 was asked.
    // With largura 180, rows of 200 and a header of 400, the rows want 212.8 and the header's
    // 412.8 is cut to 280, so w is 280. With largura 240 the header's share stays 240. The upper
    // bound is never below largura, as std::clamp requires.
    qreal w = std::max(larguraMenu(natural + 2 * kPadding, largura),
                       std::clamp<qreal>(extras + 2 * kPadding, largura, largura >= 220 ? largura : 280));
    // The overlay's width less 8 px a side has the last word, but a tiny overlay still leaves 40
    // px inside the padding.
    w = std::min(w, std::max<qreal>(2 * kPadding + 40, W.width() - 16));
    const qreal altura = lista->sizeHint().height() + 2 * pad;
    const qreal teto = W.height() - 16;
    // The second test keeps the scroll area's fixed height from falling to zero or below in a very
    // low overlay.
    if (altura > teto && teto > 2 * pad) {
      // Taller than the overlay: the rows scroll instead of running off its edges.
      auto* rolagem = new QScrollArea;
      rolagem->setFrameShape(QFrame::NoFrame);
      rolagem->setWidgetResizable(true);
      rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      rolagem->viewport()->setAutoFillBackground(false);
      lista->setAutoFillBackground(false);
      rolagem->setWidget(lista);
      rolagem->setFixedHeight(qFloor(teto - 2 * pad));
      externo->addWidget(rolagem);
      _caixa = QSizeF(w, teto);
    } else {
      externo->addWidget(lista);
      _caixa = QSizeF(w, altura);
    }
    // The widget is larger than the box by the shadow on the right and bottom. Placement and
    // outside tests use _caixa instead, so a press on the shadow counts as outside.
    resize(qCeil(_caixa.width()) + kSombra, qCeil(_caixa.height()) + kSombra);
  }

  QRectF caixa() const { return QRectF(QPointF(), _caixa); }
  QRect caixaGlobal() const { return QRect(mapToGlobal(QPoint(0, 0)), _caixa.toSize()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    decoracao::pintar(p, caixa(), decoracao::menu(_fundo));
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Keys that a focused row ignores climb to this widget, so Escape works from rows too. It goes
    // through fecharDeFora and therefore also records the key for abrir's 400 ms check.
    if (e->key() == Qt::Key_Escape) {
      fecharDeFora();
      return;
    }
    QWidget::keyPressEvent(e);
  }
  // Tab on a row is passed up the parents until it reaches this override, which is what keeps the
  // focus from leaving the menu.
  bool focusNextPrevChild(bool proximo) override {
    QList<QWidget*> alvos;
    for (QWidget* w : findChildren<QWidget*>())
      if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()) alvos.append(w);
    // Returning true without moving tells Qt the key was dealt with; false would let the focus
    // search go on.
    if (alvos.isEmpty()) return true;
    const int i = alvos.indexOf(QApplication::focusWidget());
    const int n = alvos.size();
    // Wraps at both ends: with 4 targets, forward from 3 gives 0 and back from 0 gives (0 + 3) % 4
    // = 3. Just after opening, the box itself has the focus and is not in the list, so i is -1 and
    // Tab starts at the first target, Shift+Tab at the last.
    const int j = i < 0 ? (proximo ? 0 : n - 1) : (i + (proximo ? 1 : n - 1)) % n;
    alvos[j]->setFocus(proximo ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }

 private:
  std::optional<QColor> _fundo;
  QSizeF _caixa;
};

class CamadaPopover : public QWidget {
 public:
  CamadaPopover(QWidget* overlay, QWidget* conteudo, QRectF ancora, bool acima)
      : QWidget(overlay), _conteudo(conteudo), _ancora(ancora), _acima(acima) {
    setAttribute(Qt::WA_TranslucentBackground);
    conteudo->setParent(this);
    conteudo->setMaximumSize(std::max(1, overlay->width() - 16), std::max(1, overlay->height() - 16));
    conteudo->installEventFilter(this);
    conteudo->show();
    posicionar();
  }
  QRect caixaGlobal() const { return QRect(mapToGlobal(QPoint(0, 0)), size()); }
  bool fechando = false;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // An event filter runs before the content has handled the event, so its size hint may still be
    // the old one; the queued call measures afterwards. A resize made by posicionar queues one
    // more pass, which ends there once the size already matches.
    if (o == _conteudo && (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize))
      QMetaObject::invokeMethod(this, [this] { posicionar(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(o, e);
  }

 private:
  void posicionar() {
    if (!_conteudo) return;
    // A widget without a layout can report a hint of -1, which the minimum size lifts. The
    // maximum, set from the overlay, is applied last and so wins.
    QSize s = _conteudo->sizeHint().expandedTo(_conteudo->minimumSize()).boundedTo(_conteudo->maximumSize());
    if (_conteudo->size() != s) _conteudo->resize(s);
    const QPointF p = posicaoPopover(parentWidget()->size(), s, _ancora, _acima);
    setGeometry(QRect(p.toPoint(), s));
  }
  QPointer<QWidget> _conteudo;
  // In overlay coordinates, kept so that content that grows or shrinks is placed against the same
  // rectangle again.
  QRectF _ancora;
  bool _acima;
};

// State shared by the whole process. mostrar sets camada and chave together and fechar clears them
// together; fechadoDeFora and fechadoEm outlive the menu so that abrir can recognise the click
// that closed it.
struct Estado {
  QPointer<CamadaMenu> camada;
  std::optional<ChaveMenu> chave;
  std::optional<ChaveMenu> fechadoDeFora;
  // Far in the past, yet halved so that subtracting it from the current time cannot overflow, as
  // LLONG_MIN itself would.
  qint64 fechadoEm = LLONG_MIN / 2;
  quint64 serial = 0;
  QList<QPointer<CamadaPopover>> popovers;
};

Estado& estado() {
  static Estado e;
  return e;
}

void fecharDeFora() {
  Estado& e = estado();
  // Copied before fechar, which empties chave.
  e.fechadoDeFora = e.chave;
  e.fechadoEm = Relogio::i().monotonicoMs();
  MenuContexto::fechar();
}

// Sees every press before its receiver and lets it through: a press outside the menu or a
// popover closes it and still reaches what lies under the pointer.
class FiltroFora : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* ev) override {
    if (ev->type() != QEvent::MouseButtonPress && ev->type() != QEvent::MouseButtonDblClick) return false;
    const QPoint g = static_cast<QMouseEvent*>(ev)->globalPosition().toPoint();
    Estado& e = estado();
    // One press can pass through here more than once, for the window and then for the widget.
    // After the first pass camada is empty, so the recorded key is not overwritten.
    if (e.camada && !e.camada->caixaGlobal().contains(g)) fecharDeFora();
    for (const QPointer<CamadaPopover>& p : std::as_const(e.popovers)) {
      if (!p || p->fechando || p->caixaGlobal().contains(g)) continue;
      // Marks the popover as done until the event loop deletes it, and lets removeIf below drop it
      // from the list. Entries whose widget was destroyed elsewhere are null by then and go too.
      p->fechando = true;
      p->hide();
      p->deleteLater();
    }
    e.popovers.removeIf([](const QPointer<CamadaPopover>& p) { return !p || p->fechando; });
    return false;
  }
};

void instalarFiltro() {
  // The filter belongs to qApp; the QPointer empties when the application object goes, so a later
  // one gets a filter of its own.
  static QPointer<FiltroFora> f;
  if (!f && qApp) {
    f = new FiltroFora(qApp);
    qApp->installEventFilter(f);
  }
}

// Expects that fechar has run, since it overwrites camada without closing what was there. Focus
// goes to the box rather than to a row, so no row is highlighted by focus at first.
void mostrar(CamadaMenu* c, const ChaveMenu& chave, QRectF ancora, ModoMenu modo) {
  instalarFiltro();
  Estado& e = estado();
  c->move(posicaoMenu(c->parentWidget()->size(), c->caixa().size(), ancora, modo).toPoint());
  e.camada = c;
  e.chave = chave;
  MenuContexto::aberto().definir(chave);
  camadas::mostrar(c);
  c->setFocus(Qt::PopupFocusReason);
}

}  // namespace

Observavel<std::optional<ChaveMenu>>& MenuContexto::aberto() {
  static Observavel<std::optional<ChaveMenu>> a;
  return a;
}

// The serial only grows, so keys are not repeated: menu#1, menu#2 and so on.
ChaveMenu MenuContexto::novaChave() { return QStringLiteral("menu#%1").arg(++estado().serial); }

// Acts as a toggle for its key: a second call while that menu is up only closes it, and a call
// with another key replaces it.
void MenuContexto::abrir(QWidget* contexto, QVector<ItemMenu> itens, const ChaveMenu& chave, OpcoesMenu op) {
  Estado& e = estado();
  const qint64 desde = Relogio::i().monotonicoMs() - e.fechadoEm;
  // Pressing the button that owns an open menu closes it through the filter, and the tap that
  // follows arrives here. Closed at 1000 and tapped at 1120 gives 120, so nothing opens; at 1500
  // it would. The key is cleared so that the next tap opens the menu.
  if (e.fechadoDeFora == chave && desde >= 0 && desde < 400) {
    e.fechadoDeFora.reset();
    return;
  }
  // Must be read before fechar, which resets chave.
  const bool mesma = e.chave == chave;
  fechar();
  if (mesma) return;
  QWidget* overlay = camadas::overlayRaiz();
  if (!overlay || !contexto) return;
  const QRectF ancora(overlay->mapFromGlobal(contexto->mapToGlobal(QPoint(0, 0))), QSizeF(contexto->size()));
  mostrar(new CamadaMenu(overlay, itens, op.largura, nullptr, nullptr, std::nullopt), chave, ancora,
          op.aDireita ? ModoMenu::aDireita : ModoMenu::abaixo);
}

// Takes over the header and footer, and so deletes them when there is no overlay to show them in.
// The fresh key means that it always opens, without abrir's toggle or 400 ms check.
void MenuContexto::abrirNoPonto(QPointF global, QVector<ItemMenu> itens, OpcoesMenuNoPonto op) {
  fechar();
  QWidget* overlay = camadas::overlayRaiz();
  if (!overlay) {
    delete op.cabecalho;
    delete op.rodape;
    return;
  }
  const QRectF ponto(overlay->mapFromGlobal(global), QSizeF());
  mostrar(new CamadaMenu(overlay, itens, op.largura, op.cabecalho, op.rodape, op.fundo), novaChave(), ponto,
          ModoMenu::noPonto);
}

void MenuContexto::fechar() {
  Estado& e = estado();
  if (CamadaMenu* c = e.camada) {
    // Emptied before hide, so a fechar reached while the layer is hiding finds no menu to close.
    e.camada = nullptr;
    c->hide();
    c->deleteLater();  // a row's own handler may be what is closing it
  }
  e.chave.reset();
  aberto().definir(std::nullopt);
}

// Takes over conteudo, also when it fails and returns null. Popovers are independent of the menu:
// fechar leaves them up, and several can be open together. The returned pointer empties when the
// layer is destroyed, so the caller can keep it and close the popover itself.
QPointer<QWidget> MenuContexto::popover(QRectF global, QWidget* conteudo, bool acima) {
  QWidget* overlay = camadas::overlayRaiz();
  if (!overlay) {
    delete conteudo;
    return nullptr;
  }
  instalarFiltro();
  const QRectF r(overlay->mapFromGlobal(global.topLeft()), global.size());
  auto* c = new CamadaPopover(overlay, conteudo, r, acima);
  estado().popovers.append(c);
  camadas::mostrar(c);
  return c;
}

void MenuContexto::seguirAberto(Clicavel* c, const ChaveMenu& chave) {
  // Sets the state straight away, in case the menu is already open when the widget starts to
  // follow it.
  c->definirAberto(aberto().valor() == chave);
  aberto().ouvir(c, [c, chave](const std::optional<ChaveMenu>& k) { c->definirAberto(k == chave); });
}

// Null as soon as fechar has run, even though the widget itself is deleted a little later.
QWidget* MenuContexto::caixaAberta() { return estado().camada; }
