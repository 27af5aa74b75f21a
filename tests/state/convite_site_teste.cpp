// The signed-in state joining through an invitation link on a real site: it lands in the
// community at its first channel, and a refused link leaves the state and the site as they were.
#include <gtest/gtest.h>

#include "app/foundation/armazem_local.h"
#include "app/state/entrada_por_convite.h"
#include "app/state/lobby.h"
#include "tests/foundation/dados_site.h"
#include "tests/state/falsos_lobby.h"

namespace {

using teste::SbNoSite;

// One site connection serves the whole suite, while each test gets its own Lobby. Rows written by
// one test are not removed here, so tests create their own people and communities instead of
// counting on a clean database.
class ConviteNoSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fx = new SbNoSite; }
  static void TearDownTestSuite() {
    delete fx;
    fx = nullptr;
  }
  void TearDown() override {
    // A test can stop at a failed ASSERT before criar has run, hence the null check. The Lobby is
    // disposed before it is freed.
    if (lobby) lobby->dispose();
    lobby.reset();
  }

  // `p`'s state, loaded, with nothing remembered from an earlier start.
  void criar(const teste::Pessoa& p) {
    // The memory store goes in before the Lobby is built, so its start cannot pick up a community
    // or channel kept by an earlier one.
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    fx->entrar(p);
    ServicosLobby s;
    s.presenca = &presenca;
    // A plain QObject stands in for the chat, so opening a channel here builds no chat state.
    s.criarChat = [](QJsonObject, ContextoChat) { return new QObject; };
    lobby = std::make_unique<Lobby>(p.id, QJsonObject{{"id", p.id}, {"apelido", p.apelido}}, s);
    teste::esperar(lobby->iniciar());
    // Forgets the requests made by the start, so that later counts cover only what the test itself
    // does.
    fx->limpar();
  }
  // A new link of `comunidade`; `colunas` and `valores` set its state (", revogado" and ", true").
  static QString link(const QString& comunidade, const QString& colunas = {}, const QString& valores = {}) {
    // The two texts are pasted into the SQL, so each must begin with a comma and name as many
    // values as columns: ", usos_max, usos" goes with ", 1, 1". The community and the creator are
    // bound as $1 and $2. The code is the first 12 hex digits of a random md5.
    return SbNoSite::valor(QStringLiteral("insert into public.convites_link (comunidade_id, codigo, criado_por%1) "
                                          "values ($1, substr(md5(random()::text), 1, 12), $2%2) returning codigo")
                               .arg(colunas, valores),
                           {comunidade, teste::Papeis::i().admin.id});
  }
  // Keeps the order of the list, so comparing two results also notices a reordering.
  static QStringList ids(const QList<QJsonObject>& linhas) {
    QStringList r;
    for (const QJsonObject& l : linhas) r << l.value(QLatin1String("id")).toString();
    return r;
  }

  static SbNoSite* fx;
  // Declared before lobby, which holds a pointer to it, so it is destroyed after the Lobby.
  PresencaFalsa presenca;
  std::unique_ptr<Lobby> lobby;
};
SbNoSite* ConviteNoSite::fx = nullptr;

TEST_F(ConviteNoSite, EntraESeVeNoPrimeiroCanal) {
  const teste::Mundo mundo = teste::novoMundo(QStringLiteral("convite"));
  const teste::Pessoa quem = SbNoSite::pessoa(QStringLiteral("entra"));
  const QString codigo = link(mundo.comunidade);
  criar(quem);
  // Without this check the later one could pass for someone who was already a member.
  ASSERT_FALSE(ids(lobby->comunidades()).contains(mundo.comunidade));

  const Resultado r = teste::esperar(entrarPorConvite(lobby.get(), codigo));
  ASSERT_TRUE(r.ok) << r.erro.value_or(QString()).toStdString();
  EXPECT_TRUE(ids(lobby->comunidades()).contains(mundo.comunidade));
  ASSERT_TRUE(lobby->comunidadeAtiva());
  EXPECT_EQ(lobby->comunidadeAtiva()->value(QLatin1String("id")).toString(), mundo.comunidade);
  ASSERT_TRUE(lobby->canalAberto());
  EXPECT_EQ(lobby->canalAberto()->value(QLatin1String("id")).toString(), mundo.canal);
  EXPECT_EQ(lobby->meuCargo(), QStringLiteral("membro"));
  // Read from the database, not from the Lobby: joining has to count exactly one use.
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select usos::text from public.convites_link where codigo = $1"), {codigo}), QStringLiteral("1"));

  // Opening it again, from elsewhere in the app, only goes back there.
  teste::esperar(lobby->irParaInicio());
  // The person is a member by now, so the call succeeds and the count below stays at 1; a second
  // use would wear out links with a limit.
  EXPECT_TRUE(teste::esperar(entrarPorConvite(lobby.get(), codigo)).ok);
  ASSERT_TRUE(lobby->comunidadeAtiva());
  EXPECT_EQ(lobby->comunidadeAtiva()->value(QLatin1String("id")).toString(), mundo.comunidade);
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select usos::text from public.convites_link where codigo = $1"), {codigo}), QStringLiteral("1"));
}

TEST_F(ConviteNoSite, RecusadoNaoMudaNada) {
  const teste::Mundo mundo = teste::novoMundo(QStringLiteral("convite"));
  const teste::Mundo apagado = teste::novoMundo(QStringLiteral("convite"));
  const QString revogado = link(mundo.comunidade, QStringLiteral(", revogado"), QStringLiteral(", true"));
  const QString expirado = link(mundo.comunidade, QStringLiteral(", expira_em"), QStringLiteral(", now() - interval '1 minute'"));
  const QString esgotado = link(mundo.comunidade, QStringLiteral(", usos_max, usos"), QStringLiteral(", 1, 1"));
  // The link has to be made while its community exists; the delete follows. It uses a world of its
  // own because the other links need theirs alive.
  const QString excluida = link(apagado.comunidade);
  SbNoSite::sql(QStringLiteral("delete from public.comunidades where id = $1"), {apagado.comunidade});

  // Someone in the middle of another community of theirs.
  const teste::Pessoa quem = SbNoSite::pessoa(QStringLiteral("recusa"));
  const teste::Mundo dele = teste::novoMundo();
  SbNoSite::sql(QStringLiteral("insert into public.membros (comunidade_id, perfil_id) values ($1, $2)"), {dele.comunidade, quem.id});
  criar(quem);
  // An open community and channel give the refusals something to disturb; from an empty start,
  // "unchanged" would prove little.
  teste::esperar(lobby->selecionarComunidade(dele.comunidade));
  ASSERT_TRUE(lobby->canalAberto());

  const struct {
    QString codigo;
    QString texto;
    // How many join requests may reach the site. The malformed code a'b expects 0, since it is
    // turned down before asking, while semEsseCodigo is well formed and needs the site's answer.
    int pedidos;
  } casos[] = {
      {revogado, QStringLiteral("Esse convite foi revogado."), 1},
      {expirado, QStringLiteral("Esse convite expirou."), 1},
      {esgotado, QStringLiteral("Esse convite já atingiu o limite de usos."), 1},
      {excluida, QStringLiteral("A comunidade desse convite foi excluída."), 1},
      {QStringLiteral("semEsseCodigo"), QStringLiteral("Esse convite não existe. Confira se o link veio inteiro."), 1},
      {QStringLiteral("a'b"), QStringLiteral("Esse link de convite está incompleto. Confira se ele veio inteiro."), 0},
  };
  const QStringList antes = ids(lobby->comunidades());
  for (const auto& c : casos) {
    SCOPED_TRACE(c.codigo.toStdString());
    // Cleared for each case, so the count below belongs to this code alone.
    fx->limpar();
    const Resultado r = teste::esperar(entrarPorConvite(lobby.get(), c.codigo));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.erro.value_or(QString()), c.texto);
    EXPECT_EQ(fx->pedidos(QStringLiteral("/rpc/entrar_por_convite_link")), c.pedidos);
    EXPECT_EQ(ids(lobby->comunidades()), antes);
    ASSERT_TRUE(lobby->comunidadeAtiva());
    EXPECT_EQ(lobby->comunidadeAtiva()->value(QLatin1String("id")).toString(), dele.comunidade);
    ASSERT_TRUE(lobby->canalAberto());
    EXPECT_EQ(lobby->canalAberto()->value(QLatin1String("id")).toString(), dele.canal);
  }
  // The Lobby's lists could look right while a membership row was left behind, so the table is
  // asked directly.
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*)::text from public.membros where comunidade_id = $1 and perfil_id = $2"),
                            {mundo.comunidade, quem.id}), QStringLiteral("0"));

  // Without the network the text says so; nothing changes either.
  const QString vivo = link(mundo.comunidade);
  fx->rotas([](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    if (p.url.path().endsWith(QLatin1String("/rpc/entrar_por_convite_link"))) return teste::semRede();
    return std::nullopt;
  });
  const Resultado semRede = teste::esperar(entrarPorConvite(lobby.get(), vivo));
  // fx is shared by the suite, so a route left in place would cut off the join request in later
  // tests too.
  fx->rotas({});
  EXPECT_EQ(semRede.erro.value_or(QString()), QStringLiteral("Não foi possível entrar na comunidade. Confira sua conexão e tente de novo."));
  EXPECT_EQ(ids(lobby->comunidades()), antes);
}

}  // namespace
