#pragma once
// Links through QDesktopServices (xdg-open on Linux), restricted to web and mail addresses:
// a file:// or custom-scheme link from a message must never start a local program.
#include <QObject>

#include "plugins/urllauncher/lancador_url.h"

namespace plugins {

class LancadorUrlDesktop : public QObject, public LancadorUrl {
  Q_OBJECT
  Q_INTERFACES(plugins::LancadorUrl)
 public:
  using QObject::QObject;
  bool abrir(const QUrl& url) override;
  static bool permitido(const QUrl& url);
};

}  // namespace plugins
