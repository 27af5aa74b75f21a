#include "plugins/browser/navegador_webengine.h"

#include <QFile>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <unistd.h>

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

namespace {

// Chromium refuses its sandbox as root (CI containers); elsewhere the sandbox stays on. Set when
// the library loads, while the process has one thread: other services start GStreamer on a worker
// as they are created, and getenv there does not survive a concurrent setenv.
const bool semSandboxComoRoot = [] {
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  return true;
}();

}  // namespace

NavegadorWebEngine::NavegadorWebEngine(QObject* pai) : QObject(pai) { Q_UNUSED(semSandboxComoRoot); }

VistaWeb* NavegadorWebEngine::criarVista(QWidget* pai) { return new VistaWebEngine(pai); }

}  // namespace plugins

#include "plugins/browser/plugin.h"
namespace plugins::browser {
QObject* criar(const engine::ContextoPlugin&) { return new NavegadorWebEngine; }
}  // namespace plugins::browser
