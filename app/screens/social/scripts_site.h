#pragma once
// What the application writes into the pages it shows: the session script, which signs pages
// of the site's own origin in to the site's backend client (never with the refresh token), and
// the bridge, which keeps pop-ups in the view and carries copies and activity links out.
#include <QString>

namespace plugins {

// "sb-" + the first label of the backend's host + "-auth-token".
QString chaveSessao();
// Built from the backend client's current session; without one it stores nothing and the
// token is "". Runs only in documents of the site's origin whose top is that origin too.
QString scriptDeSessaoDoSite();
// The same for a given origin, token and user (tests; the real one reads the session).
QString scriptDeSessao(const QString& origem, const QString& chave, const QString& token, const QString& usuarioJson,
                       qint64 agoraS);
// The bridge script: one constant text for every browser, installed once per document.
const QString& scriptDaPonte();
// Sets the token the page's requests carry, in a page of the site's origin only.
QString scriptDeNovoToken(const QString& origem, const QString& token);
// A picture or page of the catalogue: empty for empty, absolute as it is, else on the site.
QString urlDoSite(const QString& valor);
// A JSON literal of `texto` that may stand inside a script (no "</script>" can end it).
QString literalJs(const QString& texto);

}  // namespace plugins
