#include "app/screens/social/plugins_do_processo.h"

#include "app/screens/social/plugin_web.h"
#include "app/state/lobby.h"
#include "app/state/plugins_do_lobby.h"

namespace social {

void ligarPluginsDoProcesso() {
  ServicosPlugins& s = ServicosPlugins::padrao();
  s.encerrarPluginWeb = [] { return PluginWeb::i().encerrar(); };
  s.encerrarSessaoWeb = [] { return PluginWeb::i().encerrarSessao(); };
  s.idNoNavegador = [] { return PluginWeb::i().id(); };
  s.urlNoNavegador = [] { return PluginWeb::i().url(); };
  ServicosLobby::padrao().criarPlugins = [](Lobby* lobby) -> QObject* {
    // The backend client exists by the first sign-in; its token events are followed once.
    static const bool ouvindo = (plugins::ouvirRenovacaoDoTokenDoPlugin(), true);
    Q_UNUSED(ouvindo);
    return ligarPlugins(lobby);
  };
}

}  // namespace social
