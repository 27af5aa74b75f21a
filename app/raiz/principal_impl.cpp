/*
 * Wires the application together and opens its window. principal runs the synchronous set-up,
 * filling process-wide hook tables (lobby, shell, settings) with factories and callbacks, and then
 * starts iniciarApp, a coroutine that waits for the desktop before it builds the root view. The
 * hooks are filled before that coroutine starts because the root creates the lobby and shell
 * later, once a user enters. Most callbacks look up the current lobby, phone or engine when they
 * run, or hold a QPointer, since the root destroys and recreates the lobby and phone with each
 * sign-in.
 */
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QVBoxLayout>

#include "app/calls/presenca.h"
#include "app/foundation/atualizador.h"
#include "app/foundation/config_site.h"
#include "app/foundation/desktop.h"
#include "app/foundation/ligacoes_dados.h"
#include "app/foundation/migracao_pastas.h"
#include "app/foundation/moldura_janela.h"
#include "app/foundation/prefs.h"
#include "app/foundation/sessao_backend.h"
#include "app/raiz/principal.h"
#include "app/raiz/raiz_ondrel.h"
#include "app/room/painel_sons.h"
#include "app/room/tela_sala.h"
#include "app/screens/community/admin_denuncias.h"
#include "app/screens/community/admin_lista_espera.h"
#include "app/screens/community/admin_plugins.h"
#include "app/screens/community/cartao_perfil.h"
#include "app/screens/community/modais_comunidade.h"
#include "app/screens/community/sons_da_comunidade.h"
#include "app/screens/community/painel_config.h"
#include "app/screens/community/relato_problema.h"
#include "app/screens/shell/coluna_membros.h"
#include "app/screens/shell/janela.h"
#include "app/screens/shell/painel_amigos.h"
#include "app/screens/shell/presenca_do_shell.h"
#include "app/screens/shell/cartao_chamada.h"
#include "app/screens/shell/servicos_shell.h"
#include "app/screens/shell/telefone.h"
#include "app/room/sala_vista.h"
#include "app/screens/social/chat_view.h"
#include "app/screens/social/fixadas.h"
#include "app/screens/social/tela_amigos.h"
#include "app/screens/social/janela_loja.h"
#include "app/screens/social/plugins_do_processo.h"
#include "app/screens/social/tela_chat.h"
#include "app/screens/social/telas_plugins.h"
#include "app/state/chat_da_sala_estado.h"
#include "app/state/chat_estado.h"
#include "app/state/lobby.h"
#include "app/state/nao_lidos_do_lobby.h"
#include "app/state/nao_lidos_estado.h"
#include "app/state/presenca_do_lobby_real.h"
#include "app/ui/camadas.h"
#include "app/ui/foco.h"
#include "app/ui/paleta.h"
#include "app/ui/temas.h"
#include "app/ui/tokens.h"
#include "engine/motor.h"
#include "plugins/deeplinks/deep_links.h"
#include "plugins/urllauncher/lancador_url.h"
#include "plugins/window/gerenciador_janela.h"

namespace {

// Makes Brazilian Portuguese the locale of every default-constructed QLocale, whatever the system
// is set to, and loads Qt's own translations for its built-in texts.
void aplicarLocalidade() {
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  auto* tradutor = new QTranslator(qApp);
  // When the translation file cannot be loaded, start-up goes on and Qt's built-in texts stay in
  // their source language.
  if (tradutor->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(tradutor);
}

// At quit: a running direct call is reported as left, a ringing one as missed. The desktop
// gives this at most 2 s.
QCoro::Task<> aoFecharApp() {
  // With a phone present its own report is awaited first; the lobby's call is looked at only after
  // that finishes.
  if (QPointer<Telefone> t = Telefone::i()) {
    auto relatar = t->aoFecharApp();
    co_await relatar;
  }
  // Looked up after the await above, since the lobby may have been destroyed while the coroutine
  // was suspended.
  QPointer<Lobby> lobby = Lobby::i();
  // A call without a ligacaoId is not a direct call, so there is nothing to report for it here.
  if (!lobby || !lobby->chamada() || !lobby->chamada()->ligacaoId) co_return;
  // Copied into the coroutine so the id stays valid even if the lobby drops its call while the
  // request is under way.
  const QString ligacao = *lobby->chamada()->ligacaoId;
  co_await dados::saidaAoFechar(ligacao, false);
}

// The default root services with one replacement: the root's Ctrl+Q shortcut calls `sair`, which
// here goes through the desktop's quit.
ServicosRaiz servicosDoApp() {
  ServicosRaiz s = ServicosRaiz::padrao();
  s.sair = [] { Desktop::i().sair(); };
  return s;
}

// Gathers the theme colours the window frame takes in its constructor; montarRaiz calls this once,
// when it builds the frame.
CoresMoldura coresDaMoldura() {
  CoresMoldura c;
  c.noite = T::noite();
  c.tinta = T::tinta();
  c.tinta70 = T::tinta70();
  c.tinta45 = T::tinta45();
  c.tinta15 = T::tinta15();
  c.regra = T::regra();
  c.sidebarHover = T::sidebarHover();
  c.destrutivoHover = T::destrutivoHover();
  return c;
}

// The root view, framed, in the main window's content area (or on its own in tests without one).
RaizOndrel* montarRaiz(engine::Motor* motor) {
  // Null when there is no main window; the frame is then left without a parent and sized by hand
  // below.
  QWidget* area = motor->areaConteudo();
  // The root's constructor only queues its start-up with a zero timer, so the overlay, frame and
  // links below are in place before it runs.
  auto* raiz = new RaizOndrel(servicosDoApp());
  // Dialogs, toasts and notices open over the root, under the frame's title bar.
  camadas::registrarOverlay(new OverlayRaiz(raiz));
  auto* moldura = new MolduraJanela(raiz, motor->plugins()->servico<plugins::GerenciadorJanela>(QStringLiteral("window")),
                                    coresDaMoldura(), area);
  if (area) {
    auto* l = new QVBoxLayout(area);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(moldura);
  } else {
    // No layout exists to give the frame a size in this case, so it gets a fixed one.
    moldura->resize(1280, 800);
  }
  if (auto* links = motor->plugins()->servico<plugins::DeepLinks>(QStringLiteral("deeplinks"))) {
    // Connected before the plugin is given the arguments or told to listen, so a link signalled by
    // those calls reaches the root.
    QObject::connect(links, &plugins::DeepLinks::linkRecebido, raiz, &RaizOndrel::receberLink);
    // The root has not started yet, so it holds these links instead of acting on them, and keeps
    // just the last: with two pending, the second replaces the first.
    for (const QUrl& u : links->tomarPendentes()) raiz->receberLink(u);
    links->receberArgumentos(motor->argumentos());
    links->escutar();
  }
  return raiz;
}

// Outside the coroutine below: GCC 12 mishandles lambda temporaries inside coroutine bodies.
void verificarAtualizacaoAoFocar() {
  // Only gaining focus asks for a check; the false sent when focus is lost is ignored.
  Desktop::i().focada.ouvir(&Atualizador::i(), [](bool focada) {
    if (focada) Atualizador::i().verificarAgora();
  });
}

// Takes a QPointer because the engine may be destroyed while the desktop is starting; it is tested
// again after the await, before anything is built on it.
QCoro::Task<> iniciarApp(QPointer<engine::Motor> motor) {
  // Read before the first suspension, while the engine is known to exist.
  const bool oculto = motor->argumentos().contains(QStringLiteral("--oculto"));
  co_await Desktop::i().iniciar(oculto);
  if (!motor) co_return;
  Atualizador::i().iniciar();
  verificarAtualizacaoAoFocar();
  // Comes after the desktop has started, because the root and its callbacks use Desktop::i().
  montarRaiz(motor);
}

}  // namespace

// The shell's platform services and presence; the screens other units own register their
// factories in `shell::ServicosShell::padrao()` here as they land.
// The profile card of a person known by id, with "Mensagem" opening the conversation.
static void abrirCardDe(QPointer<Lobby> lobby, const QString& id, std::optional<bool> conectado) {
  // Callers pass a QPointer that may have been cleared since their callback was made; a missing
  // lobby or an empty id opens nothing.
  if (!lobby || id.isEmpty()) return;
  perfil::OpcoesCartao op;
  op.conectado = conectado;
  op.aoMensagem = [lobby](QJsonObject p) {
    if (lobby) lobby->abrirConversaCom(p.value(QLatin1String("id")).toString());
  };
  // Outside a community the id stays unset, so the card opens without a community context.
  if (lobby->comunidadeAtiva()) op.comunidadeId = lobby->comunidadeAtiva()->value(QLatin1String("id")).toString();
  op.abrirConfiguracoes = [lobby](QString secao) {
    if (lobby) configuracoes::abrirConfiguracoes(lobby, std::move(secao));
  };
  // The customization window's owner fills the shell's shop hook; read when the button is pressed.
  if (shell::ServicosShell::padrao().modais.abrirLoja)
    op.abrirMeusItens = [] {
      if (const auto& abrir = shell::ServicosShell::padrao().modais.abrirLoja) abrir();
    };
  // Only the id is known here, so the profile object is empty; the shell's abrirCardPerfil hook
  // passes the profile it already has.
  perfil::abrirCardPerfil(QJsonObject{}, id, lobby->meuId(), std::move(op));
}

// The community, channel and invitation dialogs behind the shell's menus.
static void ligarModaisDeComunidade(shell::Modais& m) {
  namespace mc = modais_comunidade;
  // These hooks capture no lobby: it arrives with each call, so one table serves every later
  // sign-in.
  m.abrirCriarComunidade = [](Lobby* l) { mc::abrirCriarComunidade(l); };
  m.abrirEditarComunidade = [](Lobby* l) { mc::abrirEditarComunidade(l); };
  m.confirmarSairDaComunidade = [](Lobby* l) { mc::confirmarSairDaComunidade(l); };
  m.confirmarExcluirComunidade = [](Lobby* l) { mc::confirmarExcluirComunidade(l); };
  m.abrirCriarCanal = [](Lobby* l, QString categoria, QString tipo) { mc::abrirCriarCanal(l, categoria, tipo); };
  m.abrirEditarCanal = [](Lobby* l, QJsonObject canal) { mc::abrirEditarCanal(l, canal); };
  m.confirmarExcluirCanal = [](Lobby* l, QJsonObject canal) { mc::confirmarExcluirCanal(l, canal); };
  m.confirmarExcluirCategoria = [](Lobby* l, QString categoria) { mc::confirmarExcluirCategoria(l, categoria); };
  m.abrirConvidar = [](Lobby* l) { mc::abrirConvidar(l); };
  // The administration pages go into the settings' process-wide section table, not into `m`; each
  // key names the section whose widget the factory builds.
  configuracoes::ServicosConfig::padrao().secoes.insert(
      QStringLiteral("admin-denuncias"),
      [](const configuracoes::ContextoSecao&, QWidget* pai) -> QWidget* { return new configuracoes::SecaoAdminDenuncias(pai); });
  configuracoes::ServicosConfig::padrao().secoes.insert(
      QStringLiteral("admin"), [](const configuracoes::ContextoSecao&, QWidget* pai) -> QWidget* { return new configuracoes::SecaoAdmin(pai); });
  configuracoes::ServicosConfig::padrao().secoes.insert(
      QStringLiteral("admin-plugins"),
      [](const configuracoes::ContextoSecao&, QWidget* pai) -> QWidget* { return new configuracoes::SecaoAcessoPlugins(pai); });
  m.abrirCardPerfil = [](Lobby* l, QJsonObject p, bool conectado, std::function<void(QJsonObject)> aoMudar,
                         std::function<void(QJsonObject)> aoMensagem) {
    // Needed before the lambda reads the active community and the user's own id through `l`.
    if (!l) return;
    perfil::OpcoesCartao op;
    op.aoMudar = std::move(aoMudar);
    op.aoMensagem = std::move(aoMensagem);
    op.conectado = conectado;
    if (l->comunidadeAtiva()) op.comunidadeId = l->comunidadeAtiva()->value(QLatin1String("id")).toString();
    // Holds a QPointer instead of `l`, since a sign-out can destroy the lobby while the card is
    // still open.
    op.abrirConfiguracoes = [lobby = QPointer<Lobby>(l)](QString secao) {
      if (lobby) configuracoes::abrirConfiguracoes(lobby, std::move(secao));
    };
    if (shell::ServicosShell::padrao().modais.abrirLoja)
      op.abrirMeusItens = [] {
        if (const auto& abrir = shell::ServicosShell::padrao().modais.abrirLoja) abrir();
      };
    perfil::abrirCardPerfil(p, p.value(QLatin1String("id")).toString(), l->meuId(), std::move(op));
  };
  m.abrirSonsDaComunidade = [](Lobby* l) { mc::abrirSonsDaComunidade(l); };
  // The sound panel knows only the community's id, so it is wrapped in an object with that single
  // field, the form abrirGerenciarSons takes.
  room::ControlePainelSons::definirAbrirGerenciarSons(
      [](QString comunidade) { return mc::abrirGerenciarSons(QJsonObject{{QStringLiteral("id"), comunidade}}); });
}

static void ligarShell() {
  shell::ServicosShell& s = shell::ServicosShell::padrao();
  // Receives a getter, not the object, so Presenca::i() is resolved when the shell's presence asks
  // for it.
  s.presenca = new shell::PresencaDoShellReal([] { return &Presenca::i(); }, qApp);
  s.conteudos.chat = [](Lobby* lobby, QObject*) -> QWidget* { return new social::TelaChat(lobby); };
  s.modais.abrirConfiguracoes = [](Lobby* lobby, QString secao) { configuracoes::abrirConfiguracoes(lobby, std::move(secao)); };
  s.conteudos.painelAmigos = [](Lobby* lobby) -> QWidget* { return new shell::PainelAmigos(lobby, &shell::ServicosShell::padrao()); };
  s.conteudos.colunaMembros = [](Lobby* lobby) -> QWidget* { return new shell::ColunaMembros(lobby, &shell::ServicosShell::padrao()); };
  s.conteudos.amigos = [](Lobby* lobby) -> QWidget* {
    social::ServicosAmigos a;
    // Read when a row is clicked: the profile card's owner may register after the shell.
    a.abrirCardPerfil = [](Lobby* l, QJsonObject perfil, bool conectado, std::function<void(QJsonObject)> aoMudar,
                           std::function<void(QJsonObject)> aoMensagem) {
      // Goes through the shell's hook table at click time, so the friends screen opens the same
      // card as the rest of the shell; with no hook set the click does nothing.
      const auto& abrir = shell::ServicosShell::padrao().modais.abrirCardPerfil;
      if (abrir) abrir(l, std::move(perfil), conectado, std::move(aoMudar), std::move(aoMensagem));
    };
    return new social::TelaAmigos(lobby, std::move(a));
  };
  s.conteudos.plugin = [](Lobby* lobby) -> QWidget* { return new social::TelaPlugin(lobby); };
  s.modais.abrirLoja = [] { loja::abrirLoja(); };
  s.conteudos.plugins = [](Lobby* lobby) -> QWidget* { return new social::TelaPlugins(lobby, false); };
  s.conteudos.pluginsPessoais = [](Lobby* lobby) -> QWidget* { return new social::TelaPlugins(lobby, true); };
  s.abrirUrl = [](QUrl url) {
    // The engine is looked up on each call; without an engine or a launcher plugin the link is
    // silently not opened.
    engine::Motor* m = engine::Motor::atual();
    if (auto* l = m ? m->plugins()->servico<plugins::LancadorUrl>(QStringLiteral("urllauncher")) : nullptr) l->abrir(url);
  };
  // The site's configuration may not have arrived when this is asked, so the free function
  // origemDoSite() supplies the origin until it has.
  s.origemDoSite = [] { return temConfig() ? config().origem : origemDoSite(); };
  s.relatoDisponivel = [] { return reportar::relatoDisponivel(); };
  s.modais.abrirReportarProblema = [](Lobby* lobby) { reportar::abrirReportarProblema(lobby); };
  // Telefone::i() is read as the card is made, so the card gets the phone of the current sign-in,
  // not one from an earlier session.
  s.conteudos.cartaoChamadaRecebida = [](QWidget* pai) -> QWidget* { return new shell::CartaoChamadaRecebida(Telefone::i(), pai); };
  s.conteudos.sala = [](Lobby* lobby, SalaDoLobby* sala) -> QWidget* {
    // Starts from the process-wide room services and fills in the parts that need this lobby; the
    // result is moved into the screen at the end.
    room::ServicosTelaSala servicos = room::ServicosTelaSala::doProcesso();
    servicos.abrirGaveta = [] { inicio::gavetaAberta().definir(true); };
    servicos.abrirConfiguracoes = [l = QPointer<Lobby>(lobby)] {
      if (l) configuracoes::abrirConfiguracoes(l, QStringLiteral("voz"));
    };
    // A person in the room is connected.
    if (!servicos.abrirPerfil)
      servicos.abrirPerfil = [l = QPointer<Lobby>(lobby)](QString id) { abrirCardDe(l, id, true); };
    // The call chat: the compact chat view over the room's chat state, and its pinned rows.
    servicos.criarChat = [abrir = servicos.abrirPerfil](room::SalaVista* s, QWidget* pai) -> QWidget* {
      // `abrir` is a copy of servicos.abrirPerfil taken after the fallback above was set, so that
      // order matters. A room view without a chat state yields no widget.
      ChatEstado* estado = s ? s->estadoDoChat() : nullptr;
      return estado ? new ChatView(estado, abrir, true, nullptr, pai) : nullptr;
    };
    servicos.abrirFixadas = [](room::SalaVista* s, QWidget* botao) {
      if (ChatEstado* estado = s ? s->estadoDoChat() : nullptr) chat::abrirFixadas(botao, estado);
    };
    return room::criarTelaSalaCom(lobby, sala, std::move(servicos));
  };
  ligarModaisDeComunidade(s.modais);
  // Callers of this hook have only an id and do not know whether the person is online, hence
  // nullopt instead of the `true` used in a room.
  social::abrirCardPerfil() = [](Lobby* lobby, QString id) { abrirCardDe(lobby, id, std::nullopt); };
}

int principal(engine::Motor* motor) {
  // The only failure reported to the host; later problems, such as an unreachable site, are
  // handled by the root's screens.
  if (!motor) return 1;
  // The site's answer travels while the window is built.
  adiantarConfig();
  acompanharFoco();
  // Kept ahead of iniciarPrefsLocais, so the folders are dealt with before the local preferences
  // are started.
  migrarPastasDoHalvar();
  iniciarPrefsLocais();
  aplicarLocalidade();
  tokens::acompanharPaleta();
  // This and the lobby hooks below must be set before a Lobby exists; the root creates one only
  // after a successful entry.
  ServicosLobby::padrao().aplicarTema = [](const std::optional<QJsonObject>& perfil) { temas::aplicarTema(perfil); };
  ServicosLobby::padrao().presenca = presencaDoLobbyDoProcesso();
  ServicosLobby::padrao().criarChat = [](QJsonObject canal, ContextoChat contexto) -> QObject* {
    return new ChatEstado(std::move(canal), std::move(contexto));
  };
  ligarChatDaChamada();
  ServicosLobby::padrao().criarNaoLidos = [](Lobby* lobby) -> QObject* { return ligarNaoLidos(lobby); };
  social::ligarPluginsDoProcesso();
  ligarShell();
  // Registered before iniciarApp starts the desktop, so the hook is in place from the start.
  Desktop::i().aoFechar = aoFecharApp;
  // The returned task is not awaited: a QCoro task starts at once and carries on by itself after
  // its handle is dropped. The 0 below therefore means that start-up began, not that the window is
  // ready.
  iniciarApp(motor);
  return 0;
}
