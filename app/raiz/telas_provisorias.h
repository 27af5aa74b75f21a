#pragma once
// Plain stand-ins for the screens the root shows until the real ones exist.
#include <QWidget>

class QLabel;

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

// A screen that only says which one it stands for.
class TelaProvisoria : public QWidget {
  Q_OBJECT
 public:
  explicit TelaProvisoria(const QString& nome, QWidget* pai = nullptr);
  void definirTexto(const QString& texto);
  QString texto() const;

 private:
  QLabel* _rotulo;
};
