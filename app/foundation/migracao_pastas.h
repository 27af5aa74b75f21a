#pragma once
// Moves the application-data folders of the former product name to the current one.
#include <QStringList>

// For each base folder: "<base>/com.morvik/Halvar" becomes "<base>/com.morvik/Ondrel" when the
// old one exists and the new one does not. Never fails; an error for one base is skipped.
void migrarPastas(const QStringList& bases);

// The bases of this platform: %APPDATA% and %LOCALAPPDATA% on Windows; the XDG data, config
// and cache folders elsewhere.
QStringList basesDePastasDoApp();

// Both steps, as the application entry runs them.
void migrarPastasDoHalvar();
