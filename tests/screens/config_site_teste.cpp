// The settings sections that talk to the site, on the program's own ondrel-site: the nickname
// and password rules with the site's own answers, and signing out here or everywhere.
#include <QLineEdit>

#include "app/foundation/entrada_app.h"
#include "app/foundation/perfis.h"
#include "app/screens/community/secao_conta.h"
#include "app/ui/campo.h"
#include "tests/foundation/dados_site.h"
#include "tests/screens/config_suporte.h"

using namespace config_teste;
using teste::SbNoSite;

namespace {

// Answers requests whose path ends with `fim` itself; the others go to the site.
supabase::TransporteGravador::Roteiro rota(const QString& fim, supabase::RespostaHttp r) {
  // Both values are captured by copy because the script runs long after rota has returned. An
  // empty result means "not mine" and lets the request go on to the site.
  return [fim, r](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    if (p.url.path().endsWith(fim)) return r;
    return std::nullopt;
  };
}

// Each test gets a new account on the site, signed in, with the Conta section open for it. The
// tests act through the widgets and then ask the site directly, so what the screen says and what
// was stored are checked apart.
class ContaNoSite : public ::testing::Test {
 protected:
  // The order matters: the sign-in needs the client, and the Mundo needs the account's id and
  // nickname so that the Lobby speaks for the same person.
  void SetUp() override {
    fx = std::make_unique<SbNoSite>();
    eu = SbNoSite::pessoa(QStringLiteral("conta"));
    fx->entrar(eu);
    mundo = std::make_unique<Mundo>(eu.id, QJsonObject{{"id", eu.id}, {"apelido", eu.apelido}});
    // Answered before the panel opens, so the administrator check does not suspend and the panel
    // is settled when the test begins.
    mundo->admin.soltar(false);
    painel = mundo->abrir(QStringLiteral("conta"));
    conta = qobject_cast<configuracoes::SecaoConta*>(painel->conteudo());
    // The cast gives null if another section is shown; a fatal failure in SetUp keeps the test
    // body from running with that pointer.
    ASSERT_NE(conta, nullptr);
  }
  // The panel and the Lobby go first, while the client they use still exists. The sign-out hook is
  // global and holds references to a test's local variables, so it must not stay for the next
  // test.
  void TearDown() override {
    mundo.reset();
    aoSairDaConta() = {};
    fx.reset();
  }
  // Clears the field at once but enters the text key by key, so that the field's own input rules,
  // such as the 20-character limit, take part as they do for a person.
  static void digitar(Campo* c, const QString& t) {
    c->definirTexto(QString());
    c->linha()->setFocus();
    QTest::keyClicks(c->linha(), t);
  }
  // Reads the row from the database, past the app and its copies of the profile.
  QString apelidoNoSite() const {
    return SbNoSite::valor(QStringLiteral("select apelido from people.profiles where id = $1"), {eu.id});
  }
  // Tries a password sign-in straight at the site. The app's own session plays no part, so the
  // answer tells which password is stored now.
  bool entraCom(const QString& senha) const {
    return SbNoSite::site().http("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                                 QJsonDocument(QJsonObject{{"email", eu.conta.email}, {"password", senha}}).toJson())
               .status == 200;
  }

  std::unique_ptr<SbNoSite> fx;
  teste::Pessoa eu;
  std::unique_ptr<Mundo> mundo;
  // Borrowed pointers: the widgets belong to the open panel and are gone once it closes.
  configuracoes::PainelConfiguracoes* painel = nullptr;
  configuracoes::SecaoConta* conta = nullptr;
};

TEST_F(ContaNoSite, ApelidoSegueAsRegrasESoVaiAoSiteQuandoMuda) {
  const teste::Pessoa outro = SbNoSite::pessoa(QStringLiteral("outro"));
  EXPECT_EQ(conta->campoApelido()->texto(), eu.apelido);
  // At most 2 + 12 = 14 characters, inside the limits of 3 and 20, and still different for each
  // account because it keeps the end of its nickname.
  const QString novo = QStringLiteral("nv") + eu.apelido.right(12);
  struct Caso {
    QString digitado;
    QString linha;
    bool ok;
    QString noSite;  // the stored nickname afterwards
    int pedidos;
  };
  // The cases run in order on one account and build on each other: the fifth sends nothing because
  // the fourth already stored that nickname. Spaces at the ends do not count towards the length,
  // so "  ab  " is two characters. A taken nickname in capitals costs one request, since the site
  // is what knows it is in use.
  const QList<Caso> casos = {
      {"ab", "O apelido precisa ter entre 3 e 20 caracteres.", false, eu.apelido, 0},
      {"  ab  ", "O apelido precisa ter entre 3 e 20 caracteres.", false, eu.apelido, 0},
      {outro.apelido.toUpper(), "Esse apelido já está em uso. Escolha outro.", false, eu.apelido, 1},
      {"  " + novo + " ", "Apelido salvo.", true, novo, 1},
      // The same again: the line goes and nothing is sent.
      {novo, "", false, novo, 0},
      // Markup is a nickname like any other text: stored as typed, shown as plain text.
      {"<b>x</b>", "Apelido salvo.", true, "<b>x</b>", 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.digitado.toStdString());
    digitar(conta->campoApelido(), c.digitado);
    // Cleared after the typing and right before the click, so the count covers this save alone.
    fx->limpar();
    clicar(botao(QStringLiteral("Salvar apelido"), conta));
    // Where a request is expected, both the request and its message are awaited; otherwise the
    // count of 0 is met at once.
    ASSERT_TRUE(teste::ate([&] { return fx->pedidos(QStringLiteral("/profiles")) == c.pedidos && (c.pedidos == 0 || conta->linhaApelido()->mensagem()); }));
    // The result is not checked here: if the text never arrives, the next line fails and prints
    // what was shown instead.
    teste::ate([&] { return conta->linhaApelido()->texto() == c.linha; }, 3000);
    EXPECT_EQ(conta->linhaApelido()->texto(), c.linha);
    EXPECT_EQ(conta->linhaApelido()->isVisibleTo(conta), !c.linha.isEmpty());
    // With an empty line there may be no message to read, so the flag is looked at just when a
    // text is expected.
    if (!c.linha.isEmpty()) EXPECT_EQ(conta->linhaApelido()->mensagem()->ok, c.ok);
    EXPECT_EQ(apelidoNoSite(), c.noSite);
    // A save that worked must also reach the Lobby's copy of the profile, which the rest of the
    // program reads.
    if (c.ok) EXPECT_EQ(mundo->lobby->meuPerfil().value("apelido").toString(), c.noSite);
    // Removes the message, so the next case cannot take this one's answer for its own.
    conta->linhaApelido()->definir(std::nullopt);
  }
  // Typing stops at 20 characters.
  digitar(conta->campoApelido(), QString(500, QLatin1Char('a')));
  // 500 keys are sent and the field keeps the first 20.
  EXPECT_EQ(conta->campoApelido()->texto().size(), 20);
}

TEST_F(ContaNoSite, SenhaPedeAAtualEOSiteDizOMinimo) {
  // Fills the three fields, presses the button and returns the line that follows. The old message
  // is cleared before the click; otherwise the wait would end at once on the previous answer.
  auto tentar = [&](const QString& atual, const QString& nova, const QString& repetir) {
    digitar(conta->campoSenhaAtual(), atual);
    digitar(conta->campoSenha(), nova);
    digitar(conta->campoRepetir(), repetir);
    conta->linhaSenha()->definir(std::nullopt);
    clicar(botao(QStringLiteral("Trocar senha"), conta));
    teste::ate([&] { return conta->linhaSenha()->mensagem().has_value(); }, 10000);
    return conta->linhaSenha()->texto();
  };
  struct Caso {
    QString atual, nova, repetir, linha;
  };
  const QString boa = QStringLiteral("senha-nova-boa");
  // The cases fix the order of the checks: length, then repetition, then the current password.
  // "1234567" with "outra" breaks the first two and gets the length message; "12345678" has
  // exactly 8 characters, passes, and fails on the repetition. An empty current password gets the
  // same answer as a wrong one.
  for (const Caso& c : {Caso{eu.conta.senha, "1234567", "1234567", "A senha precisa ter pelo menos 8 caracteres."},
                        Caso{eu.conta.senha, "1234567", "outra", "A senha precisa ter pelo menos 8 caracteres."},
                        Caso{eu.conta.senha, "12345678", "12345679", "As senhas não conferem."},
                        Caso{"nao-e-essa", boa, boa, "A senha atual não confere."},
                        Caso{"", boa, boa, "A senha atual não confere."}}) {
    SCOPED_TRACE(c.linha.toStdString());
    EXPECT_EQ(tentar(c.atual, c.nova, c.repetir), c.linha);
    // Fields keep their text on failure; the password did not change.
    EXPECT_EQ(conta->campoSenha()->texto(), c.nova);
    EXPECT_TRUE(entraCom(eu.conta.senha));
  }
  // The site's own minimum reaches the line with its number.
  fx->rotas(rota(QStringLiteral("/auth/v1/user"),
                 teste::resposta(422, R"({"code":422,"error_code":"weak_password","msg":"Password should be at least 10 characters."})")));
  // Nine characters pass the app's own minimum of 8, so the request is sent and the 10 in the line
  // has to come from the site's answer.
  EXPECT_EQ(tentar(eu.conta.senha, "123456789", "123456789"), "A senha precisa ter pelo menos 10 caracteres.");
  // No answer at all is said too.
  fx->rotas(rota(QStringLiteral("/auth/v1/user"), teste::semRede()));
  EXPECT_EQ(tentar(eu.conta.senha, boa, boa), "Não foi possível trocar a senha. Tente novamente.");
  // With no routes left, requests reach the site again, which the real change below needs.
  fx->rotas({});

  EXPECT_EQ(tentar(eu.conta.senha, boa, boa), "Senha trocada.");
  EXPECT_TRUE(conta->linhaSenha()->mensagem()->ok);
  // Unlike after a failure, a successful change empties the three fields.
  for (Campo* c : {conta->campoSenhaAtual(), conta->campoSenha(), conta->campoRepetir()}) EXPECT_TRUE(c->texto().isEmpty());
  EXPECT_TRUE(entraCom(boa));
  // The old password must stop working, not just the new one begin to.
  EXPECT_FALSE(entraCom(eu.conta.senha));
}

TEST(Conta, TextosDaSaida) {
  struct Caso {
    bool todos, chamada;
    QString titulo, texto;
  };
  // During a call, signing out here replaces the question with the warning, while signing out
  // everywhere keeps the question and adds a sentence to it.
  for (const Caso& c : {Caso{false, false, "Sair da conta", "Sair desta conta neste computador?"},
                        Caso{false, true, "Sair da conta", "Você está em uma chamada. Sair vai encerrar a chamada."},
                        Caso{true, false, "Sair de todos os aparelhos", "Encerrar a sessão em todos os aparelhos, inclusive este?"},
                        Caso{true, true, "Sair de todos os aparelhos",
                             "Encerrar a sessão em todos os aparelhos, inclusive este? A chamada atual também será encerrada."}}) {
    const auto t = configuracoes::textoDaSaida(c.todos, c.chamada);
    EXPECT_EQ(t.first, c.titulo);
    EXPECT_EQ(t.second, c.texto);
  }
}

TEST_F(ContaNoSite, SairDeTodosOsAparelhosEncerraAOutraSessao) {
  // A second session of the same account, as another device would hold it.
  const auto r = SbNoSite::site().http("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                                       QJsonDocument(QJsonObject{{"email", eu.conta.email}, {"password", eu.conta.senha}}).toJson());
  const QString outroAparelho = r.json().object().value(QStringLiteral("access_token")).toString();
  // Asks the site with the given token, so the answer depends on that session and not on what the
  // app holds.
  auto viva = [&](const QString& t) { return SbNoSite::site().http("GET", QStringLiteral("/auth/v1/user"), {}, t).status == 200; };
  ASSERT_TRUE(viva(outroAparelho));
  int saidas = 0;
  // Takes the place of the program's own steps after signing out, so the test can count how often
  // they would run.
  aoSairDaConta() = [&]() -> QCoro::Task<void> {
    ++saidas;
    co_return;
  };

  // Cancelled: nothing happens.
  clicar(botao(QStringLiteral("Sair de todos os aparelhos"), conta));
  // Without a root, botao() searches the topmost dialog, here the confirmation over the panel.
  ASSERT_NE(botao(QStringLiteral("Cancelar")), nullptr);
  clicar(botao(QStringLiteral("Cancelar")));
  // Gives a sign-out started by mistake the chance to run before the checks that nothing happened.
  QCoreApplication::processEvents();
  EXPECT_EQ(saidas, 0);
  EXPECT_TRUE(sb().auth().sessao().has_value());
  EXPECT_EQ(configuracoes::painelAberto(), painel);

  clicar(botao(QStringLiteral("Sair de todos os aparelhos"), conta));
  clicar(botao(QStringLiteral("Sair")));
  ASSERT_TRUE(teste::ate([&] { return saidas == 1; }, 10000));
  EXPECT_FALSE(sb().auth().sessao().has_value());
  EXPECT_FALSE(viva(outroAparelho));
  // The panel is deleted later through a posted event, which processing events in a plain loop may
  // leave waiting. It is delivered by hand here so that the panel can really go.
  EXPECT_TRUE(teste::ate([] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !configuracoes::painelAberto();
  }));
}

TEST_F(ContaNoSite, SaidaQueFalhaNoSiteAindaSaiDesteComputador) {
  int saidas = 0;
  aoSairDaConta() = [&]() -> QCoro::Task<void> {
    ++saidas;
    co_return;
  };
  // Just the sign-out request loses the network; the site and the session on it stay as they were.
  fx->rotas(rota(QStringLiteral("/auth/v1/logout"), teste::semRede()));
  clicar(botao(QStringLiteral("Sair da conta"), conta));
  clicar(botao(QStringLiteral("Sair")));
  ASSERT_TRUE(teste::ate([&] { return saidas == 1; }, 10000));
  // The local session must end even without the site's answer, or the person could not leave this
  // computer while offline.
  EXPECT_FALSE(sb().auth().sessao().has_value());
}

}  // namespace
