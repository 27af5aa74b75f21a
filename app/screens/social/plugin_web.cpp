/*
 * Drives one embedded browser view for web plug-ins. Opening, freezing, closing and token refresh
 * are queued on `_fila`; going back and lending or returning views act at once. An open discards
 * the old view, makes a new one on the session's shared profile, installs scripts and handlers,
 * and then navigates, asking the site for a token first when there is an activity address. What
 * the page posts comes back through `_aoReceberMensagem`. State changes are announced with
 * `mudou`, and views made here must be deleted before their profile.
 */
#include "app/screens/social/plugin_web.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcoronetworkreply.h>

#include "app/calls/fila_de_midia.h"
#include "app/foundation/config_site.h"
#include "app/foundation/registro_eventos.h"
#include "app/foundation/sessao_backend.h"
#include "app/screens/social/scripts_site.h"
#include "app/ui/paleta.h"
#include "app/ui/toast.h"
#include "engine/motor.h"
#include "plugins/browser/navegador.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"
#include "supabase/exclusao_adiada.h"

namespace {
const QString kFalhaAbrir = QStringLiteral("Não foi possível abrir o plugin. Tente de novo; se continuar, reinicie o app.");

// A client that has not started, a missing session and an empty token all come back as nullopt, so
// callers need a single check.
std::optional<QString> tokenDaSessao() {
  if (!sbIniciado()) return std::nullopt;
  const auto& s = sb().auth().sessao();
  if (!s || s->accessToken().isEmpty()) return std::nullopt;
  return s->accessToken();
}

// The value comes from the page. Over 600 characters, a scheme other than http or https, or an
// empty host rejects it; QUrl lower-cases the scheme, so capitals there still pass.
bool urlDePapelValida(const QJsonValue& v) {
  if (!v.isString() || v.toString().size() > 600) return false;
  const QUrl u(v.toString(), QUrl::StrictMode);
  return u.isValid() && (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https")) && !u.host().isEmpty();
}

// QJsonObject keeps its keys sorted, so equal maps give identical text and the result can be
// compared as a string.
QString jsonDe(const QMap<QString, QString>& m) {
  QJsonObject o;
  for (auto it = m.begin(); it != m.end(); ++it) o.insert(it.key(), it.value());
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
}  // namespace

PluginWeb& PluginWeb::i() {
  // Never destroyed with the statics: its views go with the application (post routine).
  static PluginWeb* unica = [] {
    auto* p = new PluginWeb;
    // Post routines run while the application object is being torn down, when widgets can still be
    // deleted. The view goes first, then its holder, and the profile last because the page depends
    // on it.
    qAddPostRoutine([] {
      PluginWeb& w = PluginWeb::i();
      w._descartar();
      delete w._guardaDeVistas;
      delete w._perfil;
    });
    return p;
  }();
  return *unica;
}

PluginWeb::PluginWeb() : _fila(new FilaDeMidia(this)) {
  // Looked up again at each use, so an engine started later is found; without an engine the result
  // is null and opening fails with a message.
  servico = []() -> plugins::Navegador* {
    engine::Motor* m = engine::Motor::atual();
    return m ? m->plugins()->servico<plugins::Navegador>(QStringLiteral("browser")) : nullptr;
  };
}

bool PluginWeb::idValido(const QString& id) {
  // The id becomes a path segment in `comToken`, hence the narrow set without slash, dot or
  // percent sign.
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return re.match(id).hasMatch();
}

QString PluginWeb::enderecoDaPagina(const QString& pagina) {
  const QString origem = temConfig() ? config().origem : QString();
  // Slashes are encoded too, so a `pagina` of "a/b" becomes the single segment "a%2Fb".
  return origem + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(pagina)) + QStringLiteral("?embutido=1");
}

// A parent that is never shown: views kept under it stay alive but invisible until a screen takes
// them.
QWidget* PluginWeb::_guarda() {
  if (!_guardaDeVistas) {
    _guardaDeVistas = new QWidget;
    _guardaDeVistas->setObjectName(QStringLiteral("GuardaDoPluginWeb"));
  }
  return _guardaDeVistas;
}

// Made on first need and then shared. Deleting the profile clears the QPointer, so the next call
// creates a new one with fresh storage.
QObject* PluginWeb::_perfilDaSessao(plugins::Navegador* n) {
  if (!_perfil && n) _perfil = n->criarPerfil(this);
  return _perfil;
}

// This view is not recorded in `_navegador`, so it gets neither the scripts nor the handlers that
// `_preparar` installs.
plugins::VistaWeb* PluginWeb::criarVista(QWidget* pai) {
  plugins::Navegador* n = servico ? servico() : nullptr;
  QObject* perfil = _perfilDaSessao(n);
  return perfil ? n->criarVistaNoPerfil(pai, perfil) : nullptr;
}

void PluginWeb::devolver(plugins::VistaWeb* vista) {
  if (!vista) return;
  vista->hide();
  vista->setParent(_guarda());
}

// The steps are made outside any coroutine body: GCC 12 destroys lambda temporaries made
// inside one twice.
namespace {
// An already finished task, which lets a plain lambda do its work synchronously and still return
// what the queue expects.
QCoro::Task<void> nada() { co_return; }
}  // namespace

QCoro::Task<void> PluginWeb::abrir(QJsonObject plugin, std::optional<QString> url) {
  QPointer<PluginWeb> eu(this);
  // The step may run after the caller has returned, so it owns copies of the arguments and checks
  // a guarded pointer instead of using `this`.
  return _fila->executar([eu, plugin, url]() -> QCoro::Task<void> { return eu ? eu->_abrir(plugin, url) : nada(); });
}

QCoro::Task<void> PluginWeb::suspender() {
  QPointer<PluginWeb> eu(this);
  return _fila->executar([eu]() -> QCoro::Task<void> {
    // The view is read when the step runs, so this freezes whatever earlier queued steps left
    // open. The id and address stay, which lets `_abrir` resume the same page.
    if (eu && eu->_navegador) eu->_navegador->suspender();
    return nada();
  });
}

QCoro::Task<void> PluginWeb::encerrar() {
  QPointer<PluginWeb> eu(this);
  return _fila->executar([eu]() -> QCoro::Task<void> {
    if (eu) eu->_descartar();
    return nada();
  });
}

QCoro::Task<void> PluginWeb::encerrarSessao() {
  QPointer<PluginWeb> eu(this);
  return _fila->executar([eu]() -> QCoro::Task<void> {
    if (eu) {
      eu->_descartar();
      // After every page made on it (a page must not outlive its storage).
      delete eu->_perfil;
    }
    return nada();
  });
}

QCoro::Task<void> PluginWeb::aoRenovarToken() {
  QPointer<PluginWeb> eu(this);
  return _fila->executar([eu]() -> QCoro::Task<void> {
    if (eu) eu->_renovarToken();
    return nada();
  });
}

void PluginWeb::voltar() {
  if (_navegador) _navegador->voltar();
}

// Parameters are taken by value because the coroutine frame must still hold them after the
// `co_await`.
QCoro::Task<void> PluginWeb::_abrir(QJsonObject plugin, std::optional<QString> url) {
  QPointer<PluginWeb> eu(this);
  const QString id = plugin.value(QLatin1String("id")).toString();
  // The same page again resumes it; a failed open is tried afresh.
  if (_id == id && _navegador && _url == url && !_erro) {
    _navegador->retomar();
    co_return;
  }
  _descartar();
  // Set after `_descartar`, which clears both. They stay set if the open fails, so `_erro` can be
  // matched to its plug-in.
  _id = id;
  _url = url;
  _links.clear();
  _podeVoltar = false;
  _carregado = false;
  _erro.reset();
  Q_EMIT mudou();

  plugins::Navegador* n = servico ? servico() : nullptr;
  QObject* perfil = _perfilDaSessao(n);
  plugins::VistaWeb* vista = perfil ? n->criarVistaNoPerfil(_guarda(), perfil) : nullptr;
  if (!vista || !idValido(id)) {
    // A view that exists here means the id was refused; a null one means the browser could not
    // provide it. Deleting a null view does nothing.
    registrarEvento(QStringLiteral("error"), QStringLiteral("WebView do plugin falhou"),
                    {{QStringLiteral("plugin"), id},
                     {QStringLiteral("erro"), vista ? QStringLiteral("plugin invalido") : QStringLiteral("navegador indisponivel")},
                     {QStringLiteral("webview2"), perfil ? QStringLiteral("qtwebengine") : QStringLiteral("ausente")}});
    delete vista;
    _erro = kFalhaAbrir;
    Q_EMIT mudou();
    co_return;
  }
  // Before navigating, so the first page already finds its scripts and handlers in place.
  _preparar(vista);
  QString endereco;
  if (!url) {
    endereco = enderecoDaPagina(plugin.value(QLatin1String("pagina")).toString());
  } else {
    endereco = co_await comToken(id, *url);
    // Closed or replaced while the site answered.
    if (!eu || _navegador != vista) co_return;
  }
  vista->navegar(QUrl(endereco));
  _carregado = true;
  Q_EMIT mudou();
}

void PluginWeb::_preparar(plugins::VistaWeb* vista) {
  vista->hide();
  _navegador = vista;
  vista->definirFundo(T::fundo());
  // The script's id is kept so that `_renovarToken` can replace it; the bridge script stays for
  // the view's whole life.
  _scriptDeSessao = vista->adicionarScript(plugins::scriptDeSessaoDoSite(), true);
  vista->adicionarScript(plugins::scriptDaPonte(), true);
  // These handlers capture a bare `this`; `_descartar` empties them before it lets the view go.
  vista->aoMensagem = [this](const QString& m) { _aoReceberMensagem(m); };
  vista->aoMudarHistorico = [this](bool pode) {
    if (pode == _podeVoltar) return;
    _podeVoltar = pode;
    Q_EMIT mudou();
  };
}

namespace {
// Leaves scheme, host and port, so the same host on another port counts as a different origin.
QString origemDe(const QUrl& u) { return u.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo); }
}  // namespace

// Static and working only on its own copies, so it does not depend on the object surviving the
// wait.
QCoro::Task<QString> PluginWeb::comToken(QString pluginId, QString url) {
  const std::optional<QString> token = tokenDaSessao();
  if (!token || !temConfig() || !idValido(pluginId)) co_return url;
  // Declared before the reply, so the reply is released first: locals are destroyed in reverse
  // order.
  supabase::AdiadoPtr<QNetworkAccessManager> rede(new QNetworkAccessManager);
  QNetworkRequest pedido(QUrl(config().origem + QStringLiteral("/plugins/") + pluginId + QStringLiteral("/api/sessao")));
  pedido.setRawHeader("Authorization", "Bearer " + token->toUtf8());
  // A redirect would carry the bearer to wherever it points: never followed.
  pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // A stalled request is aborted after 8000 ms without progress; otherwise a silent site would
  // hold up this open and the steps queued behind it.
  pedido.setTransferTimeout(8000);
  supabase::AdiadoPtr<QNetworkReply> resposta(rede->get(pedido));
  co_await resposta.get();
  const int status = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // An unfollowed redirect arrives as an ordinary reply without an error, so the status has to be
  // checked as well.
  if (status != 200 || resposta->error() != QNetworkReply::NoError) co_return url;
  // Malformed JSON yields an empty object, which the string checks below turn into the unchanged
  // address.
  const QJsonObject o = QJsonDocument::fromJson(resposta->readAll()).object();
  const QJsonValue t = o.value(QLatin1String("token")), b = o.value(QLatin1String("url"));
  if (!t.isString() || t.toString().isEmpty() || !b.isString()) co_return url;
  QUrl alvo(url);
  const QUrl base(b.toString());
  if (!alvo.isValid() || alvo.host().isEmpty() || origemDe(alvo) != origemDe(base)) co_return url;
  // Only under the plug-in's own address on that host: an open redirect elsewhere on it would
  // carry the fragment along.
  if (!alvo.path().startsWith(base.path())) co_return url;
  // Replaces any fragment already in `url`. Encoding keeps reserved characters intact: a token
  // "a+b" gives "t=a%2Bb".
  alvo.setFragment(QStringLiteral("t=") + QString::fromLatin1(QUrl::toPercentEncoding(t.toString())), QUrl::StrictMode);
  co_return alvo.toString(QUrl::FullyEncoded);
}

void PluginWeb::_renovarToken() {
  const std::optional<QString> token = tokenDaSessao();
  if (!_navegador || !_carregado || !token || !temConfig()) return;
  // The loaded page gets the new token by running a script. The stored session script is then
  // swapped as well, so later page loads do not use the earlier one.
  _navegador->executarScript(plugins::scriptDeNovoToken(config().origem, *token));
  if (_scriptDeSessao) _navegador->removerScript(*_scriptDeSessao);
  _scriptDeSessao = _navegador->adicionarScript(plugins::scriptDeSessaoDoSite(), true);
}

void PluginWeb::_descartar() {
  plugins::VistaWeb* vista = _navegador;
  if (vista) {
    vista->aoMensagem = {};
    vista->aoMudarHistorico = {};
  }
  // Fields are cleared before `mudou` and the view is deleted after it, so listeners already see
  // no browser while the widget still exists. `_erro` is left alone.
  _navegador = nullptr;
  _scriptDeSessao.reset();
  _id.reset();
  _url.reset();
  _links.clear();
  _podeVoltar = false;
  _carregado = false;
  Q_EMIT mudou();
  delete vista;
}

void PluginWeb::_aoReceberMensagem(const QString& texto) {
  if (texto.size() > 20000) return;
  QJsonParseError erro{};
  const QJsonDocument d = QJsonDocument::fromJson(texto.toUtf8(), &erro);
  if (erro.error != QJsonParseError::NoError || !d.isObject()) return;
  const QJsonObject o = d.object();
  const QJsonValue copia = o.value(QLatin1String("ondrelCopiar"));
  if (copia.isString() && !copia.toString().isEmpty() && copia.toString().size() < 4000) {
    // Pages can post this at will: only a real press in the shown view lets it through.
    const qint64 ms = _navegador ? _navegador->msDesdeEntradaReal() : -1;
    // With no view `ms` is -1 and the copy is refused; 5000 ms still passes, 5001 does not. A
    // refused copy falls through to the links, an accepted one ends the message.
    if (_navegador && _navegador->isVisible() && ms >= 0 && ms <= kGestoMs) {
      if (QClipboard* c = QGuiApplication::clipboard()) c->setText(copia.toString());
      mostrarToast(QStringLiteral("Copiado."));
      return;
    }
  }
  const QJsonValue links = o.value(QLatin1String("ondrelLinks"));
  if (!links.isObject()) return;
  QMap<QString, QString> novos;
  const QJsonObject l = links.toObject();
  for (const QString& papel : {QStringLiteral("azul"), QStringLiteral("vermelho"), QStringLiteral("espectador")})
    if (urlDePapelValida(l.value(papel))) novos.insert(papel, l.value(papel).toString());
  if (novos.isEmpty() || jsonDe(novos) == jsonDe(_links)) return;
  // Roles absent from this message keep their earlier address: with "azul" known and only
  // "vermelho" arriving, both remain.
  QMap<QString, QString> juntos = _links;
  for (auto it = novos.begin(); it != novos.end(); ++it) juntos.insert(it.key(), it.value());
  _links = juntos;
  Q_EMIT mudou();
}

namespace plugins {

// Does nothing before the client has started, and each later call adds another connection, so it
// must be called once and after that point.
void ouvirRenovacaoDoTokenDoPlugin() {
  if (!sbIniciado()) return;
  QObject::connect(&sb().auth(), &supabase::Auth::mudouEstado, &PluginWeb::i(), [](supabase::EventoAuth e) {
    if (e == supabase::EventoAuth::tokenRenovado) PluginWeb::i().aoRenovarToken();
    if (e == supabase::EventoAuth::saiu) PluginWeb::i().encerrarSessao();
  });
}

}  // namespace plugins
