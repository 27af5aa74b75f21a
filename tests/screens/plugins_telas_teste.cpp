// The community's and the user's own plug-in screens on the real widgets over scripted access
// answers: what each card offers, a busy card, the personal screen, the catalogue pictures'
// addresses, the friends panel's entry, and the pictures in tests/screens/social_imagens.
#include <QApplication>
#include <gtest/gtest.h>

#include "app/screens/shell/painel_amigos.h"
#include "app/screens/social/scripts_site.h"
#include "app/screens/social/telas_plugins.h"
#include "app/state/lobby.h"
#include "app/state/plugins_do_lobby.h"
#include "app/ui/botao.h"
#include "app/ui/imagem_rede.h"
#include "app/ui/paleta.h"
#include "app/ui/rotulo.h"
#include "tests/foundation/sb_gravado.h"
#include "tests/screens/por_nome.h"
#include "tests/state/falsos_lobby.h"
#include "tests/support/fotos_guardadas.h"
#include "tests/support/relogio_falso.h"
#include "tests/ui/suporte.h"

namespace {

using teste::clicar;

// The tests fill a small world with plug-in lists and rights, build a lobby over it and read the
// widgets that result. The world replaces the shared plug-in services with lambdas over its own
// fields: most answer at once, while releasing and removing take a second of fake time, which
// leaves a card busy long enough to be checked. The fields must be set before criar, which loads
// the access list, the community if there is one, and then the catalogue. Screens are built after
// that.
template <typename T>
QCoro::Task<T> ja(T v) {
  co_return v;
}

// The wait hangs on the given object and runs on the fake clock, so it ends only once a test has
// moved the time past 1000 ms.
QCoro::Task<std::optional<QString>> devagar(QObject* c) {
  co_await esperar(c, 1000);
  co_return std::nullopt;
}

// The cover is a path on the site and the icon a full address, so one card covers both ways of
// resolving a picture.
QJsonObject plugin(const QString& id, const QString& nome) {
  return linha({{"id", id}, {"nome", nome}, {"descricao", "Um quadro para jogar com amigos."}, {"categoria", "jogos"},
                {"capa", "/plugins/" + id + "/capa.png"}, {"icone", "https://cdn.exemplo/" + id + ".svg"}});
}

// The service lambdas capture this world and read its fields when called, so it must outlive
// whatever calls them.
struct Mundo {
  teste::SbGravado sb;
  RelogioFalso relogio;
  QObject contexto;
  // What the user may use, and everything there is. A plug-in in the second list only is inactive
  // on the personal screen.
  QList<QJsonObject> liberados, catalogo;
  // Ids released in the community, which is separate from the user's own access: a plug-in can be
  // released here and still not be usable.
  QSet<QString> daComunidade;
  bool gere = false;
  // Declared after the clock and the context object, so the lobby is destroyed before them.
  std::unique_ptr<Lobby> lobby;
  PluginsDoLobby* u = nullptr;

  void criar(bool comComunidade) {
    ServicosPlugins& s = ServicosPlugins::padrao();
    // Emptied first, so that no service set by an earlier test stays behind.
    s = ServicosPlugins{};
    s.listarPluginsLiberados = [this] { return ja(ResultadoPlugins{liberados, {}}); };
    s.listarPlugins = [this] { return ja(catalogo); };
    s.pluginsPodeGerirEm = [this](QString) { return ja(gere); };
    s.pluginsAdminOndrel = [] { return ja(false); };
    s.pluginsDaComunidade = [this](QString, QSet<QString>) { return ja(daComunidade); };
    s.liberarPlugin = s.removerPlugin = [this](QString, QString) { return devagar(&contexto); };
    ServicosLobby sl;
    // Handed over at construction, so the lobby has its plug-in part by the time it is asked for
    // below.
    sl.criarPlugins = [](Lobby* l) -> QObject* { return ligarPlugins(l); };
    lobby = std::make_unique<Lobby>(QStringLiteral("eu"), linha({{"id", "eu"}, {"apelido", "eu_mesmo"}}), sl);
    u = PluginsDoLobby::de(lobby.get());
    teste::esperar(u->atualizarPluginsLiberados());
    if (comComunidade) {
      // The role does not decide who manages plug-ins in these tests: the toggle follows gere, and
      // stays hidden for this same admin when gere is false.
      const QJsonObject c = linha({{"id", "k1"}, {"nome", "Clube"}, {"cargo", "admin"}});
      LobbyEmTeste::comunidades(*lobby, {c});
      LobbyEmTeste::comunidadeAtiva(*lobby, c);
      lobby->plugins.comunidadeMudou();
      // Lets the answers about the community arrive before the catalogue is loaded.
      avancar(10);
    }
    teste::esperar(u->carregarCatalogo());
  }
  // Moves the fake time, then runs the event loop so that what came due is delivered.
  void avancar(int ms) {
    relogio.avancar(ms);
    QCoreApplication::processEvents();
  }
};

TEST(TelasPlugins, EstadoDosCartoes) {
  struct Caso {
    const char* nome;
    // pessoal picks the screen and leaves the community out, inativo picks which of the personal
    // screen's cards to look up, and the other three fill the world before it is built. For
    // example, liberado and gere without usavel give the "LIBERADO" pill and "Remover", but no
    // open button; without gere the same card asks for access instead.
    bool pessoal, inativo, usavel, liberado, gere;
    QString pilula;
    bool abrir;
    QString alternar;  // "" hidden
    QString pedido;    // "" hidden
  } casos[] = {
      {"liberado na comunidade, sem acesso", false, false, false, true, false, "LIBERADO", false, "", "Peça acesso a um admin do Ondrel para usar plugins"},
      {"usável, não liberado", false, false, true, false, false, "", true, "", ""},
      {"gestor sem acesso, não liberado", false, false, false, false, true, "", false, "Liberar", ""},
      {"gestor sem acesso, liberado", false, false, false, true, true, "LIBERADO", false, "Remover", ""},
      {"pessoal ativo", true, false, true, false, false, "ATIVO", true, "", ""},
      {"pessoal inativo", true, true, false, false, false, "", false, "", "Peça acesso a um admin do Ondrel"},
  };
  for (const Caso& c : casos) {
    SemMovimento sm;
    Mundo m;
    m.catalogo = {plugin("a", "Quadro")};
    if (c.usavel) m.liberados = m.catalogo;
    if (c.liberado) m.daComunidade = {QStringLiteral("a")};
    m.gere = c.gere;
    m.criar(!c.pessoal);
    social::TelaPlugins tela(m.lobby.get(), c.pessoal);
    tela.resize(700, 600);
    tela.show();
    social::BlocoPlugin* b = tela.cartao(QStringLiteral("a"), c.inativo);
    ASSERT_NE(b, nullptr) << c.nome;
    EXPECT_EQ(b->pilula(), c.pilula) << c.nome;
    // Asked relative to the card, so the answer does not depend on whether the card itself is on
    // screen.
    EXPECT_EQ(b->abrir()->isVisibleTo(b), c.abrir) << c.nome;
    EXPECT_EQ(b->alternar()->isVisibleTo(b), !c.alternar.isEmpty()) << c.nome;
    if (!c.alternar.isEmpty()) EXPECT_EQ(b->alternar()->opcoes().texto, c.alternar) << c.nome;
    EXPECT_EQ(b->pedido()->isVisibleTo(b), !c.pedido.isEmpty()) << c.nome;
    if (!c.pedido.isEmpty()) EXPECT_EQ(b->pedido()->texto(), c.pedido) << c.nome;
    // Catalogue pictures: a relative cover on the site, an absolute icon as it is.
    EXPECT_EQ(b->capa()->url(), config().origem + QStringLiteral("/plugins/a/capa.png")) << c.nome;
    EXPECT_EQ(b->icone()->url(), QStringLiteral("https://cdn.exemplo/a.svg")) << c.nome;
  }
}

TEST(TelasPlugins, CartaoOcupadoSoDesligaOSeu) {
  SemMovimento sm;
  Mundo m;
  m.catalogo = {plugin("a", "Quadro"), plugin("b", "Bingo")};
  m.liberados = m.catalogo;
  m.gere = true;
  m.criar(true);
  social::TelaPlugins tela(m.lobby.get(), false);
  tela.resize(700, 600);
  tela.show();
  social::BlocoPlugin *a = tela.cartao(QStringLiteral("a")), *b = tela.cartao(QStringLiteral("b"));
  ASSERT_TRUE(a && b);
  clicar(a->alternar());
  // Only 10 of the 1000 ms have passed, so the release is still under way.
  m.avancar(10);
  EXPECT_TRUE(a->ocupado());
  EXPECT_FALSE(a->alternar()->habilitado());
  // A busy card loses its toggle but can still be opened.
  EXPECT_TRUE(a->abrir()->habilitado());
  EXPECT_TRUE(b->alternar()->habilitado());
  // 1110 ms in all, past the end of the slow answer.
  m.avancar(1100);
  EXPECT_FALSE(a->ocupado());
  EXPECT_TRUE(a->alternar()->habilitado());
}

TEST(TelasPlugins, TelaPessoal) {
  SemMovimento sm;
  {
    Mundo m;
    m.criar(false);
    social::TelaPlugins tela(m.lobby.get(), true);
    EXPECT_EQ(tela.textos(), (QStringList{"Plugins autorizados pelo Ondrel para você usar em qualquer comunidade ou no Início.",
                                          "Seus plugins ativos — 0", "Nenhum plugin liberado para você."}));
  }
  Mundo m;
  m.catalogo = {plugin("a", "Quadro"), plugin("b", "Bingo")};
  // One of the two is released, so each section counts one; in the empty world above the inactive
  // heading is absent.
  m.liberados = {m.catalogo[0]};
  m.criar(false);
  // Paints the content column's colour behind the screen for the picture. Declared before the
  // screen, so the child is destroyed first and its parent never tries to delete it.
  QWidget fundo;
  fundo.setAutoFillBackground(true);
  fundo.setPalette(QPalette(T::colunaConteudo()));
  social::TelaPlugins tela(m.lobby.get(), true, &fundo);
  EXPECT_EQ(tela.textos(), (QStringList{"Plugins autorizados pelo Ondrel para você usar em qualquer comunidade ou no Início.",
                                        "Seus plugins ativos — 1", "Plugins inativos — 1"}));
  // There is no layout between the two, so both are given the same size, and it has to match the
  // stored picture.
  tela.resize(700, 720);
  fundo.resize(700, 720);
  fundo.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(fotos::igualAGuardadaEm(fundo.grab().toImage(), QStringLiteral("tests/screens/social_imagens"),
                                      QStringLiteral("plugins-pessoais")));
}

TEST(TelasPlugins, EntradaDosPluginsNoPainelDeAmigos) {
  SemMovimento sm;
  for (bool comAcesso : {false, true}) {
    Mundo m;
    m.catalogo = {plugin("a", "Quadro")};
    if (comAcesso) m.liberados = m.catalogo;
    m.criar(false);
    shell::PainelAmigos painel(m.lobby.get(), nullptr);
    painel.resize(240, 400);
    painel.show();
    EXPECT_EQ(painel.plugins()->isVisibleTo(&painel), comAcesso);
    // Without access the entry is hidden, so there is nothing to press.
    if (!comAcesso) continue;
    EXPECT_EQ(painel.plugins()->accessibleName(), QStringLiteral("Plugins"));
    EXPECT_FALSE(painel.plugins()->selecionada());
    clicar(painel.plugins());
    ASSERT_TRUE(teste::ate([&] { return m.lobby->tela() == QLatin1String("plugins-pessoais"); }, 5000));
    // Refreshed by hand, so the selection is read after the lobby has changed screen.
    painel.atualizar();
    EXPECT_TRUE(painel.plugins()->selecionada());
  }
}

TEST(TelasPlugins, UrlDoSite) {
  teste::SbGravado sb;
  const QString o = config().origem;
  struct Caso {
    QString valor, esperado;
  } casos[] = {{"", ""}, {"/a.png", o + "/a.png"}, {"a.png", o + "/a.png"}, {"https://x/y", "https://x/y"}};
  for (const Caso& c : casos) EXPECT_EQ(plugins::urlDoSite(c.valor), c.esperado) << c.valor.toStdString();
}

}  // namespace
