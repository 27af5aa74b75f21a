// Two `ondrel` processes under Xvfb on one site with the demo world, driven through AT-SPI: Ana
// asks Bruno for friendship on the friends page, Bruno's friends entry counts it at once and he
// accepts, each sees the other in the friends panel; Bruno joins a voice room and Ana's panel
// and home page show him there, then he leaves and it goes.
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "tests/screens/leitor_de_tela.h"
#include "tests/screens/processo_suporte.h"
#include "tests/support/no_demo.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

using namespace leitor;
using namespace processo;

namespace {

// A shown button of that name in the application, if any.
std::optional<RefAcessivel> botaoMostrado(const LeitorDeTela& l, const RefAcessivel& app, const QString& nome) {
  return l.achar(nome, [&](const RefAcessivel& r) { return l.papel(r) == kPapelBotao && l.mostrado(r); }, app);
}

// How many shown buttons of that name the application has.
int quantos(const LeitorDeTela& l, const RefAcessivel& app, const QString& nome) {
  int n = 0;
  l.percorrer(app, [&](const RefAcessivel& r) {
    if (l.nome(r) == nome && l.papel(r) == kPapelBotao && l.mostrado(r)) ++n;
    return false;
  });
  return n;
}

}  // namespace

using AmigosProcesso = teste::NoDemo;

TEST_F(AmigosProcesso, PedidoAceiteEASalaDoAmigo) {
  // They start as strangers.
  site.sqlAdmin(QStringLiteral("delete from people.amizades where (select apelido from people.profiles where id = solicitante) in ('ana', 'bruno') "
                               "and (select apelido from people.profiles where id = destinatario) in ('ana', 'bruno')"));

  Pessoa a, b;
  ASSERT_TRUE(iniciarAnaEBruno(a, b, site.origem(), senhas, 440, 660));
  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  for (Pessoa* p : {&a, &b}) {
    ASSERT_TRUE(entrarPeloCartao(leitor, *p)) << "the sign-in card of " << p->email.toStdString();
  }

  // Ana: the friends entry, the add form, Bruno's nickname.
  std::optional<RefAcessivel> amigos, adicionar, apelido, enviar;
  ASSERT_TRUE(teste::ate([&] { return (amigos = botaoMostrado(leitor, *a.app, QStringLiteral("Amigos"))).has_value(); }, 30000));
  ASSERT_TRUE(teste::ate([&] { return botaoMostrado(leitor, *b.app, QStringLiteral("Amigos")).has_value(); }, 30000));
  EXPECT_TRUE(leitor.apertar(*amigos));
  ASSERT_TRUE(teste::ate([&] { return (adicionar = botaoMostrado(leitor, *a.app, QStringLiteral("Adicionar amigo"))).has_value(); }, 20000));
  EXPECT_TRUE(leitor.apertar(*adicionar));
  ASSERT_TRUE(teste::ate([&] {
    apelido = leitor.campo(QStringLiteral("Apelido"), a.app);
    enviar = botaoMostrado(leitor, *a.app, QStringLiteral("Enviar pedido de amizade"));
    return apelido && enviar;
  }, 20000));
  EXPECT_TRUE(leitor.escrever(*apelido, QStringLiteral("bruno")));
  EXPECT_TRUE(leitor.apertar(*enviar));

  // Bruno's friends entry counts the request at once; he accepts it on his page.
  std::optional<RefAcessivel> entradaB;
  EXPECT_TRUE(teste::ate([&] {
    entradaB = botaoMostrado(leitor, *b.app, QStringLiteral("Amigos"));
    return entradaB && leitor.descricao(*entradaB) == QStringLiteral("1");
  }, 20000)) << "Bruno's friends entry: " << (entradaB ? leitor.descricao(*entradaB).toStdString() : "none");
  ASSERT_TRUE(entradaB);
  EXPECT_TRUE(leitor.apertar(*entradaB));
  std::optional<RefAcessivel> pendentes, aceitar;
  ASSERT_TRUE(teste::ate([&] { return (pendentes = botaoMostrado(leitor, *b.app, QStringLiteral("Pendentes"))).has_value(); }, 20000));
  EXPECT_TRUE(leitor.apertar(*pendentes));
  ASSERT_TRUE(teste::ate([&] { return (aceitar = botaoMostrado(leitor, *b.app, QStringLiteral("Aceitar"))).has_value(); }, 20000));
  EXPECT_TRUE(leitor.apertar(*aceitar));

  // Both panels list the other, online.
  const auto legenda = [&](const Pessoa& p, const QString& nome) {
    const auto r = botaoMostrado(leitor, *p.app, nome);
    return r ? leitor.descricao(*r) : QStringLiteral("(não está)");
  };
  QString vistoPorA, vistoPorB;
  EXPECT_TRUE(teste::ate([&] {
    vistoPorA = legenda(a, QStringLiteral("Bruno"));
    vistoPorB = legenda(b, QStringLiteral("Ana"));
    return vistoPorA == QStringLiteral("Online") && vistoPorB == QStringLiteral("Online");
  }, 30000)) << "Ana sees Bruno: " << vistoPorA.toStdString() << "; Bruno sees Ana: " << vistoPorB.toStdString();

  // Bruno joins the demo's voice room: Ana's panel says where he is, her home page seats him.
  std::optional<RefAcessivel> comunidade, canal;
  ASSERT_TRUE(teste::ate([&] { return (comunidade = leitor.botao(QStringLiteral("Comunidade Demo"), b.app)).has_value(); }, 20000));
  EXPECT_TRUE(leitor.apertar(*comunidade));
  ASSERT_TRUE(teste::ate([&] { return (canal = leitor.botao(QStringLiteral("Sala de voz"), b.app)).has_value(); }, 20000));
  EXPECT_TRUE(leitor.apertar(*canal));
  EXPECT_TRUE(teste::ate([&] {
    vistoPorA = legenda(a, QStringLiteral("Bruno"));
    return vistoPorA.startsWith(QStringLiteral("Em chamada · "));
  }, 30000)) << "Ana sees Bruno: " << vistoPorA.toStdString();
  const auto inicio = botaoMostrado(leitor, *a.app, QStringLiteral("Início"));
  ASSERT_TRUE(inicio);
  EXPECT_TRUE(leitor.apertar(*inicio));
  EXPECT_TRUE(teste::ate([&] {
    return botaoMostrado(leitor, *a.app, QStringLiteral("Entrar em Sala de voz")).has_value() &&
           quantos(leitor, *a.app, QStringLiteral("Bruno")) == 2;
  }, 30000)) << "Ana's home page seats Bruno in the room (his panel row and his seat)";

  // He leaves: the room goes dark on her home page and her panel has him online again.
  std::optional<RefAcessivel> sair;
  ASSERT_TRUE(teste::ate([&] { return (sair = botaoMostrado(leitor, *b.app, QStringLiteral("Sair da chamada"))).has_value(); }, 30000));
  EXPECT_TRUE(leitor.apertar(*sair));
  EXPECT_TRUE(teste::ate([&] {
    vistoPorA = legenda(a, QStringLiteral("Bruno"));
    return vistoPorA == QStringLiteral("Online") && !botaoMostrado(leitor, *a.app, QStringLiteral("Entrar em Sala de voz")) &&
           quantos(leitor, *a.app, QStringLiteral("Bruno")) == 1;
  }, 30000)) << "Ana sees Bruno: " << vistoPorA.toStdString();
}
