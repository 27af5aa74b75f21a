/*
 * Lets a link leave the application only after its scheme and target pass the filter; a refused
 * one returns false without reaching QDesktopServices.
 */
#include "plugins/urllauncher/lancador_url_desktop.h"

#include <QDesktopServices>

namespace plugins {

bool LancadorUrlDesktop::permitido(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString esquema = url.scheme().toLower();
  // A mailto URL carries its address in the path and has no host.
  if (esquema == QLatin1String("mailto")) return !url.path().isEmpty();
  return (esquema == QLatin1String("http") || esquema == QLatin1String("https")) && !url.host().isEmpty();
}

bool LancadorUrlDesktop::abrir(const QUrl& url) { return permitido(url) && QDesktopServices::openUrl(url); }

}  // namespace plugins

#include "plugins/urllauncher/plugin.h"
namespace plugins::urllauncher {
QObject* criar(const engine::ContextoPlugin&) { return new LancadorUrlDesktop; }
}  // namespace plugins::urllauncher
