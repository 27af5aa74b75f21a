// People's profiles end to end, with two `ondrel` processes under Xvfb driven through AT-SPI.
// Bruno is a platform administrator. Ana opens his card from his chat message and asks for his
// friendship; he accepts on her card; her card then offers "Mensagem" and her message reaches
// him. Ana reports Carla from Carla's card; Bruno's reports administration lists it and he
// resolves it with a note. Ana's further reports meet the duplicate answer and then the hourly
// limit's text.
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "tests/raiz/tela_processo.h"
#include "tests/support/no_demo.h"

using namespace leitor;
using namespace processo;

using PerfilProcesso = teste::NoDemo;

TEST_F(PerfilProcesso, CartaoAmizadeMensagemDenunciaEAdministracao) {
  ASSERT_TRUE(senhas.contains(QStringLiteral("carla@demo.ondrel")));
  const auto idDe = [&](const char* apelido) {
    return site.sqlAdmin(QStringLiteral("select id::text as id from people.profiles where apelido = $1"), {QString::fromLatin1(apelido)})
        .first().toObject().value(QStringLiteral("id")).toString();
  };
  const QString anaId = idDe("ana"), brunoId = idDe("bruno"), carlaId = idDe("carla");
  // Ana and Bruno start as strangers; he administers the platform; two reports an hour.
  site.sqlAdmin(QStringLiteral("delete from people.amizades where (solicitante = $1 and destinatario = $2) or (solicitante = $2 and destinatario = $1)"),
                {anaId, brunoId});
  site.sqlAdmin(QStringLiteral("insert into ondrel_site.admins (perfil_id) values ($1) on conflict do nothing"), {brunoId});
  site.sqlAdmin(QStringLiteral("delete from ondrel_site.configuracao where chave = 'denuncias_por_hora'"));
  site.sqlAdmin(QStringLiteral("insert into ondrel_site.configuracao (chave, valor) values ('denuncias_por_hora', '2')"));

  Pessoa a, b;
  ASSERT_TRUE(iniciarAnaEBruno(a, b, site.origem(), senhas, 440, 660));
  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  Tela t(leitor);
  for (Pessoa* p : {&a, &b}) {
    ASSERT_TRUE(entrarPeloCartao(leitor, *p)) << "the sign-in card of " << p->email.toStdString();
    // The demo community's #geral, where all three wrote.
    ASSERT_TRUE(t.apertar(*p, QStringLiteral("Comunidade Demo"), 30000)) << t.arvore(*p);
    ASSERT_TRUE(t.apertar(*p, QStringLiteral("geral"))) << t.arvore(*p);
  }
  // Opens the card of the author of a message in #geral.
  const auto abrirCartao = [&](const Pessoa& p, const QString& autor) {
    std::optional<RefAcessivel> nome;
    return t.espera([&] { return (nome = t.botaoEm(p, autor + QStringLiteral(", "), autor)).has_value(); }) && leitor.apertar(*nome);
  };

  // Ana asks Bruno for friendship from his card; the card comes back with the request sent.
  ASSERT_TRUE(abrirCartao(a, QStringLiteral("Bruno"))) << t.arvore(a);
  ASSERT_TRUE(t.apertar(a, QStringLiteral("Adicionar amigo"))) << t.arvore(a);
  ASSERT_TRUE(t.espera([&] { return t.botao(a, QStringLiteral("Cancelar pedido")).has_value(); })) << t.arvore(a);
  ASSERT_TRUE(t.apertarUltimo(a, QStringLiteral("Fechar"))) << t.arvore(a);

  // Bruno accepts on Ana's card.
  ASSERT_TRUE(abrirCartao(b, QStringLiteral("Ana"))) << t.arvore(b);
  ASSERT_TRUE(t.apertar(b, QStringLiteral("Aceitar pedido"))) << t.arvore(b);
  ASSERT_TRUE(t.espera([&] { return t.botao(b, QStringLiteral("Desfazer amizade")).has_value(); })) << t.arvore(b);
  ASSERT_TRUE(t.apertarUltimo(b, QStringLiteral("Fechar")));
  ASSERT_EQ(site.sqlAdmin(QStringLiteral("select status from people.amizades where solicitante = $1 and destinatario = $2"), {anaId, brunoId})
                .first().toObject().value(QStringLiteral("status")).toString().toStdString(),
            "aceito");

  // Friends now: Ana's card of Bruno offers "Mensagem", which opens their conversation.
  ASSERT_TRUE(abrirCartao(a, QStringLiteral("Bruno")));
  ASSERT_TRUE(t.apertar(a, QStringLiteral("Mensagem"))) << t.arvore(a);
  const QString recado = QStringLiteral("Oi Bruno, vi seu perfil!");
  std::optional<RefAcessivel> compositor;
  ASSERT_TRUE(t.espera([&] {
    // The conversation's composer (the channel's is gone with the channel).
    leitor.percorrer(*a.app, [&](const RefAcessivel& r) {
      if (leitor.nome(r).startsWith(QStringLiteral("Conversar em ")) && leitor.nome(r) != QStringLiteral("Conversar em geral") &&
          leitor.mostrado(r) && leitor.interfaces(r).contains(QStringLiteral("org.a11y.atspi.EditableText")))
        compositor = r;
      return compositor.has_value();
    });
    return compositor.has_value();
  })) << t.arvore(a);
  ASSERT_TRUE(leitor.escrever(*compositor, recado));
  ASSERT_TRUE(t.apertar(a, QStringLiteral("Enviar")));
  EXPECT_TRUE(t.espera([&] {
    return !site.sqlAdmin(QStringLiteral("select 1 from public.mensagens where autor = $1::uuid and conteudo = $2"),
                          {anaId, recado}).isEmpty();
  })) << "Ana's message on the site";

  // Ana reports Carla from Carla's card in #geral.
  const auto denunciar = [&](const QString& quem, const QString& descricao) -> ::testing::AssertionResult {
    if (!t.apertar(a, QStringLiteral("Comunidade Demo")) || !t.apertar(a, QStringLiteral("geral")) || !abrirCartao(a, quem))
      return ::testing::AssertionFailure() << "the card of " << quem.toStdString() << "\n" << t.arvore(a);
    if (!t.apertar(a, QStringLiteral("Denunciar usuário")) || !t.escrever(a, QStringLiteral("O que aconteceu"), descricao) ||
        !t.apertar(a, QStringLiteral("Enviar denúncia")))
      return ::testing::AssertionFailure() << "the report dialog\n" << t.arvore(a);
    return ::testing::AssertionSuccess();
  };
  // The card stays under the report dialog; closing it gives the channel back.
  const auto fecharCartao = [&] { return t.apertarUltimo(a, QStringLiteral("Fechar")); };
  ASSERT_TRUE(denunciar(QStringLiteral("Carla"), QStringLiteral("Mensagens ofensivas no geral.")));
  EXPECT_TRUE(t.aviso(a, QStringLiteral("Denúncia enviada aos administradores. Obrigado!"))) << t.arvore(a);
  ASSERT_TRUE(fecharCartao());

  // Bruno's reports administration lists it; he resolves it with a note.
  ASSERT_TRUE(t.apertar(b, QStringLiteral("Menu do usuário")));
  ASSERT_TRUE(t.apertar(b, QStringLiteral("Configurações"))) << t.arvore(b);
  ASSERT_TRUE(t.apertarUltimo(b, QStringLiteral("Denúncias"))) << t.arvore(b);
  std::optional<RefAcessivel> resolver;
  ASSERT_TRUE(t.espera([&] { return (resolver = t.botaoEm(b, QStringLiteral("Denúncia contra @carla"), QStringLiteral("Resolver @carla"))).has_value(); }))
      << t.arvore(b);
  EXPECT_TRUE(t.botaoEm(b, QStringLiteral("Denúncia contra @carla"), QStringLiteral("Em análise @carla")));
  ASSERT_TRUE(leitor.apertar(*resolver));
  ASSERT_TRUE(t.escrever(b, QStringLiteral("Nota"), QStringLiteral("Conversamos com ela."))) << t.arvore(b);
  ASSERT_TRUE(t.apertarUltimo(b, QStringLiteral("Resolver"))) << t.arvore(b);
  const auto denuncias = [&] {
    QStringList r;
    for (const QJsonValue& v : site.sqlAdmin(QStringLiteral("select p.apelido || ' ' || d.status || ' ' || coalesce(d.nota_admin, '-') as d "
                                                            "from ondrel_site.denuncias d join people.profiles p on p.id = d.alvo "
                                                            "where d.autor = $1::uuid order by d.criado_em"), {anaId}))
      r << v.toObject().value(QStringLiteral("d")).toString();
    return r;
  };
  EXPECT_TRUE(t.espera([&] { return denuncias() == QStringList{QStringLiteral("carla resolvida Conversamos com ela.")}; }))
      << denuncias().join(" | ").toStdString();
  EXPECT_TRUE(t.espera([&] { return !t.botaoEm(b, QStringLiteral("Denúncia contra @carla"), QStringLiteral("Resolver @carla")); }))
      << "the resolved report leaves the open ones";

  // Ana again: a new report (the first is resolved), the same one while it waits, then the limit.
  ASSERT_TRUE(denunciar(QStringLiteral("Carla"), QStringLiteral("De novo no geral, agora com links.")));
  EXPECT_TRUE(t.aviso(a, QStringLiteral("Denúncia enviada aos administradores. Obrigado!")));
  ASSERT_TRUE(fecharCartao());
  ASSERT_TRUE(denunciar(QStringLiteral("Carla"), QStringLiteral("Ainda continua.")));
  EXPECT_TRUE(t.aviso(a, QStringLiteral("Você já denunciou isso. Os admins vão analisar.")));
  ASSERT_TRUE(fecharCartao());
  ASSERT_TRUE(denunciar(QStringLiteral("Bruno"), QStringLiteral("Só para ver o limite.")));
  EXPECT_TRUE(t.espera([&] { return t.mostrado(a, QStringLiteral("Você enviou muitas denúncias. Tente de novo mais tarde.")).has_value(); }))
      << t.arvore(a);
  EXPECT_EQ(denuncias().size(), 2) << denuncias().join(" | ").toStdString();
}
