/*
 * Fills process-wide service tables with functions backed by the plug-in browser, the lobby's
 * activities and toasts. `ligarPluginsDoProcesso` only stores these functions; the browser
 * singleton is first reached when one of them runs.
 */
#include "app/screens/social/plugins_do_processo.h"

#include "app/screens/social/atividade.h"
#include "app/screens/social/plugin_web.h"
#include "app/state/atividades_do_lobby.h"
#include "app/state/lobby.h"
#include "app/ui/toast.h"
#include "app/state/plugins_do_lobby.h"

namespace {
// A named coroutine whose by-value parameters live in its frame across the wait, which a lambda's
// captures would not. A lobby without an activities unit finishes with nothing done.
QCoro::Task<void> abrirAtividadeDoConvite(Lobby* lobby, QJsonObject convite, std::optional<QString> anfitriao) {
  if (AtividadesDoLobby* a = AtividadesDoLobby::de(lobby)) co_await a->abrirAtividade(std::move(convite), std::move(anfitriao));
}
}  // namespace

namespace social {

void ligarPluginsDoProcesso() {
  ServicosPlugins& s = ServicosPlugins::padrao();
  s.encerrarPluginWeb = [] { return PluginWeb::i().encerrar(); };
  s.encerrarSessaoWeb = [] { return PluginWeb::i().encerrarSessao(); };
  s.idNoNavegador = [] { return PluginWeb::i().id(); };
  s.urlNoNavegador = [] { return PluginWeb::i().url(); };
  ServicosAtividades::padrao().toast = [](const QString& texto, bool erro) { mostrarToast(texto, OpcoesToast{{}, erro}); };
  atividade::ServicosAtividade& convites = atividade::ServicosAtividade::padrao();
  convites.entrarNaAtividade = [](Lobby* lobby, QString pluginId, QString url, QString papel) {
    if (AtividadesDoLobby* a = AtividadesDoLobby::de(lobby)) a->entrarNaAtividade(pluginId, url, papel);
  };
  convites.abrirAtividade = [](Lobby* lobby, QJsonObject convite, std::optional<QString> anfitriao) {
    return abrirAtividadeDoConvite(lobby, std::move(convite), std::move(anfitriao));
  };
  // The comma expression gives the void call a value, so initialising the static runs it on the
  // first lobby only; later lobbies go straight to `ligarPlugins`.
  ServicosLobby::padrao().criarPlugins = [](Lobby* lobby) -> QObject* {
    // The backend client exists by the first sign-in; its token events are followed once.
    static const bool ouvindo = (plugins::ouvirRenovacaoDoTokenDoPlugin(), true);
    Q_UNUSED(ouvindo);
    return ligarPlugins(lobby);
  };
}

}  // namespace social
