#include "app/ui/lista_virtual.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace {
// Widgets that take Tab focus inside `linha` (itself included), in focus-chain order.
QList<QWidget*> focaveis(QWidget* linha) {
  QList<QWidget*> r;
  QWidget* w = linha;
  do {
    if ((w == linha || linha->isAncestorOf(w)) && w->isVisibleTo(linha->window()) && w->isEnabled() &&
        (w->focusPolicy() & Qt::TabFocus))
      r << w;
    w = w->nextInFocusChain();
  } while (w && w != linha);
  return r;
}
}  // namespace

ListaVirtual::ListaVirtual(std::function<QWidget*(const QString&, QWidget*)> criar, std::function<void(QWidget*, int)> preencher,
                           QWidget* pai)
    : QAbstractScrollArea(pai), _criar(std::move(criar)), _preencher(std::move(preencher)) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(40);
  _topos.push_back(0);
  // A row reached by Tab scrolls into view.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* agora) {
    if (!agora || !viewport()->isAncestorOf(agora)) return;
    for (auto it = _montados.cbegin(); it != _montados.cend(); ++it)
      if (it.value() && (it.value() == agora || it.value()->isAncestorOf(agora))) {
        garantirVisivel(it.key());
        return;
      }
  });
}

void ListaVirtual::definirItens(QList<ItemVirtual> itens) {
  _itens = std::move(itens);
  _indice.clear();
  _topos.assign(size_t(_itens.size()) + 1, 0);
  int y = _topoEBase;
  for (int i = 0; i < _itens.size(); ++i) {
    _topos[size_t(i)] = y;
    y += _itens.at(i).altura;
    _indice.insert(_itens.at(i).chave, i);
  }
  _topos.back() = y + _topoEBase;
  ajustarBarra();
  montar();
}

void ListaVirtual::definirMargens(int lados, int topoEBase) {
  _lados = lados;
  _topoEBase = topoEBase;
  definirItens(std::move(_itens));
}

int ListaVirtual::alturaTotal() const { return _topos.back(); }

QWidget* ListaVirtual::widgetDe(const QString& chave) const { return _montados.value(chave); }

QStringList ListaVirtual::chavesMontadas() const {
  QStringList r;
  for (const ItemVirtual& i : _itens)
    if (_montados.value(i.chave)) r << i.chave;
  return r;
}

void ListaVirtual::garantirVisivel(const QString& chave) {
  const int i = _indice.value(chave, -1);
  if (i < 0) return;
  QScrollBar* b = verticalScrollBar();
  const int topo = _topos[size_t(i)], base = _topos[size_t(i) + 1];
  if (topo < b->value())
    b->setValue(topo);
  else if (base > b->value() + viewport()->height())
    b->setValue(base - viewport()->height());
}

void ListaVirtual::ajustarBarra() {
  QScrollBar* b = verticalScrollBar();
  b->setPageStep(viewport()->height());
  b->setRange(0, std::max(0, alturaTotal() - viewport()->height()));
}

int ListaVirtual::indiceEm(int y) const {
  // The last row whose top is at or above y.
  auto it = std::upper_bound(_topos.begin(), _topos.end() - 1, y);
  return std::max(0, int(it - _topos.begin()) - 1);
}

void ListaVirtual::montar() {
  const int alto = viewport()->height();
  const int rolagem = verticalScrollBar()->value();
  // A screen's margin each way, so a short scroll shows rows already filled.
  const int de = rolagem - alto, ate = rolagem + 2 * alto;
  QSet<QString> vistos;
  int primeiro = _itens.isEmpty() ? 0 : indiceEm(std::max(0, de));
  for (int i = primeiro; i < _itens.size() && _topos[size_t(i)] < ate; ++i) {
    if (_topos[size_t(i) + 1] < de) continue;
    vistos.insert(_itens.at(i).chave);
  }
  // Rows that left the view give their widgets back first, so those entering reuse them.
  for (auto it = _montados.begin(); it != _montados.end();) {
    const int i = _indice.value(it.key(), -1);
    QWidget* w = it.value();
    if (w && vistos.contains(it.key()) && _itens.at(i).tipo == w->property("tipoVirtual").toString()) {
      ++it;
      continue;
    }
    if (w) {
      // The focused row keeps its focus out of sight rather than losing it to nowhere.
      if (w->isAncestorOf(QApplication::focusWidget()) || w == QApplication::focusWidget()) w->clearFocus();
      w->hide();
      _livres[w->property("tipoVirtual").toString()] << w;
    }
    it = _montados.erase(it);
  }
  const int largura = viewport()->width() - 2 * _lados;
  for (int i = primeiro; i < _itens.size() && _topos[size_t(i)] < ate; ++i) {
    const ItemVirtual& item = _itens.at(i);
    if (!vistos.contains(item.chave)) continue;
    QPointer<QWidget>& w = _montados[item.chave];
    if (!w) {
      QList<QPointer<QWidget>>& livres = _livres[item.tipo];
      while (!livres.isEmpty() && !w) w = livres.takeLast();
      if (!w) {
        w = _criar(item.tipo, viewport());
        if (!w) continue;
        ++_feitos;
        w->setParent(viewport());
        w->setProperty("tipoVirtual", item.tipo);
      }
    }
    _preencher(w, i);
    w->setGeometry(_lados, _topos[size_t(i)] - rolagem, largura, item.altura);
    w->show();
  }
}

void ListaVirtual::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  ajustarBarra();
  montar();
}

void ListaVirtual::scrollContentsBy(int, int) { montar(); }

bool ListaVirtual::viewportEvent(QEvent* e) {
  // Painting is the rows' own; only the wheel and resizes matter here.
  if (e->type() == QEvent::Paint) return true;
  return QAbstractScrollArea::viewportEvent(e);
}

bool ListaVirtual::focusNextPrevChild(bool proximo) {
  QWidget* atual = QApplication::focusWidget();
  QString chave;
  for (auto it = _montados.cbegin(); it != _montados.cend() && chave.isEmpty(); ++it)
    if (it.value() && (it.value() == atual || it.value()->isAncestorOf(atual))) chave = it.key();
  if (chave.isEmpty()) return QAbstractScrollArea::focusNextPrevChild(proximo);
  // Within the row first, then row by row in list order (widgets are reused out of order, so
  // the focus chain alone would jump about).
  const QList<QWidget*> daLinha = focaveis(_montados.value(chave));
  const int k = int(daLinha.indexOf(atual));
  if (k >= 0 && (proximo ? k + 1 < daLinha.size() : k > 0)) {
    daLinha.at(proximo ? k + 1 : k - 1)->setFocus(proximo ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  for (int i = _indice.value(chave) + (proximo ? 1 : -1); i >= 0 && i < _itens.size(); i += proximo ? 1 : -1) {
    garantirVisivel(_itens.at(i).chave);
    QWidget* w = _montados.value(_itens.at(i).chave);
    if (!w) continue;
    const QList<QWidget*> f = focaveis(w);
    if (f.isEmpty()) continue;
    (proximo ? f.first() : f.last())->setFocus(proximo ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  // Out of the list: the next widget of the window's chain that is not one of the rows.
  QWidget* w = atual;
  for (int guarda = 0; guarda < 10000; ++guarda) {
    w = proximo ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == atual) break;
    if (viewport()->isAncestorOf(w) || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
    w->setFocus(proximo ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  return false;
}
