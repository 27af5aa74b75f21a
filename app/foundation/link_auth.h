#pragma once
// The sign-in links the site sends back to the app ("ondrel://auth/login?code=…",
// "ondrel://auth/perfil#error_description=…"): outside input, read here and nowhere else.
#include <QString>
#include <QUrl>
#include <optional>

struct ParametrosLink {
  QString caminho;  // trailing "/" removed
  std::optional<QString> codigo;
  std::optional<QString> erro;            // "error"
  std::optional<QString> descricaoErro;   // "error_description"
};
// The link's parameters: the query, then the fragment as a query (the fragment wins).
// Nothing for a link that is not "ondrel://auth/...".
std::optional<ParametrosLink> lerLinkAuth(const QUrl& uri);
