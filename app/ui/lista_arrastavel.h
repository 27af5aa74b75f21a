#pragma once
// A vertical list whose entries are put in a new order by dragging them with the mouse (or
// with Alt+Up/Down on a focused entry). It changes no data: a drop with a new order hands the
// ids to its owner, which stores them and gives the list its entries again.
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/foundation/observavel.h"

struct ItemArrastavel {
  QString id;
  QWidget* filho = nullptr;  // taken over by the list
  bool fixo = false;         // cannot be picked up (still moves when others pass it)
  qreal raio = 0;
};

class ListaArrastavel : public QWidget {
  Q_OBJECT
 public:
  ListaArrastavel(QVector<ItemArrastavel> itens, std::function<void(const QStringList&)> aoReordenar, bool habilitada = true,
                  qreal espaco = 0, Qt::Alignment alinhamento = {}, QWidget* pai = nullptr);
  ~ListaArrastavel() override;

  // New entries by id: an entry whose id stays keeps its place holder (focus, hover and
  // animations survive); a new `filho` for it replaces the old one. During a drag, new ids
  // appear only when it ends.
  void definirItens(QVector<ItemArrastavel> itens);
  void definirHabilitada(bool h) { _habilitada = h; }

  // True while an entry of any list is being dragged.
  static Observavel<bool>& emArrasto();
  bool arrastando() const { return _ordemArrasto.has_value(); }
  // The ids in the order shown now.
  QStringList ordemExibida() const;
  // The entry's widget of an id, or null.
  QWidget* entrada(const QString& id) const;
  // Ends a running drag without reporting (also Escape).
  void cancelar();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void resizeEvent(QResizeEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  class Entrada;
  void dispor();
  void iniciar(QPointF global);
  void mover(QPointF global);
  void terminar(bool soltou);
  void pararArrasto();
  Entrada* entradaDe(const QString& id) const;
  QStringList idsDosItens() const;

  QVector<ItemArrastavel> _itens;
  QVector<Entrada*> _entradas;
  std::function<void(const QStringList&)> _aoReordenar;
  bool _habilitada;
  qreal _espaco;
  Qt::Alignment _alinhamento;

  std::optional<QString> _pressionado;
  QPointF _pressaoGlobal;
  std::optional<QStringList> _ordemArrasto;
  QPointF _deslocamento;  // pointer minus the entry's top left, at the start
  QPointer<QWidget> _copia;
  QPointer<QWidget> _clicavelPressionado;
};

// Where the dragged entry goes: the first entry (of the order without it) whose vertical
// middle lies below the pointer, else the end. Entries without a box are skipped.
int indiceDeInsercao(const QStringList& ordemSemArrastado, const std::function<std::optional<qreal>(const QString&)>& meioDe,
                     qreal yGlobal);
// The drop's order made consistent with the entries now: ids that left are dropped, new ids
// keep their place after the entry before them.
QStringList conciliarOrdem(const QStringList& ordemFinal, const QStringList& idsAtuais);
