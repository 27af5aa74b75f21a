#pragma once
// Items left to right, wrapping onto new lines when the width runs out (chips, a name beside
// its pill). Items keep their size hints; a line's items are centred vertically.
#include <QLayout>
#include <QList>

class LayoutFluxo : public QLayout {
 public:
  LayoutFluxo(qreal espacoH, qreal espacoV, QWidget* pai = nullptr);
  ~LayoutFluxo() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(_itens.size()); }
  QLayoutItem* itemAt(int i) const override { return _itens.value(i); }
  QLayoutItem* takeAt(int i) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int largura) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& r) override;

 private:
  int dispor(const QRect& r, bool aplicar) const;
  QList<QLayoutItem*> _itens;
  qreal _h, _v;
};
