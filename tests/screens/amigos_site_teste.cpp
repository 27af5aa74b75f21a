// The friends page and the members column against the program's site with real accounts: the
// add form's answers, one request for a double Enter, the site's refusals of forged friendship
// writes and of a role change the screen offered (the lists stay as the site has them), a
// request reaching the addressee's panel over realtime, acceptance, and pictures of the page.
#include <QLineEdit>
#include <gtest/gtest.h>

#include "app/foundation/amizades.h"
#include "app/screens/shell/coluna_membros.h"
#include "app/screens/shell/painel_amigos.h"
#include "app/screens/social/tela_amigos.h"
#include "app/ui/botao.h"
#include "app/ui/campo.h"
#include "app/ui/controles.h"
#include "app/ui/lista_virtual.h"
#include "app/ui/menu_contexto.h"
#include "app/ui/paleta.h"
#include "app/ui/tokens.h"
#include "tests/foundation/dados_site.h"
#include "tests/screens/shell_suporte.h"
#include "tests/state/falsos_lobby.h"

namespace {

using teste::Pessoa;
using teste::SbNoSite;

class AmigosNoSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fx = new SbNoSite; }
  static void TearDownTestSuite() {
    delete fx;
    fx = nullptr;
  }
  // The page and the panel were built with lobby.get(), so they are destroyed first. The Lobby is
  // disposed before it is freed, and a test that never signed in has none.
  void TearDown() override {
    tela.reset();
    painel.reset();
    if (lobby) lobby->dispose();
    lobby.reset();
  }
  // The signed-in state of `p` (presence stands in), its realtime topics subscribed.
  void entrar(const Pessoa& p) {
    // Signing in again replaces the page and the Lobby but not the panel, so a test that holds a
    // panel must reset it before calling this.
    if (lobby) lobby->dispose();
    tela.reset();
    lobby.reset();
    fx->entrar(p);
    // Fetches the profile first so that perfilCache below can find it; if it is still absent, the
    // Lobby starts from just the id and nickname.
    teste::esperar(dados::garantirPerfis(QStringList{p.id}));
    ServicosLobby s;
    s.presenca = &presenca;
    s.criarChat = [](QJsonObject, ContextoChat) { return new QObject; };
    lobby = std::make_unique<Lobby>(p.id, dados::perfilCache(p.id).value_or(QJsonObject{{"id", p.id}, {"apelido", p.apelido}}), s);
    teste::esperar(lobby->iniciar());
    // Waits for the subscription because a row written by another client before it is ready could
    // pass unseen. A timeout marks the test failed but lets it go on.
    EXPECT_TRUE(teste::ate([&] { return lobby->avisosAssinado(); }, 10000));
  }
  // Needs entrar first. Replaces any earlier page and returns a pointer the fixture still owns,
  // valid until the next abrirPagina or entrar. It waits for the first load, so callers can read
  // rows and counts straight away.
  social::TelaAmigos* abrirPagina(QSize tamanho = {900, 640}) {
    tela = std::make_unique<social::TelaAmigos>(lobby.get(), social::ServicosAmigos{});
    tela->resize(tamanho);
    tela->show();
    EXPECT_TRUE(teste::ate([&] { return tela->carregou(); }, 10000));
    QCoreApplication::processEvents();
    return tela.get();
  }
  // Types and clicks as a user would, then returns the text half of the page's answer, or an empty
  // string if there is none. An answer given without a request ends the wait at once. The add tab
  // must be open.
  QString adicionar(const QString& apelido) {
    tela->campoApelido()->definirTexto(apelido);
    teste::clicar(tela->botaoEnviar());
    EXPECT_TRUE(teste::ate([&] { return !tela->enviandoPedido(); }, 10000));
    return tela->retorno() ? tela->retorno()->first : QString();
  }
  // Counts one direction only: a request from B to A is not counted for (A, B).
  int linhasNoSite(const QString& de, const QString& para) {
    return SbNoSite::valor(QStringLiteral("select count(*)::text from people.amizades where solicitante = $1 and destinatario = $2"),
                           {de, para})
        .toInt();
  }

  static inline SbNoSite* fx = nullptr;
  SemMovimento sm;
  PresencaFalsa presenca;
  std::unique_ptr<Lobby> lobby;
  std::unique_ptr<social::TelaAmigos> tela;
  std::unique_ptr<shell::PainelAmigos> painel;
};

// The steps build on each other: the request A sends to B here is the one B accepts at the end,
// and the one to C is cancelled in between.
TEST_F(AmigosNoSite, AdicionarPedirAceitarEOPainelDoOutroAoVivo) {
  const Pessoa a = SbNoSite::pessoa(QStringLiteral("ana")), b = SbNoSite::pessoa(QStringLiteral("bia")),
               c = SbNoSite::pessoa(QStringLiteral("caio"));
  entrar(b);
  // B's own panel, over B's realtime topics.
  shell::ServicosShell servicos;
  painel = std::make_unique<shell::PainelAmigos>(lobby.get(), &servicos);
  painel->resize(240, 500);
  painel->show();
  // With no requests the badge is absent, not a badge reading 0.
  EXPECT_EQ(painel->entrada()->bolinha(), nullptr);
  // A second backend client acts for A: the request reaches B at once.
  const QString pedido = SbNoSite::valor(
      QStringLiteral("insert into people.amizades (solicitante, destinatario) values ($1, $2) returning id::text"), {a.id, b.id});
  EXPECT_TRUE(teste::ate([&] { return painel->entrada()->bolinha() && painel->entrada()->bolinha()->texto() == "1"; }, 10000))
      << "the request shows on the friends entry over realtime";
  // The removal has to arrive over realtime too, and it clears the pair so that A's own request
  // below is not refused as a repeat.
  SbNoSite::sql(QStringLiteral("delete from people.amizades where id = $1"), {pedido});
  EXPECT_TRUE(teste::ate([&] { return painel->entrada()->bolinha() == nullptr; }, 10000));
  // The panel points to B's Lobby, which the next entrar destroys, and to the local servicos.
  painel.reset();

  // A asks through the page.
  entrar(a);
  abrirPagina();
  tela->abrirAba(QStringLiteral("adicionar"));
  // Empties the request log so the count below covers just the three local refusals.
  fx->limpar();
  struct Caso {
    QString apelido, retorno;
  };
  // Empty, blanks only, and the user's own nickname in capitals: the input is trimmed and compared
  // without regard to case.
  const QList<Caso> casos{{"", "Digite o apelido de quem você quer adicionar."},
                          {"   ", "Digite o apelido de quem você quer adicionar."},
                          {a.apelido.toUpper(), "Esse é você."}};
  for (const Caso& k : casos) EXPECT_EQ(adicionar(k.apelido), k.retorno) << k.apelido.toStdString();
  EXPECT_EQ(fx->pedidos(QStringLiteral("/profiles")) + fx->pedidos(QStringLiteral("/amizades"), "POST"), 0) << "no request for these";
  // The underscore and the percent sign are wildcards in SQL LIKE, yet this must find nobody.
  EXPECT_EQ(adicionar(QStringLiteral("ninguem_assim_%")), "Não achamos ninguém com esse apelido.");
  // Typed in capitals, the nickname still finds B, and the answer spells it as the account does.
  EXPECT_EQ(adicionar(b.apelido.toUpper()), "Pedido enviado para " + b.apelido + ".");
  EXPECT_TRUE(tela->retorno()->second);
  EXPECT_TRUE(tela->campoApelido()->texto().isEmpty());
  EXPECT_EQ(adicionar(b.apelido), "Vocês já têm um pedido ou amizade em andamento.");
  EXPECT_EQ(linhasNoSite(a.id, b.id), 1);

  // Enter twice at once sends one request.
  fx->limpar();
  // Sets the field directly because adicionar would wait for the first request to finish, and the
  // two presses must come with no wait between them.
  tela->campoApelido()->definirTexto(c.apelido);
  QTest::keyClick(tela->campoApelido()->linha(), Qt::Key_Return);
  QTest::keyClick(tela->campoApelido()->linha(), Qt::Key_Return);
  // Being idle is not enough, since the page is idle after a refusal too; the second half of the
  // answer must report success.
  EXPECT_TRUE(teste::ate([&] { return !tela->enviandoPedido() && tela->retorno() && tela->retorno()->second; }, 10000));
  EXPECT_EQ(fx->pedidos(QStringLiteral("/amizades"), "POST"), 1);
  EXPECT_EQ(tela->retorno()->first, "Pedido enviado para " + c.apelido + ".");

  // The sent requests, newest first, with "Cancelar"; "Pendentes" counts received ones only.
  tela->abrirAba(QStringLiteral("pendentes"));
  // Two headings plus the requests to B and C. The first heading has no rows under it because A
  // has received nothing.
  EXPECT_TRUE(teste::ate([&] { return tela->lista()->itens().size() == 4; }, 10000));
  QStringList tipos;
  for (const ItemVirtual& i : tela->lista()->itens()) tipos << i.tipo;
  EXPECT_EQ(tipos, (QStringList{"titulo", "titulo", "enviado", "enviado"}));
  EXPECT_FALSE(tela->botaoAba("pendentes")->accessibleDescription().size()) << "no count badge for sent requests";

  // Forged writes: the requester accepting her own request, a request in another's name, one to
  // herself. The site refuses or rewrites them; the page shows what the site has.
  const QString ab = SbNoSite::valor(QStringLiteral("select id::text from people.amizades where solicitante = $1 and destinatario = $2"), {a.id, b.id});
  EXPECT_FALSE(teste::esperar(dados::aceitarAmizade(ab)).ok);
  // Either outcome passes: the call fails, or it succeeds without leaving a row from C to A.
  EXPECT_TRUE(teste::esperar(dados::pedirAmizade(c.id, a.id)).ok == false || linhasNoSite(c.id, a.id) == 0)
      << "a request is only ever the asker's";
  EXPECT_FALSE(teste::esperar(dados::pedirAmizade(a.id, a.id)).ok);
  // Reloads so the check reads the site's rows after the forged writes: A to B and A to C, both
  // still pending.
  teste::esperar(tela->carregar());
  EXPECT_EQ(tela->amizades().size(), 2);
  for (const QJsonObject& r : tela->amizades()) {
    EXPECT_EQ(r.value("solicitante").toString(), a.id);
    EXPECT_EQ(r.value("status").toString(), "pendente");
  }
  // "Cancelar" on C's request removes it.
  const QString ac = SbNoSite::valor(QStringLiteral("select id::text from people.amizades where solicitante = $1 and destinatario = $2"), {a.id, c.id});
  auto* linhaC = tela->lista()->widgetDe(QStringLiteral("enviado:") + ac);
  ASSERT_NE(linhaC, nullptr);
  teste::clicar(teste::achar(linhaC, QStringLiteral("Cancelar")));
  // Waits for the busy mark to clear as well as for the row to go, so the cancel has fully
  // finished before the site is read.
  EXPECT_TRUE(teste::ate([&] { return tela->amizades().size() == 1 && tela->ocupados().isEmpty(); }, 10000));
  EXPECT_EQ(linhasNoSite(a.id, c.id), 0);

  // B accepts on her page: both are friends, in the page and in B's Lobby.
  entrar(b);
  abrirPagina();
  EXPECT_EQ(tela->botaoAba("pendentes")->accessibleDescription(), "1");
  tela->abrirAba(QStringLiteral("pendentes"));
  auto* linhaA = tela->lista()->widgetDe(QStringLiteral("recebido:") + ab);
  ASSERT_NE(linhaA, nullptr);
  teste::clicar(teste::achar(linhaA, QStringLiteral("Aceitar")));
  // Accepting moves the row from the Lobby's requests to its friendships, so one list grows to 1
  // as the other empties.
  EXPECT_TRUE(teste::ate([&] { return lobby->amizades().size() == 1 && lobby->pedidos().isEmpty(); }, 10000));
  EXPECT_EQ(tela->botaoAba("todos")->accessibleDescription(), "1");
  EXPECT_EQ(tela->botaoAba("online")->accessibleDescription(), "0") << "A is not in presence";
  tela->abrirAba(QStringLiteral("todos"));
  EXPECT_NE(tela->lista()->widgetDe(QStringLiteral("aceito:") + ab), nullptr);
  // Presence shows A online: the page follows at the Lobby's next notification.
  EntradaPresenca e;
  e.status = QStringLiteral("online");
  e.sala = QStringLiteral("sala-xyz");
  presenca.pessoas.insert(a.id, e);
  lobby->notifyListeners();
  EXPECT_EQ(tela->botaoAba("online")->accessibleDescription(), "1");
  EXPECT_EQ(tela->lista()->widgetDe(QStringLiteral("aceito:") + ab)->accessibleDescription(), "Em chamada • sala-xyz");
}

TEST_F(AmigosNoSite, CargoOferecidoPelaTelaERecusadoPeloSiteDeixaALista) {
  const teste::Papeis& p = teste::Papeis::i();
  const teste::Mundo w = teste::novoMundo();
  entrar(p.membro);
  teste::esperar(lobby->recarregarComunidades());
  teste::esperar(lobby->selecionarComunidade(w.comunidade));
  // Stops here if nothing is selected, because the next step dereferences the optional.
  ASSERT_TRUE(lobby->comunidadeAtiva());
  // The screen believes this member is an administrator (a client-side gate only).
  QJsonObject com = *lobby->comunidadeAtiva();
  // Changes a copy of the community and puts it back in the Lobby alone; the site still holds the
  // member's real role and decides by it.
  com.insert(QStringLiteral("cargo"), QStringLiteral("admin"));
  LobbyEmTeste::comunidadeAtiva(*lobby, com);
  shell::ServicosShell servicos;
  RaizDeTeste raiz;
  shell::ColunaMembros col(lobby.get(), &servicos, &raiz);
  col.resize(260, 600);
  col.show();
  QCoreApplication::processEvents();
  const QString chave = QStringLiteral("m:") + p.alvo.id;
  ASSERT_NE(col.lista()->widgetDe(chave), nullptr);
  col.abrirMenu(p.alvo.id, col.lista()->widgetDe(chave));
  ASSERT_NE(MenuContexto::caixaAberta(), nullptr);
  teste::clicar(teste::achar(MenuContexto::caixaAberta(), QStringLiteral("Tornar Moderador")));
  EXPECT_TRUE(teste::ate([&] { return lobby->aviso().has_value(); }, 10000));
  EXPECT_EQ(lobby->aviso(), std::optional<QString>(QStringLiteral("Você não pode alterar o cargo dessa pessoa.")));
  // Reads through the fixture's current Lobby, so after the next entrar the same lambda reports
  // the administrator's list. A person missing from the list gives (fora), which cannot be
  // mistaken for a role.
  const auto cargoLocal = [&] {
    for (const QJsonObject& m : lobby->membros())
      if (m.value("perfil_id").toString() == p.alvo.id) return m.value("cargo").toString();
    return QStringLiteral("(fora)");
  };
  EXPECT_EQ(cargoLocal(), "membro") << "the list stays as the site has it";
  // Clears the first refusal; otherwise the next wait would end at once on the old notice.
  lobby->mostrarAviso(std::nullopt);
  col.abrirMenu(p.alvo.id, col.lista()->widgetDe(chave));
  teste::clicar(teste::achar(MenuContexto::caixaAberta(), QStringLiteral("Remover da comunidade")));
  EXPECT_TRUE(teste::ate([&] { return lobby->aviso().has_value(); }, 10000));
  EXPECT_EQ(lobby->aviso(), std::optional<QString>(QStringLiteral("Você não pode remover essa pessoa.")));
  EXPECT_EQ(cargoLocal(), "membro");
  // One read covers both attempts: the row still exists, so the removal failed, and its role is
  // unchanged.
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select cargo from public.membros where comunidade_id = $1 and perfil_id = $2"),
                            {w.comunidade, p.alvo.id}),
            "membro");

  // The real administrator's change lands in place: badge and grouping at once.
  entrar(p.admin);
  // entrar built a new Lobby, so the forged role is gone and the community has to be loaded and
  // selected again.
  teste::esperar(lobby->recarregarComunidades());
  teste::esperar(lobby->selecionarComunidade(w.comunidade));
  shell::ColunaMembros col2(lobby.get(), &servicos, &raiz);
  col2.resize(260, 600);
  col2.show();
  QCoreApplication::processEvents();
  col2.abrirMenu(p.alvo.id, col2.lista()->widgetDe(chave));
  teste::clicar(teste::achar(MenuContexto::caixaAberta(), QStringLiteral("Tornar Moderador")));
  EXPECT_TRUE(teste::ate([&] { return cargoLocal() == "moderador"; }, 10000));
  EXPECT_FALSE(lobby->aviso().has_value());
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select cargo from public.membros where comunidade_id = $1 and perfil_id = $2"),
                            {w.comunidade, p.alvo.id}),
            "moderador");
}

// Pictures are compared with stored ones, so whatever shows in them is pinned: palette, ids,
// names, times and window sizes.
TEST_F(AmigosNoSite, FotosDaPagina) {
  T::paleta().definir(paletaPadrao());
  tokens::aplicarNaAplicacao();
  // Friends with fixed ids, so their pictures' colours do not change between runs.
  const Pessoa eu = SbNoSite::pessoa(QStringLiteral("eu"));
  const QStringList nomes{"Beatriz Lima", "caio_rocha", "Duda", "Eduardo Sampaio Figueiredo Alves", "fer"};
  for (int i = 0; i < nomes.size(); ++i) {
    // Adding 10 keeps the number at two digits, so the last group has the twelve digits a UUID
    // needs: the ids end in 10 to 14.
    const QString id = QStringLiteral("00000000-0000-4000-8000-0000000000%1").arg(i + 10);
    SbNoSite::sql(QStringLiteral("insert into auth.users (id, email) values ($1, $2) on conflict do nothing"),
                  {id, QStringLiteral("foto%1@teste.ondrel").arg(i)});
    SbNoSite::sql(QStringLiteral("insert into people.profiles (id, apelido, nome_exibido) values ($1, $2, $3) on conflict do nothing"),
                  {id, QStringLiteral("foto_%1").arg(i), nomes.at(i)});
    // The index picks the kind: 0 to 2 are accepted friends, 3 is a request received and 4 one
    // sent. For i = 4 the signed-in user becomes the requester and the status is pending.
    const bool recebido = i == 3, enviado = i == 4;
    SbNoSite::sql(QStringLiteral("insert into people.amizades (solicitante, destinatario, status, criado_em) values ($1, $2, $3, $4)"),
                  {enviado ? eu.id : id, enviado ? id : eu.id, recebido || enviado ? QStringLiteral("pendente") : QStringLiteral("aceito"),
                   QStringLiteral("2026-01-0%1T10:00:00Z").arg(i + 1)});
  }
  // Signs in after the rows exist, so the Lobby's first load already has them.
  entrar(eu);
  for (int largura : {600, 900, 1400}) {
    abrirPagina(QSize(largura, 520));
    tela->abrirAba(QStringLiteral("todos"));
    EXPECT_TRUE(shell_teste::igualAGuardada(tela->grab().toImage(), QStringLiteral("amigos-todos-%1").arg(largura)));
    tela->abrirAba(QStringLiteral("pendentes"));
    EXPECT_TRUE(shell_teste::igualAGuardada(tela->grab().toImage(), QStringLiteral("amigos-pendentes-%1").arg(largura)));
  }
  // Uses the page left by the loop's last pass, the 1400 wide one.
  tela->abrirAba(QStringLiteral("adicionar"));
  EXPECT_TRUE(shell_teste::igualAGuardada(tela->grab().toImage(), QStringLiteral("amigos-adicionar")));

  // Tab goes through the tabs, the add button, then row by row through each row and its buttons.
  tela->abrirAba(QStringLiteral("pendentes"));
  // Keyboard focus is reported only for the active window, so the page is activated before the
  // walk starts.
  tela->activateWindow();
  tela->botaoAba("online")->setFocus(Qt::TabFocusReason);
  QStringList ordem;
  // Each pass records the focused control before pressing Tab, so the starting tab is counted:
  // four controls at the top, three stops for the received row and two for the sent one make nine.
  // Headings take no focus.
  for (int i = 0; i < 9; ++i) {
    QWidget* f = QApplication::focusWidget();
    ordem << (f ? f->accessibleName() : QStringLiteral("(nada)"));
    QTest::keyClick(f ? f : tela.get(), Qt::Key_Tab);
  }
  EXPECT_EQ(ordem, (QStringList{"Online", "Todos", "Pendentes", "Adicionar amigo", nomes.at(3), "Aceitar", "Recusar", nomes.at(4),
                                "Cancelar"}));
}

}  // namespace
