#include "app/raiz/servicos_raiz.h"

#include <QCoreApplication>

#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"

ServicosRaiz ServicosRaiz::padrao() {
  ServicosRaiz s;
  s.carregarConfig = []() -> QCoro::Task<bool> {
    try {
      co_await ::carregarConfig();
      co_return true;
    } catch (const ErroConfig&) {
      co_return false;  // the offline notice says it all; nothing is logged
    }
  };
  // Until the backend client exists there is no session: the root shows the sign-in step.
  s.iniciarCliente = []() -> QCoro::Task<bool> { co_return true; };
  s.usuarioDaSessao = [] { return QString(); };
  s.buscarPerfil = [](QString) -> QCoro::Task<PerfilLido> { co_return PerfilLido{}; };
  s.sair = [] {
    if (ArmazemLocal* a = dados::prefsLocais()) a->descarregar();
    QCoreApplication::quit();
  };
  return s;
}
