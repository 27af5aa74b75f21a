// The home page's movement and activities in progress on the real widgets, over a Lobby led
// by hand and scripted presence: order and sentences, the busy answer, which activities show
// and their buttons, and the pictures in tests/screens/shell_imagens.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "app/foundation/dados.h"
#include "app/screens/shell/atividades_inicio.h"
#include "app/screens/shell/movimento_inicio.h"
#include "app/screens/shell/tela_inicio.h"
#include "app/state/atividades_do_lobby.h"
#include "app/state/lobby.h"
#include "app/state/plugins_do_lobby.h"
#include "app/ui/botao.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "tests/foundation/sb_gravado.h"
#include "tests/screens/por_nome.h"
#include "tests/state/falsos_lobby.h"
#include "tests/support/fotos_guardadas.h"
#include "tests/ui/suporte.h"

namespace {

using teste::clicar;

// Hands back a ready value as a task that never suspends, so a scripted service has its answer as
// soon as it is awaited. `v` is taken by value so that the coroutine's own frame holds it.
template <typename T>
QCoro::Task<T> ja(T v) {
  co_return v;
}

// Scripted presence whose map the tests edit directly. Nothing announces an edit, so a test that
// changes `ativas` calls atualizar() on the block or page before checking it.
class PresencaComAtividades : public PresencaFalsa {
 public:
  MapaOrdenado<QList<AtividadeAtiva>> ativas;
  MapaOrdenado<QList<AtividadeAtiva>> atividadesAtivas() const override { return ativas; }
};

// Fills the struct by position, so the order here must follow AtividadeAtiva's own fields. The
// first one stays empty for every person in these tests.
AtividadeAtiva pessoa(const QString& id, const QString& nome, const QString& papel, const QString& plugin = QStringLiteral("quadro")) {
  return AtividadeAtiva{std::nullopt, id, nome, papel, plugin};
}

// A pending invitation row. Role and state are fixed, so the cases differ only in who invites
// whom, the link and the plug-in.
QJsonObject convite(const QString& id, const QString& de, const QString& para, const QString& url,
                    const QString& plugin = QStringLiteral("quadro")) {
  return linha({{"id", id}, {"de", de}, {"para", para}, {"plugin_id", plugin}, {"url", url}, {"papel", "azul"}, {"estado", "pendente"}});
}

// A Lobby with its plug-ins and activities over scripted services. `presenca` is declared before
// `lobby`, so it is destroyed after it: the Lobby is given a bare pointer to it and must not
// outlive it.
struct Mundo {
  teste::SbGravado sb;
  PresencaComAtividades presenca;
  std::unique_ptr<Lobby> lobby;
  PluginsDoLobby* plugins = nullptr;
  AtividadesDoLobby* atividades = nullptr;
  QList<QJsonObject> convites;
  QStringList abertas;

  Mundo() {
    ServicosLobby s;
    s.presenca = &presenca;
    lobby = std::make_unique<Lobby>(QStringLiteral("eu"), linha({{"id", "eu"}, {"apelido", "eu_mesmo"}}), s);
    ServicosPlugins sp;
    // Only `quadro` is known here. An activity of any other plug-in, such as `sumido` below, has
    // no name to show and falls back to the title "Atividade".
    sp.listarPluginsLiberados = [] {
      return ja(ResultadoPlugins{{linha({{"id", "quadro"}, {"nome", "Quadro Demo"}})}, {}});
    };
    sp.listarPlugins = [] { return ja(QList<QJsonObject>{linha({{"id", "quadro"}, {"nome", "Quadro Demo"}})}); };
    plugins = new PluginsDoLobby(lobby.get(), sp);
    // Waits for the list here, so that the plug-in's name is already known when a test builds its
    // cards.
    teste::esperar(plugins->atualizarPluginsLiberados());
    ServicosAtividades sa;
    // Reads `convites` at the moment of the call, not when the lambda is made, so a test fills the
    // list first and then calls carregar(). The lambda keeps this object's address, so a Mundo
    // must stay where it was built.
    sa.listarConvites = [this](QString, QString) { return ja(std::optional<QList<QJsonObject>>(convites)); };
    sa.enderecoDeAtividades = [](QString) { return ja(std::optional<QString>(QStringLiteral("https://jogos.exemplo/"))); };
    sa.origemDoSite = [] { return QStringLiteral("https://ondrel.app"); };
    sa.toast = [](const QString&, bool) {};
    atividades = new AtividadesDoLobby(lobby.get(), sa);
    // Gives the id `ana` a display name. The invitation rows carry ids only, and the plug-in
    // screen is expected to name the host "Ana Lima".
    dados::guardarPerfil(linha({{"id", "ana"}, {"apelido", "ana"}, {"nome_exibido", "Ana Lima"}}));
  }
  // Blocks until the invitations are read again. Changing `convites` without this call leaves the
  // Lobby with the old ones.
  void carregar() { teste::esperar(atividades->recarregarConvitesDeAtividade()); }
};

const QString kA = QStringLiteral("https://jogos.exemplo/ativ/a?papel=azul");
const QString kB = QStringLiteral("https://jogos.exemplo/ativ/b");
// Dereferences the optional unchecked, so pass only links that do yield a key.
QString chave(const QString& url) { return *AtividadesDoLobby::chaveDaAtividade(QStringLiteral("quadro"), url); }

TEST(MovimentoDoInicio, OrdemEFrases) {
  const QJsonObject ana = linha({{"id", "ana"}, {"apelido", "ana"}});
  // The rows mix the ways a timestamp can be written: `Z` or an offset, with or without a
  // fraction. They also cover the sentence's gaps: c2 has no sender and becomes "Alguém", and c2
  // and c3 have no community name and say "uma comunidade".
  const QList<QJsonObject> convites{
      linha({{"id", "c1"}, {"criado_em", "2026-01-05T10:00:00Z"}, {"quem", ana}, {"comunidade", linha({{"nome", "Clube"}})}}),
      linha({{"id", "c2"}, {"criado_em", "2026-01-05T12:00:00.123456+00:00"}}),
      linha({{"id", "c3"}, {"criado_em", "2026-01-05T11:00:00+00:00"}, {"quem", ana}}),
  };
  // p2 is the same instant as c3 but spelled with ".000". Compared as text, '.' sorts after '+',
  // so newest-first would put p2 ahead of c3; the expected order has c3 first.
  const QList<QJsonObject> pedidos{
      linha({{"id", "p1"}, {"criado_em", "2026-01-05T11:30:00.5Z"}, {"quem", ana}}),
      linha({{"id", "p2"}, {"criado_em", "2026-01-05T11:00:00.000+00:00"}, {"quem", ana}}),
  };
  QStringList ordem, frases;
  for (const shell::ItemDeMovimento& i : shell::itensDeMovimento(convites, pedidos)) {
    ordem << i.chave();
    QString f;
    // The sentence comes in pieces whose first half is the text; joined, they are compared as the
    // reader sees them.
    for (const auto& p : shell::fraseDoMovimento(i)) f += p.first;
    frases << f;
  }
  // By instant, not by text; the same instant keeps invitations first.
  EXPECT_EQ(ordem, (QStringList{"convite:c2", "pedido:p1", "convite:c3", "pedido:p2", "convite:c1"}));
  EXPECT_EQ(frases, (QStringList{"Alguém te convidou para uma comunidade", "ana mandou um pedido de amizade",
                                 "ana te convidou para uma comunidade", "ana mandou um pedido de amizade",
                                 "ana te convidou para Clube"}));
}

// Drives one friend request through a refused answer: the row goes busy, comes back usable after
// the error, and the empty hint appears once the request is gone.
TEST(MovimentoDoInicio, RespostaOcupaOsDoisBotoesEVoltaNaFalha) {
  SemMovimento sm;
  Mundo m;
  // The nickname holds markup on purpose: the sentence and the accessible name must both show the
  // tags as typed, not as bold text.
  LobbyEmTeste::pedidos(*m.lobby, {linha({{"id", "p1"}, {"solicitante", "ana"}, {"criado_em", "2026-01-05T11:30:00Z"},
                                          {"quem", linha({{"id", "ana"}, {"apelido", "<b>ana</b>"}})}})});
  shell::Movimento mov(m.lobby.get());
  mov.resize(360, 200);
  mov.show();
  ASSERT_EQ(mov.ordem(), QStringList{"pedido:p1"});
  // isVisibleTo() asks about the widget relative to `mov`, so the hint's own state is tested. It
  // must be hidden while there is at least one row.
  EXPECT_FALSE(mov.dica()->isVisibleTo(&mov));
  shell::ItemMovimento* item = mov.item("pedido:p1");
  EXPECT_EQ(item->frase()->texto(), QStringLiteral("<b>ana</b> mandou um pedido de amizade")) << "plain text";
  EXPECT_EQ(item->aceitar()->accessibleName(), QStringLiteral("Aceitar: <b>ana</b> mandou um pedido de amizade"));
  // The site refuses, on a later turn as a real answer comes.
  m.sb.rede->assincrono = true;
  // From here on each request gets status 500, so the decline fails whichever call it makes.
  m.sb.rede->definirRoteiro([](const supabase::PedidoHttp&) {
    return std::optional<supabase::RespostaHttp>(supabase::TransporteGravador::json(500, R"({"message":"falhou","code":"XX000"})"));
  });
  QTest::mouseClick(item->recusar(), Qt::LeftButton, {}, item->recusar()->rect().center());
  // The reply has not come yet when the click returns, which is what makes the busy state
  // observable. Both buttons are off, not just the pressed one, so a second answer can't start
  // meanwhile.
  EXPECT_TRUE(item->ocupado());
  EXPECT_FALSE(item->aceitar()->habilitado());
  EXPECT_FALSE(item->recusar()->habilitado());
  // The row stays, the buttons work again, the banner says why.
  ASSERT_TRUE(teste::ate([&] { return !item->ocupado(); }, 5000));
  // The request is still in the Lobby, so a refresh must keep the very same row widget; the
  // pointer comparison would fail if rows were rebuilt.
  mov.atualizar();
  EXPECT_EQ(mov.item("pedido:p1"), item);
  EXPECT_TRUE(item->aceitar()->habilitado());
  EXPECT_TRUE(m.lobby->aviso().has_value());

  LobbyEmTeste::pedidos(*m.lobby, {});
  mov.atualizar();
  EXPECT_TRUE(mov.ordem().isEmpty());
  EXPECT_TRUE(mov.dica()->isVisibleTo(&mov));
}

TEST(AtividadesDoInicio, QuaisAparecem) {
  MapaOrdenado<QList<AtividadeAtiva>> ativas;
  ativas[chave(kA)] << pessoa("ana", "ana", "Anfitrião");
  ativas[chave(kB)] << pessoa("bia", "bia", "azul");
  // Someone is in this one, but no invitation names it and it is never mine, so it must not appear
  // in any case.
  ativas[QStringLiteral("quadro|https://jogos.exemplo/ativ/estranha")] << pessoa("caio", "caio", "azul");
  // Invitations 1 and 2 differ only in the query, so they fall under one key. Number 3 has no
  // usable link, and nobody is present in number 4's activity; both must be dropped.
  const QList<QJsonObject> convites{convite("1", "ana", "eu", kA), convite("2", "eu", "ana", kA + QStringLiteral("&x=1")),
                                    convite("3", "ana", "eu", QStringLiteral("não é url")),
                                    convite("4", "bia", "eu", QStringLiteral("https://jogos.exemplo/ativ/vazia"))};
  struct Caso {
    const char* nome;
    std::optional<QString> minha;
    QStringList chaves;
  } casos[] = {
      {"só convites", std::nullopt, {chave(kA)}},
      {"a minha depois dos convites", chave(kB), {chave(kA), chave(kB)}},
      {"a minha entre os convites", chave(kA), {chave(kA)}},
  };
  for (const Caso& c : casos) {
    QStringList r;
    for (const shell::AtividadeDoInicio& a : shell::atividadesDoInicio(convites, c.minha, ativas)) r << a.chave;
    EXPECT_EQ(r, c.chaves) << c.nome;
  }
  const QList<shell::AtividadeDoInicio> l = shell::atividadesDoInicio(convites, std::nullopt, ativas);
  // Asserted rather than expected, because the next line indexes the first element.
  ASSERT_EQ(l.size(), 1);
  EXPECT_EQ(l[0].convites.size(), 2) << "query and fragment are not part of the key";
  EXPECT_TRUE(shell::atividadesDoInicio({}, std::nullopt, ativas).isEmpty());
}

// Follows two cards from the picture through entering, reopening and leaving, then empties the
// presence to see the block go away.
TEST(AtividadesDoInicio, CartoesBotoesEFoto) {
  SemMovimento sm;
  Mundo m;
  // The second invitation belongs to a plug-in missing from the list; its card must still appear,
  // under the generic title.
  m.convites = {convite("1", "ana", "eu", kA), convite("9", "ana", "eu", QStringLiteral("https://jogos.exemplo/ativ/c"), QStringLiteral("sumido"))};
  m.carregar();
  m.presenca.ativas[chave(kA)] << pessoa("ana", "ana", "Anfitrião") << pessoa("bia", "bia", "vermelho");
  m.presenca.ativas[QStringLiteral("sumido|https://jogos.exemplo/ativ/c")] << pessoa("caio", "caio", "azul", QStringLiteral("sumido"));
  QWidget fundo;
  // Paints the column's colour behind the block, so the grabbed picture doesn't depend on the
  // default window background.
  fundo.setAutoFillBackground(true);
  fundo.setPalette(QPalette(T::colunaConteudo()));
  shell::BlocoAtividades bloco(m.lobby.get(), &fundo);
  bloco.resize(640, 300);
  fundo.resize(640, 300);
  fundo.show();
  bloco.atualizar();
  ASSERT_EQ(bloco.chaves().size(), 2);
  EXPECT_EQ(bloco.titulo()->texto(), QStringLiteral("ATIVIDADES EM ANDAMENTO — 2"));
  // This pointer is used again after later refreshes, so the block has to keep a card alive while
  // its key remains listed.
  shell::CartaoAtividade* a = bloco.cartao(chave(kA));
  EXPECT_EQ(a->titulo(), QStringLiteral("Quadro Demo"));
  EXPECT_EQ(a->papeis(), (QStringList{"Anfitrião", "vermelho"}));
  EXPECT_EQ(a->botoes(), QStringList{"Entrar"}) << "invited";
  EXPECT_EQ(bloco.cartao(QStringLiteral("sumido|https://jogos.exemplo/ativ/c"))->titulo(), QStringLiteral("Atividade"));
  // Fits the block to the height its cards need at this width, and the background to the block,
  // before the picture is taken.
  bloco.resize(bloco.width(), bloco.heightForWidth(bloco.width()));
  fundo.resize(bloco.size());
  EXPECT_TRUE(fotos::igualAGuardadaEm(fundo.grab().toImage(), QStringLiteral("tests/screens/shell_imagens"),
                                      QStringLiteral("inicio-atividades")));

  // Entering opens the invitation's own link on the plug-in screen, titled by its host.
  clicar(a->botao(QStringLiteral("Entrar")));
  ASSERT_TRUE(teste::ate([&] { return m.lobby->tela() == QLatin1String("plugin"); }, 5000));
  EXPECT_EQ(m.plugins->url(), kA);
  EXPECT_EQ(m.plugins->anfitriao(), QStringLiteral("Ana Lima"));
  // Presence is scripted, so entering doesn't add me to it; the test puts me there by hand.
  m.presenca.ativas[chave(kA)] << pessoa("eu", "eu_mesmo", "azul");
  bloco.atualizar();
  // Mine now, even though reached through an invitation.
  EXPECT_EQ(a->botoes(), (QStringList{"Abrir", "Sair"}));
  // Leaves the plug-in screen first; otherwise the check after "Abrir" would pass without the
  // button doing anything.
  m.lobby->definirTela(QStringLiteral("inicio"));
  clicar(a->botao(QStringLiteral("Abrir")));
  EXPECT_EQ(m.lobby->tela(), QStringLiteral("plugin"));
  clicar(a->botao(QStringLiteral("Sair")));
  // Leaving has to clear both sides: the current activity and the link held by the plug-in screen.
  EXPECT_FALSE(m.atividades->atividadeAtual());
  EXPECT_FALSE(m.plugins->url());

  // Nobody left in it: no block at all.
  m.presenca.ativas = {};
  bloco.atualizar();
  EXPECT_FALSE(bloco.isVisibleTo(&fundo));
  EXPECT_TRUE(bloco.chaves().isEmpty());
}

// The whole home page with an activity and a friend request at once, checked as a picture.
TEST(AtividadesDoInicio, PaginaInicialComMovimentoEFoto) {
  SemMovimento sm;
  Mundo m;
  m.convites = {convite("1", "ana", "eu", kA)};
  m.carregar();
  m.presenca.ativas[chave(kA)] << pessoa("ana", "ana", "Anfitrião");
  LobbyEmTeste::pedidos(*m.lobby, {linha({{"id", "p1"}, {"solicitante", "ana"}, {"criado_em", "2026-01-05T11:30:00Z"},
                                          {"quem", linha({{"id", "ana"}, {"apelido", "ana"}})}})});
  QWidget fundo;
  fundo.setAutoFillBackground(true);
  fundo.setPalette(QPalette(T::colunaConteudo()));
  shell::TelaInicio inicio(m.lobby.get(), nullptr, &fundo);
  inicio.resize(1000, 640);
  fundo.resize(1000, 640);
  fundo.show();
  inicio.atualizar();
  // Lets posted layout and paint events run before the visibility checks and the grab.
  QCoreApplication::processEvents();
  EXPECT_TRUE(inicio.atividades()->isVisibleTo(&inicio));
  EXPECT_EQ(inicio.movimento()->ordem(), QStringList{"pedido:p1"});
  EXPECT_TRUE(fotos::igualAGuardadaEm(fundo.grab().toImage(), QStringLiteral("tests/screens/shell_imagens"),
                                      QStringLiteral("inicio-com-atividade")));
}

}  // namespace
