#pragma once
// Opening links outside the application: what it asks of the "urllauncher" service.
#include <QObject>
#include <QUrl>

namespace plugins {

class LancadorUrl {
 public:
  virtual ~LancadorUrl() = default;
  // Hands `url` to the desktop's handler. Only http, https and mailto are opened.
  virtual bool abrir(const QUrl& url) = 0;
};

}  // namespace plugins

Q_DECLARE_INTERFACE(plugins::LancadorUrl, "ondrel.plugins.LancadorUrl/1")
