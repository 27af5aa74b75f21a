#include "plugins/browser/navegador_sob_demanda.h"

#include <QFileInfo>
#include <QLibrary>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "plugins/browser/plugin.h"

namespace plugins {

namespace {

// Chromium refuses its sandbox as root (CI containers); elsewhere the sandbox stays on. Set when
// this library loads with the host, while the process has one thread: other services start
// GStreamer on a worker as they are created, and getenv there does not survive a concurrent setenv.
const bool semSandboxComoRoot = [] {
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  return true;
}();

}  // namespace

QString pastaDoServico() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&pastaDoServico), &info) || !info.dli_fname) return {};
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

NavegadorSobDemanda::NavegadorSobDemanda(QObject* pai) : QObject(pai) { Q_UNUSED(semSandboxComoRoot); }

Navegador* NavegadorSobDemanda::carregar() {
  if (!_tentou) {
    _tentou = true;
    const QString pasta = pastaDoServico();
    QLibrary lib(pasta + QStringLiteral("/libondrel_webengine.so"));
    using Criar = QObject* (*)();
    auto criar = reinterpret_cast<Criar>(pasta.isEmpty() ? nullptr : lib.resolve("ondrel_webengine_criar"));
    if (criar) {
      QObject* o = criar();
      o->setParent(this);
      _real = qobject_cast<Navegador*>(o);
    } else {
      std::fprintf(stderr, "[warn] navegador indisponivel: %s\n", qPrintable(lib.errorString()));
    }
  }
  return _real;
}

VistaWeb* NavegadorSobDemanda::criarVista(QWidget* pai) {
  Navegador* n = carregar();
  return n ? n->criarVista(pai) : nullptr;
}

QObject* NavegadorSobDemanda::criarPerfil(QObject* pai) {
  Navegador* n = carregar();
  return n ? n->criarPerfil(pai) : nullptr;
}

VistaWeb* NavegadorSobDemanda::criarVistaNoPerfil(QWidget* pai, QObject* perfil) {
  Navegador* n = carregar();
  return n ? n->criarVistaNoPerfil(pai, perfil) : nullptr;
}

}  // namespace plugins

namespace plugins::browser {
QObject* criar(const engine::ContextoPlugin&) { return new NavegadorSobDemanda; }
}  // namespace plugins::browser
