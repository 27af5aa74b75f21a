#pragma once
// A rounded box painted from the running palette: a 1 px border and a fill, read at every paint
// so that the box follows a theme change.
#include <QColor>
#include <QWidget>

class CaixaPintada : public QWidget {
 public:
  using Cor = QColor (*)();
  CaixaPintada(Cor borda, Cor fundo, qreal raio, QWidget* pai = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Cor _borda;
  Cor _fundo;
  qreal _raio;
};
