#pragma once
// An avatar with a green ring that grows while it fades and shrinks while it returns, once every
// 2.4 s; it stands still while the window is not focused (the pulse clock stops).
#include <QJsonObject>
#include <optional>

#include "app/ui/foco.h"

class Avatar;

class AvatarPulsando : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPeriodoMs = 2400;
  static constexpr qreal kEspalhar = 10;

  AvatarPulsando(std::optional<QJsonObject> perfil, qreal tamanho, QWidget* pai = nullptr);
  Avatar* avatar() const { return _avatar; }
  // The eased phase now, 0..1.
  double fase() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  qreal _tamanho;
  Avatar* _avatar;
  Assinatura _pulso;
};
