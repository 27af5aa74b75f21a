#pragma once
// Screen information: what the application asks of the "screen" service.
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>

namespace plugins {

struct InfoTela {
  QString nome;       // the output's name, e.g. "HDMI-1"
  QRect geometria;    // in device-independent pixels, on the virtual desktop
  qreal escala = 1;   // device pixels per device-independent pixel
  bool principal = false;
  bool operator==(const InfoTela&) const = default;
};

class Telas {
 public:
  virtual ~Telas() = default;
  // The screens now connected, the primary one first.
  virtual QList<InfoTela> telas() const = 0;
  // `aoMudar` runs on the UI thread once per burst of changes (a screen added or removed, a new
  // primary, a geometry or scale change). Answers an id for `deixarDeObservar`.
  virtual int observar(std::function<void()> aoMudar) = 0;
  virtual void deixarDeObservar(int id) = 0;
};

}  // namespace plugins

Q_DECLARE_INTERFACE(plugins::Telas, "ondrel.plugins.Telas/1")
