/*
 * Shows a chat history while keeping widgets only for the items near the visible part.
 * `reconstruir` takes the plan of items from the state, refreshes the rows already built, then
 * recomputes positions, scroll bar and layout in that order. `dispor` builds the items in range,
 * replaces estimated heights with measured ones and destroys the rest. Positions count from the
 * newest end: `_d` is the distance scrolled up from it and `_base` the height below each item, so
 * corrections far above do not move what is on screen. The list also picks the hovered row and
 * places one shared action bar over it.
 */
#include "app/screens/social/lista_mensagens.h"

#include <QCursor>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include "app/foundation/relogio.h"
#include "app/screens/social/reacoes.h"
#include "app/state/chat_estado.h"
#include "app/ui/botao.h"
#include "app/ui/foco.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"

namespace {

// Key of the load-more item, and also the button's object name. Item keys share one namespace:
// this one, message ids, and "dia:" plus an id for separators.
const QString kCarregarMais = QStringLiteral("carregar-mais");

// A day label centred between two thin lines. It has no `Q_OBJECT`, which is why
// `separadoresVisiveis` finds it with `dynamic_cast`.
class SeparadorDia : public QWidget {
 public:
  SeparadorDia(QString rotulo, qreal margem, QWidget* pai) : QWidget(pai), _rotulo(std::move(rotulo)), _margem(margem) {
    setAccessibleName(_rotulo);
  }
  const QString& rotulo() const { return _rotulo; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFont f = fontePx(11.2, 600);
    // The 16 leaves 8 free on each side of the label. With an empty label the width is 0 and the
    // two lines meet in the middle.
    const qreal w = _rotulo.isEmpty() ? 0 : QFontMetricsF(f).horizontalAdvance(_rotulo) + 16;
    const qreal y = height() / 2.0;
    const qreal meio = width() / 2.0;
    p.fillRect(QRectF(_margem, y, meio - w / 2 - _margem, 1), T::tinta15());
    p.fillRect(QRectF(meio + w / 2, y, width() - _margem - meio - w / 2, 1), T::tinta15());
    p.setFont(f);
    p.setPen(T::tinta45());
    p.drawText(QRectF(meio - w / 2, 0, w, height()), Qt::AlignCenter, _rotulo);
  }

 private:
  QString _rotulo;
  qreal _margem;
};

}  // namespace

ListaMensagens::ListaMensagens(ContextoLinhas* ctx, QWidget* pai)
    : QAbstractScrollArea(pai), _ctx(ctx), _plano(std::make_shared<const Plano>()), _barra(new BarraAcoes(viewport())) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setAccessibleName(QStringLiteral("Mensagens"));
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(40);
  _barra->hide();
  connect(_barra, &BarraAcoes::saiu, this, [this] { conferirHover(); });
  _ctx->aoHover = [this](LinhaMensagem* l, bool h) { aoHover(l, h); };
  // The index comes from the plan, while the message is read from the state, which may have
  // changed since; hence the size check. The pointer leads into the state's list, so use it at
  // once and do not store it.
  _ctx->mensagemPorId = [this](QString id) -> const MensagemChat* {
    ChatEstado* c = _ctx->estado;
    const auto it = _plano->indicePorId.constFind(id);
    if (!c || it == _plano->indicePorId.cend() || *it >= c->mensagens().size()) return nullptr;
    return &c->mensagens()[*it];
  };
}

QString ListaMensagens::rotuloDe(const QString& criadoEm) { return _rotulos.rotulo(criadoEm); }

// Returns the list of items for a state, reusing the last one while its inputs are the same. It
// must be called with the list's own `_ctx->estado`, because `estimativa` reads from there.
std::shared_ptr<const ListaMensagens::Plano> ListaMensagens::planoDe(ChatEstado* c) {
  // Shared by the lists in the process, with one plan per state, so a second list on the same chat
  // and margin does not have to build it again.
  static QHash<const ChatEstado*, std::shared_ptr<const Plano>> planos;
  const QDate hoje = Relogio::i().agoraUtc().toLocalTime().date();
  const auto visto = planos.constFind(c);
  if (visto != planos.cend()) {
    const Plano& p = **visto;
    // The plan holds implicitly shared copies, so a state that modifies its list or reactions has
    // to detach from them. Still sharing the data therefore means nothing changed, and no rows
    // need comparing. The date is part of the test so that a plan from yesterday is not reused.
    if (p.mensagens.isSharedWith(c->mensagens()) && p.reacoes.isSharedWith(c->reacoes()) && p.fim == c->fim() &&
        p.hoje == hoje && p.margem == _ctx->margem)
      return *visto;
  } else {
    // Connected only when the state has no entry yet, so once per state. Without the removal, a
    // new state allocated at the same address could find the old one's plan.
    QObject::connect(c, &QObject::destroyed, [c] { planos.remove(c); });
  }
  auto p = std::make_shared<Plano>();
  p->mensagens = c->mensagens();
  p->reacoes = c->reacoes();
  p->fim = c->fim();
  p->hoje = hoje;
  p->margem = _ctx->margem;
  const QList<MensagemChat>& ms = p->mensagens;
  QVector<Item>& itens = p->itens;
  itens.reserve(ms.size() + 8);
  if (!c->fim()) itens.append({Tipo::botao, kCarregarMais, -1, -1, {}});
  // Being empty at first, it makes the oldest message open a day even if its label is an empty
  // string.
  std::optional<QString> dia;
  for (int i = 0; i < ms.size(); ++i) {
    const QString& id = ms[i].id;
    p->indicePorId.insert(id, i);
    const QString rotulo = rotuloDe(ms[i].criadoEm);
    int anterior = i - 1;
    if (!dia || *dia != rotulo) {
      // The key uses the first message of the day, so loading older messages of that same day
      // gives the separator a new key. Clearing `anterior` keeps a message from continuing a group
      // across days. Messages a and b on one day and c on the next give: dia:a, a, b, dia:c, c,
      // where only b has a previous message.
      itens.append({Tipo::separador, QStringLiteral("dia:") + id, -1, -1, rotulo});
      dia = rotulo;
      anterior = -1;
    }
    itens.append({Tipo::mensagem, id, i, anterior, {}});
  }
  for (int i = 0; i < itens.size(); ++i) {
    itens[i].estimada = estimativa(itens[i]);
    p->porChave.insert(itens[i].chave, i);
  }
  planos.insert(c, p);
  return p;
}

// Called when the data or the highlight changes. While loading, or with no messages, the plan is
// empty and `_vazio` holds the sentence to paint, so the loop below removes the widgets that were
// built.
void ListaMensagens::reconstruir() {
  ChatEstado* c = _ctx->estado;
  _vazio.clear();
  if (!c || c->carregando()) {
    _vazio = QStringLiteral("Carregando mensagens…");
    _plano = std::make_shared<const Plano>();
  } else if (c->mensagens().isEmpty()) {
    _vazio = QStringLiteral("Ninguém falou nada aqui ainda. Seja o primeiro.");
    _plano = std::make_shared<const Plano>();
  } else {
    _plano = planoDe(c);
  }
  const QVector<Item>& itens = _plano->itens;
  _medidas.resize(itens.size());
  // Heights measured earlier are found again by key, even for rows whose widget is gone; -1 marks
  // an item that only has an estimate.
  for (int i = 0; i < itens.size(); ++i) _medidas[i] = _alturas.value(itens[i].chave, -1);
  if (auto* b = botaoCarregarMais()) b->definirHabilitado(c && !c->carregandoMais());
  // Every built row takes the new data.
  const QHash<QString, int>& porChave = _plano->porChave;
  for (auto it = _construidos.begin(); it != _construidos.end();) {
    const auto k = porChave.constFind(it.key());
    if (k == porChave.cend()) {
      if (it.value() == _linhaDaBarra) _barra->hide();
      // Deferred deletion keeps the widget alive until control returns to the event loop, which
      // matters if its own handler led to this call.
      it.value()->deleteLater();
      it.value()->hide();
      it = _construidos.erase(it);
      continue;
    }
    const Item& item = itens[*k];
    if (item.tipo == Tipo::mensagem) {
      auto* l = static_cast<LinhaMensagem*>(it.value());
      const MensagemChat* anterior = item.anterior >= 0 ? &c->mensagens()[item.anterior] : nullptr;
      // `definir` has to stay on the left of the test: it must run for each built message row,
      // while the layout is needed only if something changed or the width is new.
      if (l->definir(c->mensagens()[item.indice], anterior, _destacado == item.chave) || _larguraMedida != viewport()->width()) {
        const int h = l->dispor(viewport()->width());
        // Stored twice: by key, to outlast the plan and the widget, and by position, for quick use
        // with the current plan.
        _alturas.insert(item.chave, h);
        _medidas[*k] = h;
      }
    }
    ++it;
  }
  if (_linhaDaBarra) mostrarBarra(_linhaDaBarra);
  recalcularBases();
  atualizarBarraDeRolagem();
  dispor();
  viewport()->update();
}

// A guess at the height of an item not yet built, based on the numbers `dispor` uses in the row. A
// reply with reactions and no picture gives 64 + 24 + 30 = 118. The text's length is not
// considered; the measured height replaces the guess when the row is built.
int ListaMensagens::estimativa(const Item& it) const {
  if (it.tipo == Tipo::botao) return 48;
  if (it.tipo == Tipo::separador) return 36;
  ChatEstado* c = _ctx->estado;
  if (!c || it.indice >= c->mensagens().size()) return 48;
  const MensagemChat& m = c->mensagens()[it.indice];
  // Cheap: no time is read (a history of thousands of rows is estimated on every rebuild).
  const bool mesmoAutor = it.anterior >= 0 && c->mensagens()[it.anterior].autor == m.autor;
  int h = mesmoAutor && m.respondeA().isEmpty() ? 33 : 64;
  if (!m.respondeA().isEmpty()) h += 24;
  if (!m.anexoMiniatura().isEmpty())
    h += int(chat::caixaMiniatura(m.anexoLargura(), m.anexoAltura()).height()) + 4;
  if (c->reacoes().contains(m.id)) h += 30;
  return h;
}

int ListaMensagens::altura(int i) const { return _medidas[i] >= 0 ? _medidas[i] : itens()[i].estimada; }

// Sums from the newest item up, so each base is the total height of what lies below. Heights of
// 40, 60 and 50 give bases 110, 50 and 0 and a total of 150. Must run after a height changes and
// before positions are used.
void ListaMensagens::recalcularBases() {
  _base.resize(itens().size());
  int acc = 0;
  for (int i = int(itens().size()) - 1; i >= 0; --i) {
    _base[i] = acc;
    acc += altura(i);
  }
  _total = acc;
}

// The bar counts from the top and `_d` from the bottom, so one is the maximum minus the other: a
// total of 1000 in a viewport of 400 gives a maximum of 600, and `_d` = 0 puts the bar at 600.
// `_ajustando` makes `scrollContentsBy` ignore the changes made here, which would otherwise lead
// back into the layout.
void ListaMensagens::atualizarBarraDeRolagem() {
  QScrollBar* v = verticalScrollBar();
  const int maximo = std::max(0, _total - viewport()->height());
  _d = std::clamp(_d, 0, maximo);
  _ajustando = true;
  v->setPageStep(viewport()->height());
  v->setRange(0, maximo);
  v->setValue(maximo - _d);
  _ajustando = false;
}

// Message rows come back empty; `dispor` fills and measures them. The button sits in a box of its
// own so that the box can span the width while the button stays centred.
QWidget* ListaMensagens::construir(const Item& it) {
  if (it.tipo == Tipo::separador) return new SeparadorDia(it.rotulo, _ctx->margem, viewport());
  if (it.tipo == Tipo::botao) {
    auto* caixa = new QWidget(viewport());
    auto* b = new Botao(opcoesBotao(QStringLiteral("Carregar mensagens anteriores"), TipoBotao::comum, 32), [this] {
      if (ChatEstado* c = _ctx->estado) c->carregarMais();
    }, caixa);
    b->setObjectName(kCarregarMais);
    b->setAccessibleName(QStringLiteral("Carregar mensagens anteriores"));
    ChatEstado* c = _ctx->estado;
    b->definirHabilitado(c && !c->carregandoMais());
    return caixa;
  }
  return new LinhaMensagem(_ctx, viewport());
}

// Brings the widgets in line with the scroll position: it builds and measures what is in range,
// destroys what is not, and then places the rest. Bases must be up to date on entry.
void ListaMensagens::dispor() {
  ChatEstado* c = _ctx->estado;
  const int largura = viewport()->width();
  const int vh = viewport()->height();
  if (largura != _larguraMedida) {
    _larguraMedida = largura;
    // Rows built now are measured again below; the others keep their old heights as estimates.
  }
  QSet<QString> manter;
  // Rows on screen and below it are built at once; the look-ahead above one per pass, the rest
  // after the event loop's turn, so a frame never builds a burst of rows nobody sees yet.
  int foraDaVista = 0;
  bool adiado = false;
  // A measured height that differs from its estimate shifts the items above it, which can bring
  // others into range, so the range is worked out again. Three rounds at most keep this bounded.
  for (int volta = 0; volta < 3; ++volta) {
    bool mudou = false;
    const int lo = _d - kAntecipacao, hi = _d + vh + kAntecipacao;
    manter.clear();
    // Bases grow towards older items, so the walk can stop at the first one past the range.
    for (int i = int(itens().size()) - 1; i >= 0 && _base[i] < hi; --i) {
      const int h = altura(i);
      if (_base[i] + h <= lo) continue;
      const Item& it = itens()[i];
      manter.insert(it.chave);
      // Only rows above the viewport wait: measuring them moves nothing on screen (the list is
      // anchored at its newest end), while rows below it decide where the visible ones sit.
      const bool acimaDaVista = _base[i] >= _d + vh;
      const bool visivel = !acimaDaVista && _base[i] + h > _d;
      if (acimaDaVista && !_construidos.contains(it.chave) && foraDaVista >= 1) {
        adiado = true;
        manter.remove(it.chave);
        continue;
      }
      // Creates a null entry if the key is new, filled just below. The reference is into the hash,
      // so nothing may be inserted in `_construidos` while it is in use.
      QWidget*& w = _construidos[it.chave];
      int medida = h;
      if (!w) {
        // Rows below the viewport use up this allowance too, and the walk reaches them first. When
        // one of those was built, the rows above wait for a later turn.
        if (!visivel) ++foraDaVista;
        w = construir(it);
        if (it.tipo == Tipo::mensagem && c) {
          auto* l = static_cast<LinhaMensagem*>(w);
          const MensagemChat* anterior = it.anterior >= 0 ? &c->mensagens()[it.anterior] : nullptr;
          l->definir(c->mensagens()[it.indice], anterior, _destacado == it.chave);
          medida = l->dispor(largura);
        } else {
          medida = estimativa(it);
        }
        w->show();
      } else if (w->width() != largura) {
        medida = it.tipo == Tipo::mensagem ? static_cast<LinhaMensagem*>(w)->dispor(largura) : estimativa(it);
      }
      if (it.tipo != Tipo::mensagem) w->resize(largura, medida);
      if (it.tipo == Tipo::botao)
        if (auto* b = w->findChild<Botao*>()) b->setGeometry((largura - b->sizeHint().width()) / 2, 8, b->sizeHint().width(), 32);
      // A first measurement is recorded even if it equals the estimate, but only a real difference
      // asks for another round.
      if (medida != h || _medidas[i] < 0) {
        _alturas.insert(it.chave, medida);
        _medidas[i] = medida;
        if (medida != h) mudou = true;
      }
    }
    if (!mudou) break;
    recalcularBases();
    atualizarBarraDeRolagem();
  }
  // Destroys what left the range. Its height stays in `_alturas` and an unfinished edit in
  // `textosEdicao`, so the row can come back as it was.
  for (auto it = _construidos.begin(); it != _construidos.end();) {
    if (!manter.contains(it.key())) {
      if (it.value() == _linhaDaBarra) {
        _barra->hide();
        _linhaDaBarra = nullptr;
      }
      it.value()->hide();
      it.value()->deleteLater();
      it = _construidos.erase(it);
    } else {
      ++it;
    }
  }
  // Place what is built: bottom edge at vh + d − base.
  for (int i = int(itens().size()) - 1; i >= 0 && _base[i] < _d + vh + kAntecipacao; --i) {
    const auto w = _construidos.constFind(itens()[i].chave);
    if (w == _construidos.cend()) continue;
    // With a viewport of 400, `_d` = 30 and a base of 50, the bottom edge is at 380; scrolling
    // further up pushes the row down.
    const int fundo = vh + _d - _base[i];
    (*w)->move(0, fundo - altura(i));
  }
  if (_linhaDaBarra) mostrarBarra(_linhaDaBarra);
  // One pending turn at a time. Each turn can build another waiting row and ask for the next,
  // until none is left.
  if (adiado && !_adiado) {
    _adiado = true;
    QTimer::singleShot(0, this, [this] {
      _adiado = false;
      dispor();
    });
  }
}

// Sets the scroll from code and limits it to the valid range. An unchanged value still lays out
// again, but the signal is sent only for a real move and after the rows are in place.
void ListaMensagens::definirDeslocamento(int d) {
  const int maximo = std::max(0, _total - viewport()->height());
  d = std::clamp(d, 0, maximo);
  if (d == _d) {
    dispor();
    return;
  }
  _d = d;
  atualizarBarraDeRolagem();
  dispor();
  Q_EMIT deslocamentoMudou(_d);
}

// Replaces the base class's scrolling: the bar's value becomes a distance from the newest end and
// the rows are laid out anew. At a maximum of 600, a value of 450 means `_d` = 150.
void ListaMensagens::scrollContentsBy(int, int) {
  if (_ajustando) return;
  const QScrollBar* v = verticalScrollBar();
  const int d = v->maximum() - v->value();
  if (d == _d) return;
  _d = d;
  dispor();
  Q_EMIT deslocamentoMudou(_d);
}

void ListaMensagens::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  recalcularBases();
  atualizarBarraDeRolagem();
  dispor();
}

void ListaMensagens::paintEvent(QPaintEvent*) {
  if (_vazio.isEmpty()) return;
  QPainter p(viewport());
  p.setFont(fontePx(13.6));
  p.setPen(T::tinta70());
  p.drawText(viewport()->rect().adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap, _vazio);
}

void ListaMensagens::wheelEvent(QWheelEvent* e) { QAbstractScrollArea::wheelEvent(e); }

bool ListaMensagens::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::Leave) conferirHover();
  return QAbstractScrollArea::viewportEvent(e);
}

// Scrolls to a message and highlights it. It works only for a row that is built at the moment;
// otherwise it returns false and changes nothing.
bool ListaMensagens::irPara(const QString& id) {
  const auto w = _construidos.constFind(id);
  if (w == _construidos.cend()) return false;
  int i = -1;
  if (const auto k = _plano->porChave.constFind(id); k != _plano->porChave.cend()) i = *k;
  if (i < 0) return false;
  // Puts the row's middle at the viewport's middle: base 900, height 60 and a viewport of 400 give
  // 900 + 30 - 200 = 730.
  const int alvo = _base[i] + altura(i) / 2 - viewport()->height() / 2;
  if (_animacao) _animacao->stop();
  if (movimentoReduzido().valor()) {
    definirDeslocamento(alvo);
  } else {
    if (!_animacao) {
      _animacao = new QVariantAnimation(this);
      _animacao->setDuration(300);
      _animacao->setEasingCurve(QEasingCurve::InOutCubic);
      connect(_animacao, &QVariantAnimation::valueChanged, this, [this](QVariant v) { definirDeslocamento(v.toInt()); });
    }
    _animacao->setStartValue(_d);
    // Limited here as well, so the animation ends at a position it can reach instead of spending
    // its last part standing still at the edge.
    _animacao->setEndValue(std::clamp(alvo, 0, std::max(0, _total - viewport()->height())));
    _animacao->start();
  }
  // Each jump owns its highlight: an earlier jump's timer does not end a later one's.
  _destacado = id;
  const quint64 geracao = ++_geracaoDestaque;
  // The row takes its highlight from `_destacado` when refreshed, so it needs a rebuild both now
  // and when the time is up.
  reconstruir();
  QPointer<ListaMensagens> eu(this);
  depoisDe(this, kDestaqueMs, [eu, geracao] {
    if (!eu || eu->_geracaoDestaque != geracao) return;
    eu->_destacado.reset();
    eu->reconstruir();
  });
  return true;
}

// Null if the row is not built, or if the key belongs to a separator or the button.
LinhaMensagem* ListaMensagens::linha(const QString& id) const {
  return qobject_cast<LinhaMensagem*>(_construidos.value(id));
}

// Walks the plan and not the hash, whose order is arbitrary, so the rows come oldest first.
QList<LinhaMensagem*> ListaMensagens::linhasConstruidas() const {
  QList<LinhaMensagem*> r;
  for (const Item& it : itens())
    if (auto* l = qobject_cast<LinhaMensagem*>(_construidos.value(it.chave))) r << l;
  return r;
}

Botao* ListaMensagens::botaoCarregarMais() const {
  QWidget* w = _construidos.value(kCarregarMais);
  return w ? w->findChild<Botao*>() : nullptr;
}

QStringList ListaMensagens::separadoresVisiveis() const {
  QStringList r;
  for (const Item& it : itens())
    if (it.tipo == Tipo::separador)
      if (auto* s = dynamic_cast<SeparadorDia*>(_construidos.value(it.chave))) r << s->rotulo();
  return r;
}

void ListaMensagens::aoHover(LinhaMensagem* l, bool h) {
  if (h) {
    if (_linhaDaBarra && _linhaDaBarra != l) _linhaDaBarra->definirHover(false);
    l->definirHover(true);
    _linhaDaBarra = l;
    mostrarBarra(l);
  } else {
    // The pointer may have left the row for the action bar lying over it. Waiting one turn lets
    // `conferirHover` judge by where the cursor has settled.
    QTimer::singleShot(0, this, [this] { conferirHover(); });
  }
}

// Called on hover and again after each layout, so the bar stays with its row while scrolling and
// its actions match the message's current state. The handlers keep the id and look the message up
// when clicked; if it is gone by then, they do nothing.
void ListaMensagens::mostrarBarra(LinhaMensagem* l) {
  ChatEstado* c = _ctx->estado;
  if (!c || !l) return;
  const QJsonObject m = l->mensagem();
  const chat::AcoesPermitidas a = chat::acoesDe(m, c->contexto().meuId, c->contexto().meuCargo, c->editandoId());
  if (!a.barra) {
    _barra->hide();
    return;
  }
  _barra->definir(a, m.value(QLatin1String("fixada")).toBool());
  const QString id = m.value(QLatin1String("id")).toString();
  QPointer<ListaMensagens> eu(this);
  _barra->aoResponder = [this, id] {
    if (ChatEstado* c = _ctx->estado)
      if (const MensagemChat* m = _ctx->mensagemPorId(id)) c->responder(*m);
  };
  _barra->aoReagir = [this, id](QWidget* ancora) {
    if (_ctx->abrirEmojis) _ctx->abrirEmojis(ancora, id);
  };
  _barra->aoFixar = [this, id] {
    if (ChatEstado* c = _ctx->estado)
      if (const MensagemChat* m = _ctx->mensagemPorId(id)) c->fixar(*m);
  };
  _barra->aoEditar = [this, id] {
    ChatEstado* c = _ctx->estado;
    const MensagemChat* m = _ctx->mensagemPorId(id);
    if (!c || !m) return;
    // Must come before `editar`: the row's new editor takes its starting text from here. It also
    // replaces a draft left by a cancelled edit.
    _ctx->textosEdicao.insert(id, m->conteudo);
    c->editar(id);
  };
  _barra->aoApagar = [this, id] {
    if (ChatEstado* c = _ctx->estado)
      if (const MensagemChat* m = _ctx->mensagemPorId(id)) c->apagar(*m);
  };
  // Skips the gap above a row with a header, then lifts the bar by 12 so it overlaps the row
  // above. With the row at 200 the bar goes to 198, or to 188 for a continuation; it does not rise
  // past the viewport's top.
  const QPoint topo = l->pos() + QPoint(0, l->continuacao() ? 0 : 10);
  _barra->move(l->width() - int(_ctx->margem) - _barra->width(), std::max(0, topo.y() - 12));
  _barra->show();
  _barra->raise();
}

// Goes by the real cursor position and not by events. The hover stays while the cursor is on the
// visible bar or on the part of the row inside the viewport; otherwise row and bar are released
// together.
void ListaMensagens::conferirHover() {
  if (!_linhaDaBarra) return;
  const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
  if (_barra->isVisible() && _barra->geometry().contains(cursor)) return;
  if (_linhaDaBarra->geometry().contains(cursor) && viewport()->rect().contains(cursor)) return;
  _linhaDaBarra->definirHover(false);
  _linhaDaBarra = nullptr;
  _barra->hide();
}
