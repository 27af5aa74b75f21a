#pragma once
// The strip across the top of the signed-in app while the realtime socket is lost: the same
// title and text as the start-up's no-connection screen. The shell lays everything else below
// it, so it never covers a control; it takes no input.
#include <QWidget>

class Rotulo;

namespace shell {

class FaixaSemConexao : public QWidget {
  Q_OBJECT
 public:
  explicit FaixaSemConexao(QWidget* pai = nullptr);
  QString titulo() const;
  QString texto() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int largura) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  Rotulo* _titulo;
  Rotulo* _texto;
};

}  // namespace shell
