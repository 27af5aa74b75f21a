#include "plugins/browser/navegador_webengine.h"

#include <QFile>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace plugins {

namespace {

class PaginaSemJanelas : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

QString scriptDaPonte() {
  QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  f.open(QIODevice::ReadOnly);
  // Messages posted before the channel is up wait in a queue.
  return QString::fromUtf8(f.readAll()) + QStringLiteral(R"JS(
(function () {
  var fila = [], ponte = null;
  window.chrome = window.chrome || {};
  window.chrome.webview = { postMessage: function (m) { m = String(m); if (ponte) ponte.postMessage(m); else fila.push(m); } };
  new QWebChannel(qt.webChannelTransport, function (canal) {
    ponte = canal.objects.ponte;
    fila.forEach(function (m) { ponte.postMessage(m); });
    fila = [];
  });
})();
)JS");
}

class VistaWebEngine : public VistaWeb {
 public:
  explicit VistaWebEngine(QWidget* pai) : VistaWeb(pai) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _vista = new QWebEngineView(this);
    _pagina = new PaginaSemJanelas(QWebEngineProfile::defaultProfile(), _vista);
    _pagina->setBackgroundColor(Qt::transparent);
    _vista->setPage(_pagina);
    layout->addWidget(_vista);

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
  }
  void carregarHtml(const QString& html, const QUrl& base) override { _pagina->setHtml(html, base); }
  void executarScript(const QString& js) override { _pagina->runJavaScript(js); }

 private:
  QWebEngineView* _vista;
  QWebEnginePage* _pagina;
  PonteWeb _ponte;
};

}  // namespace

NavegadorWebEngine::NavegadorWebEngine(QObject* pai) : QObject(pai) {}

VistaWeb* NavegadorWebEngine::criarVista(QWidget* pai) { return new VistaWebEngine(pai); }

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
