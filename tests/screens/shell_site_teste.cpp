// The app shell on a real site with its demo world: the rail's saved order and drag, the
// channels by category and their drag order stored by the site (and refused for a member
// whose right is only on the screen), the people in a voice room as a second account's engine
// joins and leaves, and joining from the channel list with the mini bar acting on the room.
#include <QFile>
#include <gtest/gtest.h>

#include "app/calls/presenca.h"
#include "app/calls/presenca_da_sala_real.h"
#include "app/foundation/comunidades.h"
#include "app/room/carregamento_da_sala.h"
#include "app/room/palco.h"
#include "app/room/pecas_tile.h"
#include "app/room/tela_sala.h"
#include "app/screens/shell/barra_da_chamada.h"
#include "app/screens/shell/coluna_canais.h"
#include "app/screens/shell/linha_canal.h"
#include "app/screens/shell/lista_canais.h"
#include "app/screens/shell/conteudo.h"
#include "app/screens/shell/selos_de_midia.h"
#include "app/screens/shell/tela_inicio.h"
#include "app/ui/rotulo.h"
#include "app/screens/shell/trilho.h"
#include "app/state/presenca_do_lobby_real.h"
#include "app/state/sala_do_lobby_real.h"
#include "app/ui/lista_arrastavel.h"
#include "tests/calls/sala_apoio.h"
#include "tests/foundation/dados_site.h"
#include "tests/screens/shell_suporte.h"

using namespace shell_teste;

namespace {

using teste::SbNoSite;

// Fixture for tests that drive the shell against a running site. The suite shares one site
// connection, the demo accounts and the demo community's id, while each test builds its own state
// and window. A test calls entrar first and abrir after it, because abrir hands the Lobby's raw
// pointer to the shell. Rows that a test changes on the site are not put back here.
class ShellNoSite : public ::testing::Test {
 protected:
  // The site is configured with its demo world before the connection is made, since the accounts
  // file and the profile and community queries below all depend on that data.
  static void SetUpTestSuite() {
    teste::SiteDeTeste::configurar({QStringLiteral("--com-demo")});
    fx = new SbNoSite;
    QFile f(teste::SiteDeTeste::i().diretorio() + QStringLiteral("/contas-demo.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QHash<QString, QString> senhas;
    for (const QByteArray& l : f.readAll().split('\n')) {
      const QList<QByteArray> p = l.trimmed().split(' ');
      // A line counts as an account if it has exactly two words and the first contains "@".
      // Headings, blank lines and the empty piece after a final newline are passed over.
      if (p.size() == 2 && p[0].contains('@')) senhas.insert(QString::fromUtf8(p[0]), QString::fromUtf8(p[1]));
    }
    for (const QString& apelido : {QStringLiteral("ana"), QStringLiteral("bruno")}) {
      teste::Pessoa p;
      p.apelido = apelido;
      p.conta.email = apelido + QStringLiteral("@demo.ondrel");
      p.conta.senha = senhas.value(p.conta.email);
      // The accounts file gives just email and password, so the profile id is read from the
      // database. It serves as the person's id and as the account's id.
      p.id = SbNoSite::valor(QStringLiteral("select id::text from people.profiles where apelido = $1"), {apelido});
      p.conta.id = p.id;
      pessoas.insert(apelido, p);
    }
    demo = SbNoSite::valor(QStringLiteral("select id::text from public.comunidades where slug = 'demo'"));
    ASSERT_FALSE(demo.isEmpty());
  }
  static void TearDownTestSuite() { delete fx; }

  // Takes things down from the top: the window first, as it was given raw pointers to the Lobby
  // and to servicos, then the room, then the Lobby that held it, and last Bruno's engine. The
  // remaining members go afterwards, by reverse declaration order.
  void TearDown() override {
    app.reset();
    if (lobby) {
      if (SalaDoLobby* s = lobby->sala()) {
        QPointer<SalaDoLobby> sala(s);
        s->sair(std::nullopt, std::nullopt, true);
        // The QPointer becomes null when the room object is destroyed, so this waits for its
        // deletion and not merely for the request to leave. The Lobby is disposed of after that.
        teste::ate([&] { return !sala; }, 10000);
      }
      lobby->dispose();
      lobby.reset();
    }
    // Covers a test that stopped early on a failed assertion with Bruno still in the room. The
    // checks skip an engine that never created a room and a room he has already left.
    if (motorBruno && motorBruno->sala && !motorBruno->sala->saiu()) teste::esperar(motorBruno->sala->sair());
  }

  // The signed-in state of `apelido` started against the site, then the shell over it.
  void entrar(const QString& apelido, PresencaDoLobby* presenca = nullptr) {
    // Each sign-in installs a new preferences store, so an order saved by one test does not reach
    // the next. Anything a test wants saved must therefore be written after entrar, or it is lost
    // with the old store.
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    const teste::Pessoa& p = pessoas.value(apelido);
    fx->entrar(p);
    ServicosLobby s;
    s.presenca = presenca;
    // Chats are replaced by a bare QObject, so selecting a channel here runs no chat code.
    s.criarChat = [](QJsonObject, ContextoChat) { return new QObject; };
    // If no profile is cached for this id, a minimal one with just the id and apelido is used.
    lobby = std::make_unique<Lobby>(p.id, dados::perfilCache(p.id).value_or(QJsonObject{{"id", p.id}, {"apelido", apelido}}), s);
    teste::esperar(lobby->iniciar());
  }
  void abrir(int largura = 1000) {
    // The callback is a coroutine that finishes at once. The services go in by address, so tests
    // fill in servicos before calling abrir.
    app = std::make_unique<shell::AppOndrel>(lobby.get(), []() -> QCoro::Task<void> { co_return; }, &servicos);
    app->resize(largura, 700);
    app->show();
    QCoreApplication::processEvents();
  }
  // Reads the stored order as "id/category" entries, so one list comparison catches both a moved
  // channel and a changed category. A null category reads as an empty string, leaving "id/", and
  // equal positions are settled by id to keep the result stable.
  QStringList ordemNoSite() {
    QStringList r;
    for (const QJsonValue& v : SbNoSite::sql(QStringLiteral("select id::text as id, coalesce(categoria, '') as c from public.canais "
                                                            "where comunidade_id = $1 order by posicao, id"),
                                             {demo}))
      r << v.toObject().value("id").toString() + QLatin1Char('/') + v.toObject().value("c").toString();
    return r;
  }
  // Drags a channel row below the last entry of the list.
  static void arrastarParaOFim(shell::ListaCanais* l, const QString& id) {
    QWidget* ultima = l->lista()->entrada(l->lista()->ordemExibida().last());
    const QPointF de = centroGlobal(l->linha(id));
    // The drop point is centred on the last entry and 12 pixels below its bottom edge, which is
    // past every row.
    const QPointF fim = ultima->mapToGlobal(QPointF(ultima->width() / 2.0, ultima->height() + 12));
    // The pointer goes 10 and then 30 pixels down from the row's centre, then halfway, then to the
    // end, so the list receives a run of moves instead of a single jump.
    arrastar(l->linha(id)->principal(), {de + QPointF(0, 10), de + QPointF(0, 30), (de + fim) / 2, fim});
  }
  QString idDoCanal(const QString& nome) {
    return SbNoSite::valor(QStringLiteral("select id::text from public.canais where comunidade_id = $1 and nome = $2"), {demo, nome});
  }

  static inline SbNoSite* fx = nullptr;
  static inline QHash<QString, teste::Pessoa> pessoas;
  static inline QString demo;
  SemMovimento semMovimento;
  // Passed to the shell by address in abrir; declared before app, so it is destroyed after it.
  shell::ServicosShell servicos;
  // What the engines and presence of a test stand on; they outlive the state and the shell.
  std::unique_ptr<PresencaDoLobbyReal> presencaDoLobby;
  std::unique_ptr<shell::PresencaDoShellReal> presencaDoShell;
  std::unique_ptr<teste::Sessao> motorAna, motorBruno;
  // Built on the realtime connection of motorBruno's client, so it is declared after the engines
  // and destroyed before them.
  std::unique_ptr<Presenca> presencaBruno;
  std::unique_ptr<Lobby> lobby;
  std::unique_ptr<shell::AppOndrel> app;
};

TEST_F(ShellNoSite, TrilhoNaOrdemSalvaECanaisPorCategoriaComArrastoGuardado) {
  const teste::Pessoa& ana = pessoas.value("ana");
  // Two more communities of hers, and a rail order saved on this computer.
  const QString k2 = SbNoSite::valor(QStringLiteral("insert into public.comunidades (slug, nome, dono) values ('rail-b', 'Rail B', $1) returning id::text"), {ana.id});
  const QString k3 = SbNoSite::valor(QStringLiteral("insert into public.comunidades (slug, nome, dono) values ('rail-c', 'Rail C', $1) returning id::text"), {ana.id});
  entrar("ana");
  // Saved after entrar, which replaces the preferences store, and before the reload and the
  // opening of the window that should show it.
  dados::guardarOrdemComunidades({k3, demo, k2});
  teste::esperar(lobby->recarregarComunidades());
  abrir();
  shell::Trilho* t = app->trilho();
  EXPECT_EQ(t->lista()->ordemExibida(), (QStringList{k3, demo, k2}));

  // Dragging the first below the second reorders and saves.
  const QPointF de = centroGlobal(t->item(k3)), ate = centroGlobal(t->item(demo)) + QPointF(0, 20);
  // The drop lands 20 pixels below the centre of the second item, in its lower half, so the
  // dragged one goes after it: k3, demo, k2 becomes demo, k3, k2.
  arrastar(t->item(k3), {de + QPointF(0, 10), de + QPointF(0, 30), ate});
  EXPECT_EQ(t->lista()->ordemExibida(), (QStringList{demo, k3, k2}));
  EXPECT_EQ(dados::ordemComunidadesSalva(), (QStringList{demo, k3, k2}));

  // The demo community: its channels under their category headers, in the site's order.
  clicar(t->item(demo));
  // Waits for the channels as well as the community, because the expected list below is built from
  // them.
  ASSERT_TRUE(teste::ate([&] { return lobby->comunidadeAtiva() && !lobby->canais().isEmpty(); }, 10000));
  shell::ListaCanais* l = app->colunaCanais()->lista();
  ASSERT_NE(l, nullptr);
  const QString geral = idDoCanal("geral"), voz = idDoCanal("Sala de voz");
  QStringList esperado;
  for (const auto& [categoria, canais] : lobby->canaisPorCategoria()) {
    // Headers appear in the displayed order as "cat:" plus the category name, ahead of their
    // channels. Channels without a category add their ids with no header.
    if (!categoria.isEmpty()) esperado << "cat:" + categoria;
    for (const QJsonObject& c : canais) esperado << c.value("id").toString();
  }
  EXPECT_EQ(l->lista()->ordemExibida(), esperado);
  EXPECT_TRUE(esperado.contains("cat:Canais de voz"));
  EXPECT_LT(esperado.indexOf("cat:Canais de voz"), esperado.indexOf(voz));
  EXPECT_TRUE(l->podeEditar()) << "the owner";

  // "geral" dragged to the end: it joins the voice category, stored by the site in one step.
  fx->limpar();
  arrastarParaOFim(l, geral);
  QStringList depois = esperado;
  depois.removeAll(geral);
  depois << geral;
  EXPECT_EQ(l->lista()->ordemExibida(), depois);
  // The screen order is checked straight after the drag, but the site's is polled because the save
  // is asynchronous. The last entry must carry both the id and the new category.
  ASSERT_TRUE(teste::ate([&] { return ordemNoSite().last() == geral + "/Canais de voz"; }, 10000)) << ordemNoSite().join(", ").toStdString();
  // The request log was cleared just before the drag, so this counts that drag alone: position and
  // category travel in one call.
  EXPECT_EQ(fx->pedidos("/rpc/reordenar_canais"), 1);
}

TEST_F(ShellNoSite, MembroComDireitoSoNaTelaERecusadoPeloSite) {
  entrar("bruno");
  teste::esperar(lobby->selecionarComunidade(demo));
  ASSERT_EQ(lobby->meuCargo(), QStringLiteral("membro"));
  // The screen believes he may (a role changed since it loaded, or a tampered client).
  QJsonObject k = *lobby->comunidadeAtiva();
  // Changes a local copy of the community, leaving the site's record of his role as "membro".
  // Screen and site now disagree, which is the case under test.
  k.insert(QStringLiteral("cargo"), QStringLiteral("admin"));
  LobbyEmTeste::comunidadeAtiva(*lobby, k);
  lobby->notifyListeners();
  abrir();
  const QStringList antes = ordemNoSite();
  shell::ListaCanais* l = app->colunaCanais()->lista();
  ASSERT_TRUE(l->podeEditar());
  const QStringList exibida = l->lista()->ordemExibida();
  // Skips the "cat:" headers to find the first real channel, since the drag helper needs a channel
  // row.
  const QString primeiro = *std::find_if(exibida.begin(), exibida.end(), [](const QString& id) { return !id.startsWith("cat:"); });
  arrastarParaOFim(l, primeiro);
  // The new order shows before the site answers. Without this check, a drag that never started
  // would also leave the site's order untouched and hide the point of the test.
  ASSERT_NE(l->lista()->ordemExibida(), exibida) << "the drag reached the Lobby";
  ASSERT_TRUE(teste::ate([&] { return lobby->aviso().has_value(); }, 10000));
  EXPECT_EQ(*lobby->aviso(), QStringLiteral("Não foi possível salvar a ordem dos canais."));
  EXPECT_EQ(ordemNoSite(), antes) << "the site kept its order";
  ASSERT_TRUE(teste::ate([&] { return l->lista()->ordemExibida() == exibida; }, 10000)) << "the list is drawn again from the site";
  // The refusal text is on screen as the home page's banner.
  lobby->definirTela(QStringLiteral("inicio"));
  lobby->notifyListeners();
  auto* inicio = qobject_cast<shell::TelaInicio*>(app->conteudo()->tela());
  ASSERT_NE(inicio, nullptr);
  EXPECT_TRUE(inicio->banner()->isVisibleTo(app.get()));
  EXPECT_EQ(inicio->banner()->texto(), QStringLiteral("Não foi possível salvar a ordem dos canais."));
}

TEST_F(ShellNoSite, OcupantesDaSalaEntrarPelaListaEBarraNaSala) {
  const teste::Pessoa& ana = pessoas.value("ana");
  const teste::Pessoa& bruno = pessoas.value("bruno");
  // Ana's Lobby, shell and engine all use the process-wide Presenca through getters like this one.
  // Bruno needs an instance of his own because both people live in one process.
  presencaDoLobby = std::make_unique<PresencaDoLobbyReal>([] { return &Presenca::i(); });
  entrar("ana", presencaDoLobby.get());
  presencaDoShell = std::make_unique<shell::PresencaDoShellReal>([] { return &Presenca::i(); });
  servicos.presenca = presencaDoShell.get();
  teste::esperar(lobby->selecionarComunidade(demo));
  // Ana's engines: a session of her own on the same site.
  motorAna = std::make_unique<teste::Sessao>(ana.conta, QStringLiteral("ana"));
  motorAna->ctx.presenca = std::make_shared<PresencaDaSalaReal>([] { return &Presenca::i(); });
  teste::Sessao* ma = motorAna.get();
  // The factory reads the context through a raw pointer each time it is called, so motorAna has to
  // outlive the rooms made from it.
  const FabricaDeSala fabrica = fabricaCom([ma] { return ma->ctx; });
  Lobby* l0 = lobby.get();
  lobby->criarSala = [fabrica, l0](const ChamadaAtiva& c, bool cam, bool tela) -> SalaDoLobby* {
    return new SalaDoLobbyReal(fabrica, c, l0->meuPerfil(), cam, tela, {}, l0);
  };
  servicos.conteudos.sala = [](Lobby* lobby, SalaDoLobby* sala) { return room::criarTelaSala(lobby, sala); };
  abrir();
  shell::ListaCanais* l = app->colunaCanais()->lista();
  const QString voz = idDoCanal("Sala de voz");
  // Bruno's engine joins by the room's slug, not by the channel id, so the slug is read from the
  // channel that Ana will click.
  const QString slug = SbNoSite::valor(QStringLiteral("select sala_slug from public.canais where id = $1"), {voz});
  EXPECT_TRUE(l->linha(voz)->pessoas().isEmpty());

  // Bruno joins through an engine of his own, with his own presence.
  motorBruno = std::make_unique<teste::Sessao>(bruno.conta, QStringLiteral("bruno"));
  teste::Sessao& b = *motorBruno;
  ContextoPresenca cp;
  cp.realtime = &b.cliente->realtime();
  // Presence and engine share one peer id, so both refer to the same participant.
  cp.peerId = b.ctx.peerId;
  presencaBruno = std::make_unique<Presenca>(cp);
  presencaBruno->iniciar(bruno.id);
  presencaBruno->definirComunidades({demo});
  Presenca* pb = presencaBruno.get();
  b.ctx.presenca = std::make_shared<PresencaDaSalaReal>([pb] { return pb; });
  b.criar(slug);
  teste::esperar(b.sala->entrar());
  ASSERT_TRUE(teste::ate([&] { return l->linha(voz)->pessoas().size() == 1; }, 15000)) << "bruno appears under the room";
  EXPECT_EQ(l->linha(voz)->pessoas().first()->ocupante().id, bruno.id);
  EXPECT_EQ(l->linha(voz)->principal()->textoContagem(), QStringLiteral("1"));
  teste::esperar(b.sala->stopMic());
  ASSERT_TRUE(teste::ate([&] {
    // The row's people are read afresh on each poll, and value(0) gives null when the list is
    // empty, so a moment without entries counts as "not yet" instead of failing on first().
    const auto s = l->linha(voz)->pessoas().value(0) ? l->linha(voz)->pessoas().first()->selos()->selos() : QList<shell::Selo>{};
    return !s.isEmpty() && s.first().dica == QStringLiteral("Microfone desligado");
  }, 15000)) << "his badge follows his media";

  // Ana clicks the voice channel: she joins, the mini bar shows the call and its clock.
  clicar(l->linha(voz)->principal());
  ASSERT_NE(lobby->sala(), nullptr);
  ASSERT_TRUE(teste::ate([&] { return app->colunaCanais()->barra() && app->colunaCanais()->barra()->rotulo() == QStringLiteral("Voz conectada"); }, 20000));
  shell::BarraDaChamada* barra = app->colunaCanais()->barra();
  EXPECT_TRUE(barra->relogio()->isVisible());
  // The cast holds because the criarSala set above creates no other type.
  auto* real = static_cast<SalaDoLobbyReal*>(lobby->sala());
  // The button toggles, so the microphone must be on before the click; clicking too early could
  // turn it on instead of off.
  ASSERT_TRUE(teste::ate([&] { return real->sala()->micOn(); }, 15000));
  clicar(barra->mic());
  ASSERT_TRUE(teste::ate([&] { return !real->sala()->micOn() && !lobby->micLigado(); }, 10000)) << "the toggle acts on the room";
  EXPECT_TRUE(barra->mic()->perigo());
  EXPECT_EQ(barra->mic()->tooltip(), QStringLiteral("Microfone desligado — clique para ligar"));
  clicar(barra->surdo());
  ASSERT_TRUE(teste::ate([&] { return real->sala()->deafened() && lobby->surdo(); }, 10000)) << "deafen acts on the room";
  EXPECT_TRUE(barra->surdo()->perigo());
  EXPECT_EQ(barra->surdo()->tooltip(), QStringLiteral("Desativar surdez"));
  clicar(barra->surdo());
  ASSERT_TRUE(teste::ate([&] { return !real->sala()->deafened() && !lobby->surdo(); }, 10000));
  // The microphone was switched off by hand before deafening, so it must still be off afterwards.
  EXPECT_FALSE(real->sala()->micOn()) << "undeafening gives back only what deafening took";

  // The content area shows the room screen: its overlay gone, Ana's and Bruno's tiles, his muted
  // microphone on his tile.
  auto* telaSala = qobject_cast<room::TelaSala*>(app->conteudo()->tela());
  ASSERT_NE(telaSala, nullptr);
  EXPECT_EQ(telaSala->titulo(), QStringLiteral("Sala de voz"));
  ASSERT_TRUE(teste::ate([&] { return !telaSala->carregamento() || telaSala->carregamento()->vazio(); }, 10000));
  ASSERT_TRUE(teste::ate([&] { return telaSala->palco()->grade()->tiles().size() == 2; }, 10000));
  // Tiles are looked up by peer id, whereas the people in the channel list are matched by account
  // id.
  room::TileParticipante* deBruno = telaSala->palco()->grade()->tile(b.ctx.peerId);
  ASSERT_NE(deBruno, nullptr);
  EXPECT_EQ(deBruno->etiqueta()->nome(), QStringLiteral("bruno"));
  // Bruno muted before Ana joined, so his tile has to show a state that was set before she
  // arrived.
  EXPECT_EQ(deBruno->etiqueta()->icone(), std::optional<QString>(QStringLiteral("microfoneDesligado")));

  // Bruno leaves: his row goes.
  teste::esperar(b.sala->sair());
  // Looks for Bruno's id instead of an empty list, because Ana is still in the room.
  ASSERT_TRUE(teste::ate([&] {
    for (shell::PessoaNoCanal* p : l->linha(voz)->pessoas())
      if (p->ocupante().id == bruno.id) return false;
    return true;
  }, 15000));
  EXPECT_TRUE(teste::ate([&] { return telaSala->palco()->grade()->tiles().size() == 1; }, 10000)) << "his tile goes too";
  presencaBruno->encerrar();
}

}  // namespace
