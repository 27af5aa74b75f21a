#pragma once
// The Linux forms of autostart and of the "ondrel:" URL scheme: XDG desktop entries in the
// user's folders (XDG_CONFIG_HOME, XDG_DATA_HOME) and the user's mimeapps.list. A program
// started with an accepted ONDREL_URL writes entries that start it with the same origin.
#include <QString>

namespace entradasXdg {

// `caminho` as one quoted argument of an Exec key, escaped by the Desktop Entry rules (the
// quoting rule, then the string rule, and "%" doubled). Empty for a path no entry can hold.
QString argumentoExec(const QString& caminho);

QString arquivoAutostart();        // <config>/autostart/ondrel.desktop
QString arquivoAutostartAntigo();  // the former product's entry
QString arquivoProtocolo();        // <data>/applications/ondrel.desktop
QString arquivoMimeapps();         // <config>/mimeapps.list

// The entry exists and is not marked Hidden.
bool autostartLigado();
bool gravarAutostart(const QString& executavel);
void removerAutostart();
// Replaces the former product's entry by ours; nothing happens when it is absent.
bool migrarAutostart(const QString& executavel);
// Writes the scheme handler's entry and makes it the user's default for x-scheme-handler/ondrel.
bool registrarProtocolo(const QString& executavel);

}  // namespace entradasXdg
