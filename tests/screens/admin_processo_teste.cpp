// Two `ondrel` processes under Xvfb on an invitation-only site, driven through AT-SPI: a newcomer
// asks to join from the sign-in screen; an administrator, in the settings, sees the pending
// count rise live, opens the waiting list and approves the request; the newcomer's screen then
// says so, and they create their account and reach the app.
#include <gtest/gtest.h>

#include "tests/screens/leitor_de_tela.h"
#include "tests/screens/processo_suporte.h"
#include "tests/support/barramento_sessao.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

using namespace leitor;
using namespace processo;

namespace {

// Finds widgets by accessible name in a running process and polls for them, because both
// applications and the site answer in their own time. The helpers search one application's tree
// and accept what is shown, so a hidden widget of the same name is passed over. The two that act
// wait first, then use the reference the last look found, and return false on a time-out. The test
// moves between both windows and reads the request's status from the database along the way; each
// step needs the screen that the one before it left.
std::optional<RefAcessivel> mostrado(const LeitorDeTela& l, const RefAcessivel& app, const QString& nome) {
  return l.achar(nome, [&](const RefAcessivel& r) { return l.mostrado(r); }, app);
}
// Asks for the button role too, so a text line that carries the same name does not count as the
// button.
std::optional<RefAcessivel> botaoMostrado(const LeitorDeTela& l, const RefAcessivel& app, const QString& nome) {
  return l.achar(nome, [&](const RefAcessivel& r) { return l.papel(r) == kPapelBotao && l.mostrado(r); }, app);
}
// Waits for the shown button and presses it.
bool apertar(const LeitorDeTela& l, const RefAcessivel& app, const QString& nome, int ms = 20000) {
  // Kept outside the lambda so the press gets the reference that ended the wait; on a time-out the
  // && stops before the empty optional is read.
  std::optional<RefAcessivel> b;
  return teste::ate([&] { return (b = botaoMostrado(l, app, nome)).has_value(); }, ms) && l.apertar(*b);
}
bool escrever(const LeitorDeTela& l, const RefAcessivel& app, const QString& campo, const QString& texto) {
  std::optional<RefAcessivel> c;
  return teste::ate([&] {
    // The EditableText interface tells the input from a caption of the same name, which could not
    // take the text.
    c = l.achar(campo, [&](const RefAcessivel& r) { return l.mostrado(r) && l.interfaces(r).contains(QStringLiteral("org.a11y.atspi.EditableText")); }, app);
    return c.has_value();
  }, 20000) && l.escrever(*c, texto);
}

}  // namespace

TEST(AdminProcesso, NovatoNaListaAprovadoAoVivoEntra) {
  // Declared first and so destroyed last: the reader and both processes are gone before the bus
  // is.
  BarramentoSessao barramento;
  ASSERT_TRUE(barramento.ok());
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const teste::UsuarioTeste conta = site.criarUsuario();
  // Both rows exist before a process starts, so the administrator's first sign-in already finds
  // them.
  site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'admin_lista')"), {conta.id});
  site.sqlAdmin(QStringLiteral("insert into ondrel_site.admins (perfil_id) values ($1)"), {conta.id});
  const QString novato = QStringLiteral("novata.processo@exemplo.com");
  const QString senha = QStringLiteral("uma senha bem longa 7");
  // No row gives an empty string, so a comparison with a status fails plainly instead of indexing
  // an empty array.
  auto estado = [&] {
    const QJsonArray r = site.sqlServico(QStringLiteral("select status from waitlist.waitlist where email = $1"), {novato});
    return r.isEmpty() ? QString() : r[0].toObject().value(QStringLiteral("status")).toString();
  };

  Pessoa adm, nova;
  adm.email = conta.email;
  adm.senha = conta.senha;
  // The windows stand side by side, x from 0 to 959 and from 960 to 1919, so neither covers the
  // other.
  adm.janela = QRect(0, 0, 960, 800);
  nova.janela = QRect(960, 0, 960, 800);
  for (Pessoa* p : {&adm, &nova}) ASSERT_TRUE(p->iniciar(site.origem())) << p->saida.constData();
  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  ASSERT_TRUE(entrarPeloCartao(leitor, adm));
  // The newcomer does not sign in yet, so the application is looked up here by process id, which
  // tells apart two runs of the same program.
  ASSERT_TRUE(teste::ate([&] { return (nova.app = leitor.aplicacao(nova.ondrel.processId())).has_value(); }, 20000));

  // The administrator opens the settings: the administration entries appear once the site says so.
  ASSERT_TRUE(apertar(leitor, *adm.app, QStringLiteral("Menu do usuário"), 30000));
  ASSERT_TRUE(apertar(leitor, *adm.app, QStringLiteral("Configurações")));
  std::optional<RefAcessivel> entrada;
  ASSERT_TRUE(teste::ate([&] { return (entrada = botaoMostrado(leitor, *adm.app, QStringLiteral("Administração"))).has_value(); }, 20000));
  // With nobody waiting the description is empty rather than "0"; this is the starting point for
  // the "1" expected later.
  EXPECT_EQ(leitor.descricao(*entrada), QString());

  // The newcomer asks from the sign-in screen; the request waits for review.
  ASSERT_TRUE(apertar(leitor, *nova.app, QStringLiteral("Criar conta")));
  ASSERT_TRUE(escrever(leitor, *nova.app, QStringLiteral("E-mail"), novato));
  ASSERT_TRUE(apertar(leitor, *nova.app, QStringLiteral("Continuar")));
  // estado() asks the database once without waiting, so the screen's answer has to be there first.
  ASSERT_TRUE(teste::ate([&] { return botaoMostrado(leitor, *nova.app, QStringLiteral("Voltar")).has_value(); }, 20000));
  EXPECT_EQ(estado(), QStringLiteral("pendente_revisao"));

  // Live on the administrator's side: the entry counts it without reopening anything.
  QString contagem;
  EXPECT_TRUE(teste::ate([&] {
    // The entry is looked up again on each pass; if it is gone for a moment, the count reads as
    // empty and the wait goes on.
    entrada = botaoMostrado(leitor, *adm.app, QStringLiteral("Administração"));
    contagem = entrada ? leitor.descricao(*entrada) : QString();
    return contagem == QStringLiteral("1");
  }, 20000)) << "the entry says " << contagem.toStdString();
  // The expectation above lets the test continue after a failure, so this stops it before an empty
  // optional is dereferenced.
  ASSERT_TRUE(entrada);
  EXPECT_TRUE(leitor.apertar(*entrada));
  ASSERT_TRUE(teste::ate([&] { return mostrado(leitor, *adm.app, novato).has_value(); }, 20000)) << "the request's row";
  // The button's name carries the address, which picks this request's row and no other.
  ASSERT_TRUE(apertar(leitor, *adm.app, QStringLiteral("Aceitar ") + novato));
  EXPECT_TRUE(teste::ate([&] { return !botaoMostrado(leitor, *adm.app, QStringLiteral("Aceitar ") + novato); }, 20000));
  EXPECT_TRUE(teste::ate([&] { return mostrado(leitor, *adm.app, QStringLiteral("Ninguém esperando por enquanto.")).has_value(); }, 20000));
  EXPECT_EQ(estado(), QStringLiteral("aprovado"));
  EXPECT_TRUE(teste::ate([&] {
    entrada = botaoMostrado(leitor, *adm.app, QStringLiteral("Administração"));
    // The description goes back to empty, not to "0".
    return entrada && leitor.descricao(*entrada).isEmpty();
  }, 20000)) << "the count went with it";

  // The newcomer asks again and is let through to the account.
  ASSERT_TRUE(apertar(leitor, *nova.app, QStringLiteral("Voltar")));
  ASSERT_TRUE(escrever(leitor, *nova.app, QStringLiteral("E-mail"), novato));
  ASSERT_TRUE(apertar(leitor, *nova.app, QStringLiteral("Entrar na lista")));
  // The same address now gets the released text; the account form is opened after that has shown.
  ASSERT_TRUE(teste::ate([&] { return mostrado(leitor, *nova.app, QStringLiteral("Seu pedido já foi liberado. Crie sua conta ou entre com o Google.")).has_value(); }, 20000));
  ASSERT_TRUE(apertar(leitor, *nova.app, QStringLiteral("Criar conta")));
  ASSERT_TRUE(escrever(leitor, *nova.app, QStringLiteral("E-mail"), novato));
  ASSERT_TRUE(apertar(leitor, *nova.app, QStringLiteral("Continuar")));
  ASSERT_TRUE(escrever(leitor, *nova.app, QStringLiteral("Senha"), senha));
  ASSERT_TRUE(escrever(leitor, *nova.app, QStringLiteral("Confirmar senha"), senha));
  // "Criar conta" opened the form earlier and now sends it, once both password fields are filled.
  ASSERT_TRUE(apertar(leitor, *nova.app, QStringLiteral("Criar conta")));
  ASSERT_TRUE(escrever(leitor, *nova.app, QStringLiteral("Apelido"), QStringLiteral("novata_lista")));
  ASSERT_TRUE(apertar(leitor, *nova.app, QStringLiteral("Finalizar cadastro")));
  ASSERT_TRUE(apertar(leitor, *nova.app, QStringLiteral("Ir para a sala")));
  EXPECT_TRUE(teste::ate([&] { return botaoMostrado(leitor, *nova.app, QStringLiteral("Menu do usuário")).has_value(); }, 30000))
      << "signed in";
  // Joined through the account's e-mail, so the nickname is proved to belong to the address that
  // was approved.
  const QJsonArray perfil =
      site.sqlAdmin(QStringLiteral("select p.apelido from people.profiles p join auth.users u on u.id = p.id where u.email = $1"), {novato});
  ASSERT_EQ(perfil.size(), 1);
  EXPECT_EQ(perfil[0].toObject().value(QStringLiteral("apelido")).toString(), QStringLiteral("novata_lista"));
}
