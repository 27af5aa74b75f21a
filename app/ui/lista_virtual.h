#pragma once
// A vertical list that holds widgets only for the rows in view (and a screen's margin), so a
// list of thousands of rows builds a screenful of widgets. Rows carry a key, a kind and a
// height; a row keeps its widget while it stays in view across `definirItens` (hover and focus
// survive a rebuild), and widgets leaving the view are kept for reuse by rows of their kind.
#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

struct ItemVirtual {
  QString chave;  // unique in the list
  QString tipo;   // widgets are reused only within a kind
  int altura = 0;
};

class ListaVirtual : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // `criar(tipo, pai)` makes a row widget; `preencher(widget, indice)` shows row `indice` in it
  // (called for every row in view after each change, so it should only set what changed).
  ListaVirtual(std::function<QWidget*(const QString& tipo, QWidget* pai)> criar,
               std::function<void(QWidget* w, int indice)> preencher, QWidget* pai = nullptr);

  void definirItens(QList<ItemVirtual> itens);
  void definirMargens(int lados, int topoEBase);
  const QList<ItemVirtual>& itens() const { return _itens; }
  int alturaTotal() const;
  // The widget showing a row now, or null when it is out of view.
  QWidget* widgetDe(const QString& chave) const;
  // Rows that have a widget now, in list order.
  QStringList chavesMontadas() const;
  // Widgets made so far (shown and kept for reuse).
  int widgetsFeitos() const { return _feitos; }
  // Scrolls the least needed to bring a row into view.
  void garantirVisivel(const QString& chave);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* e) override;
  bool focusNextPrevChild(bool proximo) override;

 private:
  void montar();
  void ajustarBarra();
  int indiceEm(int y) const;
  std::function<QWidget*(const QString&, QWidget*)> _criar;
  std::function<void(QWidget*, int)> _preencher;
  QList<ItemVirtual> _itens;
  std::vector<int> _topos;  // top of each row, then the total
  QHash<QString, int> _indice;
  QHash<QString, QPointer<QWidget>> _montados;
  QHash<QString, QList<QPointer<QWidget>>> _livres;
  int _lados = 0, _topoEBase = 0;
  int _feitos = 0;
};
