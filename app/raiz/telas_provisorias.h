#pragma once
// The loading view the root shows while it starts.
#include <QWidget>

// The loading view: a 22 x 22 circular progress indicator, stroke 2, in the accent colour.
class TelaCarregando : public QWidget {
  Q_OBJECT
 public:
  explicit TelaCarregando(QWidget* pai = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void timerEvent(QTimerEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  int _angulo = 0;
  int _timer = 0;
};
