#include "plugins/browser/navegador_webengine.h"

#include <QAction>
#include <QChildEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QUuid>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace plugins {

namespace {

class PaginaSemJanelas : public QWebEnginePage {
 public:
  PaginaSemJanelas(QWebEngineProfile* perfil, QObject* pai, bool restrita) : QWebEnginePage(perfil, pai), _restrita(restrita) {
    if (!_restrita) return;
    // Pages of others get nothing of the machine: every permission is refused, and so is
    // full screen.
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origem, Feature f) {
      setFeaturePermission(origem, f, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::fullScreenRequested, this, [](QWebEngineFullScreenRequest r) { r.reject(); });
  }

 protected:
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  bool acceptNavigationRequest(const QUrl& url, NavigationType tipo, bool principal) override {
    if (!_restrita) return QWebEnginePage::acceptNavigationRequest(url, tipo, principal);
    const QString s = url.scheme();
    if (s == QLatin1String("http") || s == QLatin1String("https")) return true;
    // Frames may start blank or from inline content; the top never leaves the web.
    return !principal && (s == QLatin1String("about") || s == QLatin1String("data"));
  }

 private:
  bool _restrita;
};

QString scriptDaPonte() {
  QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  f.open(QIODevice::ReadOnly);
  // Messages posted before the channel is up wait in a queue.
  return QString::fromUtf8(f.readAll()) + QStringLiteral(R"JS(
(function () {
  var fila = [], ponte = null;
  window.chrome = window.chrome || {};
  window.chrome.webview = { postMessage: function (m) {
    if (typeof m !== "string") { try { m = JSON.stringify(m); } catch (e) { return; } }
    if (typeof m !== "string") return;
    if (ponte) ponte.postMessage(m); else fila.push(m);
  } };
  new QWebChannel(qt.webChannelTransport, function (canal) {
    ponte = canal.objects.ponte;
    fila.forEach(function (m) { ponte.postMessage(m); });
    fila = [];
  });
})();
)JS");
}

class PerfilWebEngine : public QObject {
 public:
  explicit PerfilWebEngine(QObject* pai) : QObject(pai) {
    // No storage name: off the record, nothing reaches the disk.
    perfil = new QWebEngineProfile(this);
    perfil->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    perfil->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    QWebEngineSettings* s = perfil->settings();
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    connect(perfil, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest* d) { d->cancel(); });
  }
  QWebEngineProfile* perfil;
};

class VistaWebEngine : public VistaWeb {
 public:
  VistaWebEngine(QWidget* pai, QWebEngineProfile* perfil, bool restrita) : VistaWeb(pai) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _vista = new QWebEngineView(this);
    _pagina = new PaginaSemJanelas(perfil ? perfil : QWebEngineProfile::defaultProfile(), _vista, restrita);
    _pagina->setBackgroundColor(Qt::transparent);
    _vista->setPage(_pagina);
    layout->addWidget(_vista);
    setFocusProxy(_vista);
    // The widget that takes the input appears with the first page; every child is watched.
    _vista->installEventFilter(this);

    _ponte.aoMensagem = [this](const QString& m) {
      if (aoMensagem) aoMensagem(m);
    };
    auto* canal = new QWebChannel(_pagina);
    canal->registerObject(QStringLiteral("ponte"), &_ponte);
    _pagina->setWebChannel(canal);
    QWebEngineScript s;
    s.setName(QStringLiteral("ponte"));
    s.setSourceCode(scriptDaPonte());
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(QWebEngineScript::MainWorld);
    s.setRunsOnSubFrames(false);
    _pagina->scripts().insert(s);
    QObject::connect(_pagina, &QWebEnginePage::loadFinished, this, [this](bool ok) {
      if (aoCarregar) aoCarregar(ok);
    });
    QAction* voltar = _pagina->action(QWebEnginePage::Back);
    QObject::connect(voltar, &QAction::changed, this, [this, voltar] {
      if (aoMudarHistorico) aoMudarHistorico(voltar->isEnabled());
    });
  }
  ~VistaWebEngine() override {
    // The page before the view, both before the profile.
    _vista->setPage(nullptr);
    delete _pagina;
  }

  void carregarHtml(const QString& html, const QUrl& base) override { _pagina->setHtml(html, base); }
  void executarScript(const QString& js) override { _pagina->runJavaScript(js, QWebEngineScript::MainWorld); }
  void navegar(const QUrl& url) override { _pagina->load(url); }
  QUrl url() const override { return _pagina->url(); }
  QString adicionarScript(const QString& fonte, bool emQuadros) override {
    QWebEngineScript s;
    const QString id = QStringLiteral("ondrel-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    s.setName(id);
    s.setSourceCode(fonte);
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(QWebEngineScript::MainWorld);
    s.setRunsOnSubFrames(emQuadros);
    _pagina->scripts().insert(s);
    return id;
  }
  void removerScript(const QString& id) override {
    for (const QWebEngineScript& s : _pagina->scripts().find(id)) _pagina->scripts().remove(s);
  }
  bool podeVoltar() const override { return _pagina->history()->canGoBack(); }
  void voltar() override { _pagina->triggerAction(QWebEnginePage::Back); }
  void suspender() override {
    // Chromium freezes only pages that are not shown.
    if (!isVisible()) _pagina->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
  }
  void retomar() override { _pagina->setLifecycleState(QWebEnginePage::LifecycleState::Active); }
  void definirFundo(const QColor& cor) override { _pagina->setBackgroundColor(cor); }
  qint64 msDesdeEntradaReal() const override { return _entrada.isValid() ? _entrada.elapsed() : -1; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::ChildAdded:
        if (o == _vista)
          if (QObject* filho = static_cast<QChildEvent*>(e)->child(); filho && filho->isWidgetType()) filho->installEventFilter(this);
        break;
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::TouchBegin:
        _entrada.start();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QWebEngineView* _vista;
  QWebEnginePage* _pagina;
  PonteWeb _ponte;
  QElapsedTimer _entrada;
};

}  // namespace

NavegadorWebEngine::NavegadorWebEngine(QObject* pai) : QObject(pai) {}

VistaWeb* NavegadorWebEngine::criarVista(QWidget* pai) { return new VistaWebEngine(pai, nullptr, false); }

QObject* NavegadorWebEngine::criarPerfil(QObject* pai) { return new PerfilWebEngine(pai); }

VistaWeb* NavegadorWebEngine::criarVistaNoPerfil(QWidget* pai, QObject* perfil) {
  auto* p = dynamic_cast<PerfilWebEngine*>(perfil);
  return p ? new VistaWebEngine(pai, p->perfil, true) : nullptr;
}

}  // namespace plugins

// Qt WebEngine's start-up (the shared OpenGL context among others) runs before the application
// object when the library is linked; loaded later, it is called by hand, once. The host does
// not set Qt::AA_ShareOpenGLContexts up front: with it, the application creates that context
// at start and loads Mesa's software renderer (some 25 MB and 15 threads) for nothing. Qt
// warns that the attribute came late; the context it makes here is what the engine needs.
namespace QtWebEngineCore {
Q_DECL_IMPORT void initialize();
}

// The entry the on-demand loader resolves.
extern "C" Q_DECL_EXPORT QObject* ondrel_webengine_criar() {
  static const bool iniciado = [] {
    QtWebEngineCore::initialize();
    return true;
  }();
  Q_UNUSED(iniciado);
  return new plugins::NavegadorWebEngine;
}
