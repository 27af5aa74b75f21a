#pragma once
// A short message at the bottom right of the root overlay; toasts never queue.
#include <QWidget>

class Animacao;

struct OpcoesToast {
  QString detalhe;
  bool erro = false;
};

// Does nothing without a root overlay.
void mostrarToast(const QString& texto, const OpcoesToast& op = {});

class Toast : public QWidget {
  Q_OBJECT
 public:
  Toast(QWidget* overlay, QString texto, OpcoesToast op);
  const QString& texto() const { return _texto; }
  const OpcoesToast& opcoes() const { return _op; }
  bool saindo() const { return _saindo; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void ancorar();
  QSizeF tamanhoDoCartao() const;
  qreal larguraDosTextos() const;
  QString _texto;
  OpcoesToast _op;
  Animacao* _v;
  bool _saindo = false;
};
