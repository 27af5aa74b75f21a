/*
 * Renames the old data folder under the platform's base folders; it must run before anything
 * creates the new folder, whose presence cancels the move.
 */
#include "app/foundation/migracao_pastas.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

void migrarPastas(const QStringList& bases) {
  for (const QString& base : bases) {
    // An unset environment variable arrives as an empty string, and QDir would take an empty path
    // as the current directory.
    if (base.isEmpty()) continue;
    const QString antiga = QDir(base).filePath(QStringLiteral("com.morvik/Halvar"));
    const QString nova = QDir(base).filePath(QStringLiteral("com.morvik/Ondrel"));
    if (QFileInfo(antiga).isDir() && !QFileInfo::exists(nova)) QDir().rename(antiga, nova);
  }
}

QStringList basesDePastasDoApp() {
#ifdef _WIN32
  return {qEnvironmentVariable("APPDATA"), qEnvironmentVariable("LOCALAPPDATA")};
#else
  return {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
          QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
          QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)};
#endif
}

void migrarPastasDoHalvar() { migrarPastas(basesDePastasDoApp()); }
