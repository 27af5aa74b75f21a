/*
 * Builds the real functions behind the root view, mostly thin forwards to the layers below. A
 * configuration error or a failed client start comes back as false, so the root needs no handler
 * for them. mostrarJanela stays empty here, and calling an empty std::function throws.
 */
#include "app/raiz/servicos_raiz.h"

#include <QCoreApplication>
#include <QPointer>

#include "app/foundation/armazem_local.h"
#include "app/foundation/conexao_realtime.h"
#include "app/foundation/config_site.h"
#include "app/foundation/realtime_ligado.h"
#include "app/foundation/sessao_backend.h"
#include "app/screens/shell/telefone.h"
#include "app/state/lobby.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"

namespace {
// Outside the coroutine body: GCC 12 destroys lambda temporaries made inside one twice.
void ouvirSaida(std::function<void()> aoSair) {
  // qApp as context keeps the connection for the life of the application, and nothing disconnects
  // it: a second call would make aoSair run twice per sign-out.
  QObject::connect(&sb().auth(), &supabase::Auth::mudouEstado, qApp, [aoSair](supabase::EventoAuth e) {
    if (e == supabase::EventoAuth::saiu && aoSair) aoSair();
  });
}
}  // namespace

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
  s.iniciarCliente = [](std::function<void()> aoSair) -> QCoro::Task<bool> {
    try {
      co_await iniciarSupabase();
    } catch (...) {
      co_return false;
    }
    // A start that returns without throwing may still leave no client, and sb() is used right
    // below.
    if (!sbIniciado()) co_return false;
    ouvirSaida(aoSair);
    manterRealtimeLigado(qApp);
    ConexaoRealtime::de(sb().realtime());  // watching from the first socket on
    co_return true;
  };
  s.decidir = [] { return decidirPrimeiraTela(); };
  s.entrarNoApp = [](std::optional<QJsonObject> perfil) { return ::entrarNoApp(std::move(perfil)); };
  s.iniciarLobby = [](Lobby* lobby) { return lobby->iniciar(); };
  s.tratarLink = [](QUrl link, bool iniciado, FaseRaiz fase) { return ::tratarLink(std::move(link), iniciado, fase); };
  s.entrada = ServicosEntrada::padrao();
  s.fabricaDeSala = fabricaDoProcesso();
  s.marcarAtividade = [] {
    if (Lobby* l = Lobby::i())
      if (SalaDoLobby* sala = l->sala()) sala->marcarAtividade();
  };
  s.criarTelefone = [](QObject* dono) { return new Telefone(ServicosTelefone::padrao(), dono); };
  s.sair = [] {
    // The local store's descarregar runs before quit, while the event loop is still running.
    if (ArmazemLocal* a = dados::prefsLocais()) a->descarregar();
    QCoreApplication::quit();
  };
  return s;
}
