/*
 * Loads the application library and runs its exported entry, turning each failure into a message
 * and success into an empty string.
 */
#include "host/carregador_app.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace hospedeiro {

QString iniciarApp(const QString& dirPrograma, engine::Motor* motor) {
  const QString caminho = QDir(dirPrograma).absoluteFilePath(QStringLiteral("data/libapp.so"));
  if (!QFileInfo::exists(caminho)) return QStringLiteral("ondrel: biblioteca do aplicativo ausente: %1").arg(caminho);
  // Never unloaded: the application's objects live until the process ends.
  auto* lib = new QLibrary(caminho);
  lib->setLoadHints(QLibrary::ExportExternalSymbolsHint);
  if (!lib->load()) return QStringLiteral("ondrel: não foi possível carregar %1: %2").arg(caminho, lib->errorString());
  auto entrada = reinterpret_cast<engine::EntradaApp>(lib->resolve(engine::kNomeEntradaApp));
  if (!entrada) return QStringLiteral("ondrel: %1 não tem a entrada %2").arg(caminho, QLatin1String(engine::kNomeEntradaApp));
  // Set before the entry runs, so that Motor::atual() already gives this engine to code the entry
  // calls; it stays set if the entry fails.
  engine::Motor::definirAtual(motor);
  if (entrada(motor) != 0) return QStringLiteral("ondrel: o aplicativo não iniciou");
  return {};
}

}  // namespace hospedeiro
