/*
 * Produces the JavaScript that runs in the pages the application shows, plus the helpers that
 * build its values. The session script installs a fetch wrapper that reads window.__ondrelToken at
 * each request, and the token script only overwrites that variable, so a new token needs no second
 * wrapper. C++ values enter both scripts through literalJs, and the site's address is first cut
 * down by origemDe so that it can be compared with location.origin. The bridge script takes no
 * values.
 */
#include "app/screens/social/scripts_site.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "app/foundation/config_site.h"
#include "app/foundation/sessao_backend.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"

namespace plugins {

// QJsonDocument holds an array or object, so the text is wrapped in an array and the two brackets
// are cut off: ["abc"] leaves "abc" with its quotes. The replacements run on finished JSON, where
// these characters can occur only inside the string, so the escapes keep its value. U+2028 and
// U+2029 are legal in JSON but end a line in older JavaScript engines.
QString literalJs(const QString& texto) {
  QByteArray json = QJsonDocument(QJsonArray{texto}).toJson(QJsonDocument::Compact);
  json = json.mid(1, json.size() - 2);
  return QString::fromUtf8(json)
      .replace(QLatin1Char('<'), QStringLiteral("\\u003c"))
      .replace(QChar(0x2028), QStringLiteral("\\u2028"))
      .replace(QChar(0x2029), QStringLiteral("\\u2029"));
}

// The site's client looks for its session under this localStorage name: a host whose first label
// is abc gives sb-abc-auth-token.
QString chaveSessao() {
  const QString host = temConfig() ? QUrl(config().supabaseUrl).host() : QString();
  return QStringLiteral("sb-") + host.section(QLatin1Char('.'), 0, 0) + QStringLiteral("-auth-token");
}

namespace {
// Leaves scheme, host and port, the form of location.origin; a path or trailing slash left in
// would make the scripts' comparison fail.
QString origemDe(const QString& endereco) {
  const QUrl u(endereco);
  return u.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::StripTrailingSlash);
}
}  // namespace

QString scriptDeSessao(const QString& origem, const QString& chave, const QString& token, const QString& usuarioJson,
                       qint64 agoraS) {
  // Without a token this stays the JavaScript null, which makes the script skip localStorage.
  QString registro = QStringLiteral("null");
  if (!token.isEmpty()) {
    // expires_at lies 315360000 s ahead, which is 3650 days of 86400 s, so a client that checks it
    // has no cause to refresh. A usuarioJson that does not parse gives an empty user object.
    QJsonObject r{{QStringLiteral("access_token"), token},
                  {QStringLiteral("token_type"), QStringLiteral("bearer")},
                  {QStringLiteral("expires_in"), 3600},
                  {QStringLiteral("expires_at"), double(agoraS + 315360000)},
                  {QStringLiteral("refresh_token"), QStringLiteral("nativo")},
                  {QStringLiteral("user"), QJsonDocument::fromJson(usuarioJson.toUtf8()).object()}};
    // Stored as text: the literal is the JSON text of the record.
    registro = literalJs(QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact)));
  }
  // The origin tests come before anything is stored; reading top.location.origin throws for a
  // foreign top, and the catch returns. The wrapper changes only same-origin requests that already
  // carry Authorization. Headers in opcoes win over those of a Request, as in fetch itself, and
  // opcoes is copied so that the caller's object stays unchanged. The four-argument arg() fills %1
  // to %4 in one pass, so a %1 inside a value is not replaced again.
  return QStringLiteral(R"JS((function () {
  var SITE = %1, CHAVE = %2, REGISTRO = %3;
  if (location.origin !== SITE) return;
  // A page of another origin that frames a site page gets nothing: the top must be the site.
  try { if (window.top !== window && window.top.location.origin !== SITE) return; } catch (e) { return; }
  try {
    sessionStorage.setItem("nav-interna", "1");
    if (REGISTRO !== null) localStorage.setItem(CHAVE, REGISTRO);
  } catch (e) {}
  window.__ondrelToken = %4;
  var original = window.fetch.bind(window);
  window.fetch = function (entrada, opcoes) {
    try {
      var pedido = typeof Request !== "undefined" && entrada instanceof Request;
      // A URL object is its own address (it has no .url).
      var alvo = new URL(pedido ? entrada.url : String(entrada), location.href);
      var token = window.__ondrelToken;
      if (alvo.origin === location.origin && token) {
        var fonte = opcoes && opcoes.headers !== undefined ? opcoes.headers : (pedido ? entrada.headers : undefined);
        if (fonte !== undefined) {
          var h = new Headers(fonte);
          if (h.has("Authorization")) {
            h.set("Authorization", "Bearer " + token);
            var copia = {};
            for (var k in (opcoes || {})) copia[k] = opcoes[k];
            copia.headers = h;
            opcoes = copia;
          }
        }
      }
    } catch (e) {}
    return original(entrada, opcoes);
  };
})();)JS")
      .arg(literalJs(origemDe(origem)), literalJs(chave), registro, literalJs(token));
}

QString scriptDeSessaoDoSite() {
  const QString origem = temConfig() ? config().origem : QString();
  QString token, usuario;
  // sb() is used only after sbIniciado() confirms the client; otherwise token and usuario stay
  // empty.
  if (sbIniciado())
    if (const auto& s = sb().auth().sessao()) {
      token = s->accessToken();
      usuario = QString::fromUtf8(QJsonDocument(s->usuario()).toJson(QJsonDocument::Compact));
    }
  return scriptDeSessao(origem, chaveSessao(), token, usuario, QDateTime::currentSecsSinceEpoch());
}

// The wrapper from scriptDeSessao picks the new value up at its next request; an empty token stops
// the header change. The record in localStorage is not touched.
QString scriptDeNovoToken(const QString& origem, const QString& token) {
  return QStringLiteral("if (location.origin === %1) window.__ondrelToken = %2;").arg(literalJs(origemDe(origem)), literalJs(token));
}

// The slash is added only when missing, so img/a.png and /img/a.png give the same address.
QString urlDoSite(const QString& valor) {
  if (valor.isEmpty()) return {};
  if (valor.startsWith(QLatin1String("http"))) return valor;
  const QString origem = temConfig() ? config().origem : QString();
  return origem + (valor.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + valor;
}

// The wheel re-targeting of other embeddings is left out: Qt WebEngine delivers wheel events
// under the pointer, and cancelling every wheel event would break pages' own handling.
const QString& scriptDaPonte() {
  // The flag keeps a second run from wrapping things twice. In a subframe, enviar also posts to
  // the top page, whose listener forwards texts under 20000 characters. A copy needs a current
  // user gesture, where the browser reports one, and fewer than 4000 characters. For activity
  // links, papelDe looks at up to five elements, from the link outwards, and stops at the first
  // that names a role; two roles in it give null. Later scans wait until the page has been still
  // for 400 ms, and an unchanged result is not sent again.
  static const QString s = QStringLiteral(R"JS((function () {
  if (window.__ondrelPonte) return;
  window.__ondrelPonte = true;
  var topo = window.top === window;
  function enviar(obj) {
    var texto;
    try { texto = JSON.stringify(obj); } catch (e) { return; }
    try { window.chrome.webview.postMessage(texto); } catch (e) {}
    if (!topo) try { window.top.postMessage({ondrelPonte: texto}, "*"); } catch (e) {}
  }
  if (topo) window.addEventListener("message", function (e) {
    var d = e.data;
    if (d && typeof d.ondrelPonte === "string" && d.ondrelPonte.length < 20000)
      try { window.chrome.webview.postMessage(d.ondrelPonte); } catch (x) {}
  });

  function noLugar(endereco) {
    if (!endereco) return;
    try {
      var u = new URL(String(endereco), location.href);
      if (u.protocol === "http:" || u.protocol === "https:") location.href = u.href;
    } catch (e) {}
  }
  window.open = function (endereco) { noLugar(endereco); return null; };
  document.addEventListener("click", function (e) {
    var a = e.target && e.target.closest ? e.target.closest("a[href]") : null;
    if (!a || String(a.getAttribute("target")).toLowerCase() !== "_blank") return;
    e.preventDefault();
    noLugar(a.href);
  }, true);

  function gesto() { return !navigator.userActivation || navigator.userActivation.isActive; }
  function copiar(v) { if (gesto() && typeof v === "string" && v.length < 4000) enviar({ondrelCopiar: v}); }
  var area = {
    writeText: function (v) { copiar(v); return Promise.resolve(); },
    readText: function () { return Promise.reject(new Error("indisponivel")); }
  };
  try { Object.defineProperty(navigator, "clipboard", {value: area, configurable: true}); } catch (e) {}
  var comando = document.execCommand;
  document.execCommand = function (nome) {
    if (String(nome).toLowerCase() !== "copy") return comando.apply(document, arguments);
    var t = window.getSelection ? String(window.getSelection()) : "";
    var f = document.activeElement;
    if (!t && f && typeof f.value === "string" && typeof f.selectionStart === "number")
      t = f.value.substring(f.selectionStart, f.selectionEnd);
    copiar(t);
    return true;
  };

  var PAPEIS = [["azul", /azul/i], ["vermelho", /vermelho/i], ["espectador", /espectador/i]];
  var LINK = /^https?:\/\/\S+\/(?:draft|ativ)\/[A-Za-z0-9_-]+(\?\S*)?$/;
  var enviado = "";
  function papelDe(el) {
    for (var i = 0, n = el; i < 5 && n; i++, n = n.parentElement) {
      var texto = n.textContent || "";
      var achados = PAPEIS.filter(function (p) { return p[1].test(texto); });
      if (achados.length === 1) return achados[0][0];
      if (achados.length > 1) return null;
    }
    return null;
  }
  function valorDe(el) {
    var tag = el.tagName;
    if (tag === "A") return el.href;
    if (tag === "INPUT") return /\/(draft|ativ)\//.test(el.value || "") ? el.value : null;
    if (tag === "TEXTAREA") return el.value;
    return el.children.length ? null : (el.textContent || "").trim();
  }
  function varrer() {
    var achado = {}, algum = false;
    var els = document.querySelectorAll('a[href*="/draft/"], a[href*="/ativ/"], input, textarea, span, div, p, code, td');
    for (var i = 0; i < els.length; i++) {
      var v = valorDe(els[i]);
      if (typeof v !== "string" || !LINK.test(v)) continue;
      var p = papelDe(els[i]);
      if (p) { achado[p] = v; algum = true; }
    }
    if (!algum) return;
    var j = JSON.stringify(achado);
    if (j === enviado) return;
    enviado = j;
    enviar({ondrelLinks: achado});
  }
  var espera = null;
  function comecar() {
    try { varrer(); } catch (e) {}
    try {
      new MutationObserver(function () { clearTimeout(espera); espera = setTimeout(varrer, 400); })
        .observe(document.documentElement, {childList: true, subtree: true, characterData: true});
    } catch (e) {}
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", comecar); else comecar();
})();)JS");
  return s;
}

}  // namespace plugins
