/*
 * A vertical list whose entries can be reordered by dragging or with Alt and an arrow key. Each
 * caller's widget lives in an Entrada, matched by id across calls to definirItens(). An
 * application-wide event filter runs the gesture: a press is remembered, iniciar() begins once the
 * pointer has moved far enough, mover() rearranges _ordemArrasto, and terminar() or cancelar()
 * ends it. _itens isn't reordered here: the new order goes to _aoReordenar, and the owner has to
 * hand back reordered items through definirItens() for it to last.
 */
#include "app/ui/lista_arrastavel.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>

#include "app/foundation/relogio.h"
#include "app/ui/camadas.h"
#include "app/ui/clicavel.h"
#include "app/ui/curvas.h"
#include "app/ui/decoracao.h"
#include "app/ui/foco.h"
#include "app/ui/paleta.h"

// Gives the first entry whose middle lies below y. With middles at 20, 60 and 100, y = 70 gives 2
// and y = 150 gives 3, the end. Entries without a middle are passed over but still count in the
// index.
int indiceDeInsercao(const QStringList& ordem, const std::function<std::optional<qreal>(const QString&)>& meioDe, qreal y) {
  for (int i = 0; i < ordem.size(); ++i) {
    const std::optional<qreal> m = meioDe(ordem[i]);
    if (m && y < *m) return i;
  }
  return int(ordem.size());
}

// Fits the dropped order to the items present now. For final [c, a, x] and atuais [a, b, c], x is
// dropped, leaving [c, a]; b then goes after its earlier neighbour a, giving [c, a, b].
QStringList conciliarOrdem(const QStringList& final, const QStringList& atuais) {
  QStringList r;
  for (const QString& id : final)
    if (atuais.contains(id)) r.append(id);
  for (int i = 0; i < atuais.size(); ++i) {
    if (r.contains(atuais[i])) continue;
    // After the nearest earlier entry that is placed, else first.
    int pos = 0;
    for (int j = i - 1; j >= 0; --j)
      if (const int k = int(r.indexOf(atuais[j])); k >= 0) {
        pos = k + 1;
        break;
      }
    r.insert(pos, atuais[i]);
  }
  return r;
}

// Holds one caller's widget; paints the placeholder outline while its entry is dragged and the
// drop glow after.
class ListaArrastavel::Entrada : public QWidget {
 public:
  Entrada(const ItemArrastavel& i, QWidget* pai)
      : QWidget(pai), id(i.id), fixo(i.fixo), raio(i.raio), _brilho(this, 420, &curvas::easeOut) {
    adotar(i.filho);
  }
  // The entry owns its child: a different widget replaces and deletes the old one at once, while
  // the same pointer changes nothing, so callers may pass their widgets again.
  void adotar(QWidget* f) {
    if (f == filho) return;
    delete filho;
    filho = f;
    if (f) {
      f->setParent(this);
      f->setGeometry(rect());
      f->show();
    }
  }
  void definirMarcador(bool m) {
    if (m == _marcador) return;
    _marcador = m;
    if (filho) {
      // Fully transparent, not hidden: the entry keeps its place and the pressed control its grab.
      auto* efeito = m ? new QGraphicsOpacityEffect(filho) : nullptr;
      if (efeito) efeito->setOpacity(0);
      // The widget owns its effect, so setting null both removes and deletes the previous one.
      filho->setGraphicsEffect(efeito);
    }
    update();
  }
  void brilhar() {
    // Jumps back to the start first, so a second drop soon after the first glows in full again.
    _brilho.irPara(0, true);
    _brilho.irPara(1);
    if (!_camadaBrilho) {
      _camadaBrilho = new Brilho(this);
      _camadaBrilho->setGeometry(rect());
    }
    _camadaBrilho->show();
    _camadaBrilho->raise();
  }
  void apagarBrilho() {
    if (_camadaBrilho) _camadaBrilho->hide();
  }
  // The height comes from the child: its height for this width where it has one, else the larger
  // of its hint and its minimum.
  int alturaPara(int largura) const {
    if (!filho) return 0;
    if (filho->hasHeightForWidth()) return filho->heightForWidth(largura);
    return std::max(filho->sizeHint().height(), filho->minimumHeight());
  }
  QString id;
  bool fixo;
  qreal raio;
  QWidget* filho = nullptr;

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (filho) filho->setGeometry(rect());
    if (_camadaBrilho) _camadaBrilho->setGeometry(rect());
  }
  void paintEvent(QPaintEvent*) override {
    if (!_marcador) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(T::tinta70(), 2);
    pen.setDashPattern({2.5, 2});  // in pen widths: 5 px on, 4 off
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), raio, raio);
  }

 private:
  // A separate layer, because anything the entry paints itself lies beneath the child. Its opacity
  // is the animation's complement: at v = 0.25 the outline is drawn at 0.75.
  class Brilho : public QWidget {
   public:
    explicit Brilho(Entrada* e) : QWidget(e), _e(e) { setAttribute(Qt::WA_TransparentForMouseEvents); }

   protected:
    void paintEvent(QPaintEvent*) override {
      const qreal a = 1 - _e->_brilho.v();
      if (a <= 0) return;
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setOpacity(a);
      p.setPen(QPen(T::acento(), 2));
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), _e->raio, _e->raio);
    }

   private:
    Entrada* _e;
  };
  bool _marcador = false;
  Animacao _brilho;
  Brilho* _camadaBrilho = nullptr;
};

namespace {
// The entry's picture following the pointer in the overlay.
class Copia : public QWidget {
 public:
  Copia(QPixmap imagem, qreal raio, QWidget* overlay) : QWidget(overlay), _imagem(std::move(imagem)), _raio(raio) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QSizeF s = _imagem.deviceIndependentSize();
    // The 5 extra pixels hold the hard shadow, which is offset by 4 to the right and down.
    resize(qCeil(s.width()) + 5, qCeil(s.height()) + 5);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(0.95);
    const QRectF caixa(QPointF(), _imagem.deviceIndependentSize());
    pintarSombraDura(p, caixa, _raio, QPointF(4, 4), T::noite());
    QPainterPath c;
    c.addRoundedRect(caixa, _raio, _raio);
    p.setClipPath(c);
    p.drawPixmap(caixa.topLeft(), _imagem);
  }

 private:
  QPixmap _imagem;
  qreal _raio;
};
}  // namespace

// One flag shared by all lists in the process, true from iniciar() until pararArrasto().
Observavel<bool>& ListaArrastavel::emArrasto() {
  static Observavel<bool> e(false);
  return e;
}

ListaArrastavel::ListaArrastavel(QVector<ItemArrastavel> itens, std::function<void(const QStringList&)> aoReordenar, bool habilitada,
                                 qreal espaco, Qt::Alignment alinhamento, QWidget* pai)
    : QWidget(pai), _aoReordenar(std::move(aoReordenar)), _habilitada(habilitada), _espaco(espaco), _alinhamento(alinhamento) {
  // Presses and moves go to widgets nested deep in the entries; a filter on the application sees
  // them before those widgets do.
  qApp->installEventFilter(this);
  definirItens(std::move(itens));
}

// The floating copy belongs to the overlay, not to this list, so it has to be removed here, and
// the shared flag cleared.
ListaArrastavel::~ListaArrastavel() { pararArrasto(); }

QStringList ListaArrastavel::idsDosItens() const {
  QStringList r;
  for (const ItemArrastavel& i : _itens) r.append(i.id);
  return r;
}

ListaArrastavel::Entrada* ListaArrastavel::entradaDe(const QString& id) const {
  for (Entrada* e : _entradas)
    if (e->id == id) return e;
  return nullptr;
}

QWidget* ListaArrastavel::entrada(const QString& id) const { return entradaDe(id); }

void ListaArrastavel::definirItens(QVector<ItemArrastavel> itens) {
  _itens = std::move(itens);
  QVector<Entrada*> novas;
  for (const ItemArrastavel& i : std::as_const(_itens)) {
    // Entries are reused by id, so a drag survives a new set of items as long as its entry is
    // among them. Ids must be unique, as entradaDe() stops at the first match.
    Entrada* e = entradaDe(i.id);
    if (e) {
      e->adotar(i.filho);
      e->fixo = i.fixo;
      e->raio = i.raio;
    } else {
      e = new Entrada(i, this);
    }
    novas.append(e);
  }
  for (Entrada* e : std::as_const(_entradas))
    if (!novas.contains(e)) {
      if (_pressionado == e->id) {
        // The dragged entry went away: nothing to drop.
        if (arrastando()) pararArrasto();
        _pressionado.reset();
      }
      // Deleted later, not now, since this call may come from inside the entry's own event
      // handling.
      e->deleteLater();
      e->hide();
    }
  _entradas = novas;
  dispor();
}

// Items added during a drag aren't in _ordemArrasto, so dispor() hides them until it ends; removed
// ones are filtered out.
QStringList ListaArrastavel::ordemExibida() const {
  const QStringList ids = idsDosItens();
  if (!_ordemArrasto) return ids;
  QStringList r;
  for (const QString& id : *_ordemArrasto)
    if (ids.contains(id)) r.append(id);
  return r;
}

QSize ListaArrastavel::sizeHint() const {
  int w = 0;
  qreal h = 0;
  const QStringList ordem = ordemExibida();
  for (int i = 0; i < ordem.size(); ++i) {
    Entrada* e = entradaDe(ordem[i]);
    if (!e || !e->filho) continue;
    w = std::max(w, e->filho->sizeHint().width());
    // Until the list has a width, heights are measured at each child's own preferred width. The
    // gap is added before each entry but the first.
    h += e->alturaPara(width() > 0 ? width() : e->filho->sizeHint().width()) + (i ? _espaco : 0);
  }
  return {w, qCeil(h)};
}

void ListaArrastavel::dispor() {
  const QStringList ordem = ordemExibida();
  qreal y = 0;
  for (Entrada* e : std::as_const(_entradas)) e->setVisible(ordem.contains(e->id));
  for (int i = 0; i < ordem.size(); ++i) {
    Entrada* e = entradaDe(ordem[i]);
    if (!e) continue;
    int w = width();
    int x = 0;
    if (_alinhamento && e->filho) {
      w = std::min(width(), e->filho->sizeHint().width());
      if (_alinhamento & Qt::AlignHCenter) x = (width() - w) / 2;
      else if (_alinhamento & Qt::AlignRight) x = width() - w;
    }
    const int h = e->alturaPara(w);
    // y stays fractional and is rounded only for placing, so gaps don't drift: heights of 20 with
    // a gap of 4.5 land at 0, 25 and 49.
    e->setGeometry(x, qRound(y), w, h);
    y += h + _espaco;
  }
  updateGeometry();
}

void ListaArrastavel::resizeEvent(QResizeEvent*) { dispor(); }

bool ListaArrastavel::eventFilter(QObject* o, QEvent* ev) {
  switch (ev->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(ev);
      auto* w = qobject_cast<QWidget*>(o);
      // The press is only noted and always passed on, so a plain click still reaches the control.
      // Only the left button alone counts, and mouse events synthesized from touch are ignored.
      if (arrastando() || !w || !isAncestorOf(w)) return false;
      _pressionado.reset();
      if (!_habilitada || m->buttons() != Qt::LeftButton || m->source() != Qt::MouseEventNotSynthesized) return false;
      // Climbs from the pressed widget to its entry. The contains() test skips an Entrada that
      // belongs to another list nested inside this one. fixo stops that entry from being picked
      // up, not others from moving past it.
      for (QWidget* p = w; p && p != this; p = p->parentWidget())
        if (auto* e = dynamic_cast<Entrada*>(p); e && _entradas.contains(e)) {
          if (e->fixo) return false;
          _pressionado = e->id;
          _pressaoGlobal = m->globalPosition();
          _clicavelPressionado = EscopoHover::de(w);
          break;
        }
      return false;
    }
    case QEvent::MouseMove: {
      if (!_pressionado) return false;
      auto* m = static_cast<QMouseEvent*>(ev);
      if (!arrastando()) {
        if (!(m->buttons() & Qt::LeftButton)) return false;
        // A drag needs 5 pixels in a straight line: an offset of (3, 4) starts it, (3, 3) at about
        // 4.2 doesn't.
        const QPointF d = m->globalPosition() - _pressaoGlobal;
        if (std::hypot(d.x(), d.y()) < 5) return false;
        iniciar(m->globalPosition());
        // iniciar() may decline, for instance when the entry has gone; the move then goes on to
        // the widget.
        if (!arrastando()) return false;
      }
      mover(m->globalPosition());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (!_pressionado || static_cast<QMouseEvent*>(ev)->button() != Qt::LeftButton) return false;
      const bool eraArrasto = arrastando();
      if (!eraArrasto) {
        _pressionado.reset();
        return false;  // a plain click: the entry's own handling applies
      }
      terminar(true);
      return true;
    }
    case QEvent::KeyPress: {
      auto* k = static_cast<QKeyEvent*>(ev);
      // Escape works wherever the focus is, because the filter sees the whole application's keys.
      if (arrastando() && k->key() == Qt::Key_Escape) {
        cancelar();
        return true;
      }
      // The keyboard's drag: Alt+Up/Down moves the focused entry one place.
      auto* w = qobject_cast<QWidget*>(o);
      if (arrastando() || !_habilitada || !w || !isAncestorOf(w) || k->modifiers() != Qt::AltModifier ||
          (k->key() != Qt::Key_Up && k->key() != Qt::Key_Down))
        return false;
      for (QWidget* p = w; p && p != this; p = p->parentWidget())
        if (auto* e = dynamic_cast<Entrada*>(p); e && _entradas.contains(e)) {
          if (e->fixo) return false;
          QStringList ordem = idsDosItens();
          const int i = int(ordem.indexOf(e->id));
          // In [a, b, c], Up on b gives i = 1, j = 0 and the order [b, a, c]. At either end the
          // key is consumed without calling the owner.
          const int j = i + (k->key() == Qt::Key_Up ? -1 : 1);
          if (i < 0 || j < 0 || j >= ordem.size()) return true;
          ordem.move(i, j);
          if (_aoReordenar) {
            auto f = _aoReordenar;  // last: the owner may rebuild this list
            f(ordem);
          }
          return true;
        }
      return false;
    }
    default: return false;
  }
}

void ListaArrastavel::iniciar(QPointF global) {
  Entrada* e = _pressionado ? entradaDe(*_pressionado) : nullptr;
  if (!e || e->size().isEmpty()) {
    _pressionado.reset();
    return;
  }
  const QPointF canto = e->mapToGlobal(QPointF(0, 0));
  _deslocamento = global - canto;
  _ordemArrasto = idsDosItens();
  emArrasto().definir(true);
  if (_clicavelPressionado)
    if (auto* c = qobject_cast<Clicavel*>(_clicavelPressionado.data())) c->cancelarPressao();
  if (QWidget* overlay = camadas::overlayRaiz()) {
    // The picture must be taken before definirMarcador() makes the child transparent, or the copy
    // would show the empty placeholder.
    auto* c = new Copia(e->grab(), e->raio, overlay);
    c->move(overlay->mapFromGlobal(canto).toPoint());
    _copia = c;
    camadas::mostrar(c);
  }
  e->definirMarcador(true);
  dispor();
}

void ListaArrastavel::mover(QPointF global) {
  if (_copia) _copia->move(_copia->parentWidget()->mapFromGlobal(global - _deslocamento).toPoint());
  // The dragged id is left out, so its own middle can't affect the result. With 40-high entries
  // [a, b, c] from 0 and no gaps, dragging a to y = 70 finds b at 60 and c at 100, so a goes in at
  // 1: [b, a, c].
  QStringList sem = *_ordemArrasto;
  sem.removeAll(*_pressionado);
  const int i = indiceDeInsercao(sem, [this](const QString& id) -> std::optional<qreal> {
    Entrada* e = entradaDe(id);
    if (!e || !e->isVisibleTo(this) || e->size().isEmpty()) return std::nullopt;
    return e->mapToGlobal(QPointF(0, e->height() / 2.0)).y();
  }, global.y());
  sem.insert(i, *_pressionado);
  if (sem != *_ordemArrasto) {
    _ordemArrasto = sem;
    dispor();
  }
}

// Finds the placeholder through _pressionado, so callers reset that only afterwards. It leaves the
// layout alone; a caller that keeps the list runs dispor() next.
void ListaArrastavel::pararArrasto() {
  if (_copia) {
    _copia->hide();
    _copia->deleteLater();
    _copia = nullptr;
  }
  if (_pressionado)
    if (Entrada* e = entradaDe(*_pressionado)) e->definirMarcador(false);
  _ordemArrasto.reset();
  emArrasto().definir(false);
}

void ListaArrastavel::cancelar() {
  if (!arrastando()) return;
  pararArrasto();
  _pressionado.reset();
  dispor();
}

void ListaArrastavel::terminar(bool soltou) {
  // Both are copied first, since the next lines clear the members they come from.
  const QString id = *_pressionado;
  const QStringList final = *_ordemArrasto;
  pararArrasto();
  _pressionado.reset();
  dispor();
  if (!soltou) return;
  if (Entrada* e = entradaDe(id)) {
    e->brilhar();
    // The release that ended the drag must not click the entry it dropped.
    e->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // The entry may be deleted before either timer fires, hence the guarded pointer. The 420 ms
    // match the glow animation's length.
    QPointer<Entrada> g(e);
    depoisDe(this, 300, [g] {
      if (g) g->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    });
    depoisDe(this, 420, [g] {
      if (g) g->apagarBrilho();
    });
  }
  const QStringList atuais = idsDosItens();
  const QStringList ordem = conciliarOrdem(final, atuais);
  // A drop that leaves the order as it was doesn't call the owner.
  if (ordem == atuais || !_aoReordenar) return;
  // Last: the owner may rebuild or delete this list from inside.
  auto f = _aoReordenar;
  f(ordem);
}

void ListaArrastavel::hideEvent(QHideEvent* e) {
  // A list hidden during a drag drops it without reporting an order, so no copy is left floating
  // in the overlay.
  if (arrastando()) cancelar();
  QWidget::hideEvent(e);
}
