#pragma once
// Screens as Qt's platform integration sees them (XRandR on X11, the compositor's outputs on
// Wayland).
#include <QMap>
#include <QObject>

#include "plugins/screen/telas.h"

class QScreen;

namespace plugins {

class TelasQt : public QObject, public Telas {
  Q_OBJECT
  Q_INTERFACES(plugins::Telas)
 public:
  explicit TelasQt(QObject* pai = nullptr);

  QList<InfoTela> telas() const override;
  int observar(std::function<void()> aoMudar) override;
  void deixarDeObservar(int id) override;

 private:
  void _seguir(QScreen* tela);
  void _agendar();
  void _avisar();

  QMap<int, std::function<void()>> _observadores;
  int _proximoId = 1;
  bool _agendado = false;
};

}  // namespace plugins
