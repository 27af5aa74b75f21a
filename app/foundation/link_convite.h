#pragma once
// Invitation links handed to the app from outside ("ondrel://convite/<code>", which the site's
// join page opens): outside input, read here.
#include <QString>
#include <QUrl>
#include <optional>

struct LinkConvite {
  QString codigo;
  bool valido = false;  // letters and digits only, as the site makes them
};
// Nothing for a link that is not "ondrel://convite/...".
std::optional<LinkConvite> lerLinkConvite(const QUrl& uri);
bool codigoDeConviteValido(const QString& codigo);
