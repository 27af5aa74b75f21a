// Roles, the user's communities in rail order, creating, joining and listing members, and
// friendships, against the program's own site.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>

#include "app/foundation/amizades.h"
#include "app/foundation/cargos.h"
#include "app/foundation/comunidades.h"
#include "app/foundation/falha_dados.h"
#include "app/foundation/registro_eventos.h"
#include "tests/foundation/dados_site.h"

namespace {

using teste::Pessoa;
using teste::SbNoSite;

TEST(Cargos, PodeENivel) {
  struct Caso {
    std::optional<QString> cargo;
    QString acao;
    bool pode;
  };
  const QList<Caso> casos{
      {QStringLiteral("moderador"), QStringLiteral("remover-membros"), true},
      {QStringLiteral("moderador"), QStringLiteral("criar-canal"), false},
      {QStringLiteral("admin"), QStringLiteral("apagar-tudo"), false},
      {std::nullopt, QStringLiteral("convidar"), false},
      {QStringLiteral("membro"), QStringLiteral("convidar"), true},
      {QStringLiteral("membro"), QStringLiteral("gerenciar-sons"), false},
      {QStringLiteral("Dono"), QStringLiteral("convidar"), false},
  };
  for (const Caso& c : casos) EXPECT_EQ(dados::pode(c.cargo, c.acao), c.pode) << c.cargo.value_or("null").toStdString() << " " << c.acao.toStdString();
  for (auto it = dados::cargoMinimo().cbegin(); it != dados::cargoMinimo().cend(); ++it)
    EXPECT_TRUE(dados::pode(QStringLiteral("dono"), it.key())) << it.key().toStdString();
  EXPECT_EQ(dados::nivelCargo(QStringLiteral("Dono")), 0);
  EXPECT_EQ(dados::nivelCargo(std::nullopt), 0);
  EXPECT_EQ(dados::nivelCargo(QStringLiteral("admin")), 3);
  EXPECT_EQ(dados::tabelaCargos().value(QStringLiteral("dono")).rotulo, QStringLiteral("Dono"));
  EXPECT_EQ(dados::tabelaCargos().value(QStringLiteral("moderador")).icone, QStringLiteral("martelo"));
}

struct Comunidades : ::testing::Test {
  SbNoSite fx;
  Pessoa eu = SbNoSite::pessoa();

  void SetUp() override { fx.entrar(eu); }

  // A community of someone else that `eu` joined at `entrou`.
  QString comunidadeComigo(const QString& nome, const QString& entrou) {
    static int n = 0;
    static const Pessoa dono = SbNoSite::pessoa(QStringLiteral("dn"));
    const QString id = SbNoSite::valor(
        QStringLiteral("insert into public.comunidades (slug, nome, dono) values ($1, $2, $3) returning id::text"),
        {QStringLiteral("c-%1-%2").arg(++n).arg(QRandomGenerator::global()->bounded(1000000)), nome, dono.id});
    SbNoSite::sql(QStringLiteral("insert into public.membros (comunidade_id, perfil_id, cargo, entrou_em) values ($1, $2, 'admin', $3)"),
                  {id, eu.id, entrou});
    return id;
  }
  QStringList nomes(const QJsonArray& linhas) {
    QStringList r;
    for (const QJsonValue& v : linhas) r << v.toObject().value(QStringLiteral("nome")).toString();
    return r;
  }
};

TEST_F(Comunidades, MinhasComunidadesNaOrdemDoTrilhoDepoisPorEntrada) {
  EXPECT_TRUE(teste::esperar(dados::minhasComunidades(eu.id)).isEmpty());
  EXPECT_EQ(fx.rede->pedidos.size(), 1);

  const QString a = comunidadeComigo(QStringLiteral("A"), QStringLiteral("2024-01-01T00:00:00Z"));
  const QString b = comunidadeComigo(QStringLiteral("B"), QStringLiteral("2024-02-01T00:00:00Z"));
  comunidadeComigo(QStringLiteral("C"), QStringLiteral("2024-03-01T00:00:00.123456Z"));
  ASSERT_TRUE(dados::guardarOrdemComunidades({b, a, QStringLiteral("saiu-faz-tempo")}));
  const QJsonArray minhas = teste::esperar(dados::minhasComunidades(eu.id));
  EXPECT_EQ(nomes(minhas), (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}));
  EXPECT_EQ(minhas.at(0).toObject().value(QStringLiteral("cargo")).toString(), QStringLiteral("admin"));
  EXPECT_TRUE(minhas.at(2).toObject().value(QStringLiteral("entrou_em")).toString().startsWith(QStringLiteral("2024-03-01")));

  dados::prefsLocais()->gravar(QStringLiteral("disc:ordem-comunidades"), QStringLiteral("{não é lista"));
  EXPECT_TRUE(dados::ordemComunidadesSalva().isEmpty());
  EXPECT_EQ(nomes(teste::esperar(dados::minhasComunidades(eu.id))), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
}

TEST_F(Comunidades, CriarFazTudoNumaTransacaoEComRegrasFixadas) {
  EXPECT_EQ(teste::esperar(dados::criarComunidade({QStringLiteral("!!!"), {}, {}, {}, {}, {}})).erro,
            QStringLiteral("Escolha um nome válido para a comunidade."));
  EXPECT_TRUE(fx.rede->pedidos.isEmpty());

  const QString nome = QStringLiteral("Clube %1").arg(QRandomGenerator::global()->bounded(1000000));
  const QString slug = dados::slugify(nome);
  const dados::NovaComunidade nova{QStringLiteral("  ") + nome, QString(), QStringLiteral("📚"), std::nullopt,
                                   QStringLiteral("#112233"), QStringLiteral("   ")};
  const ResultadoComunidade r = teste::esperar(dados::criarComunidade(nova));
  ASSERT_TRUE(r.comunidade) << r.erro.value_or(QString()).toStdString();
  const QJsonObject c = *r.comunidade;
  EXPECT_EQ(c.value(QStringLiteral("slug")).toString(), slug);
  EXPECT_EQ(c.value(QStringLiteral("nome")).toString(), nome);
  EXPECT_TRUE(c.value(QStringLiteral("descricao")).isNull());
  EXPECT_EQ(c.value(QStringLiteral("dono")).toString(), eu.id);
  EXPECT_EQ(c.value(QStringLiteral("cargo")).toString(), QStringLiteral("dono"));
  EXPECT_FALSE(c.contains(QStringLiteral("canais")));
  const QString id = c.value(QStringLiteral("id")).toString();
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select cargo from public.membros where comunidade_id = $1 and perfil_id = $2"), {id, eu.id}),
            QStringLiteral("dono"));
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select string_agg(nome || ' ' || icone || ' ' || categoria || ' ' || posicao, '|' order by nome desc) "
                                           "from public.canais where comunidade_id = $1"), {id}),
            QStringLiteral("regras 📢 Informações 0|geral 💬 Canais de texto 0"));
  const QString regras = SbNoSite::valor(QStringLiteral("select m.conteudo from public.mensagens m join public.canais k on k.id = m.canal_id "
                                                        "where k.comunidade_id = $1 and k.nome = 'regras' and m.fixada and m.autor = $2"),
                                         {id, eu.id});
  EXPECT_TRUE(regras.startsWith(QStringLiteral("📜 Regras da comunidade\n\n1. Respeite todo mundo"))) << regras.toStdString();
  EXPECT_TRUE(regras.endsWith(QStringLiteral("\n5. Siga os Termos de Uso do Ondrel e as orientações da moderação.")));

  // The slug is taken: the second attempt adds a suffix, and only one more community exists.
  fx.limpar();
  const ResultadoComunidade outra = teste::esperar(dados::criarComunidade(nova));
  ASSERT_TRUE(outra.comunidade);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + slug + QStringLiteral("-[a-z0-9]{4}$"))
                  .match(outra.comunidade->value(QStringLiteral("slug")).toString()).hasMatch());
  EXPECT_EQ(fx.pedidos(QStringLiteral("/rpc/criar_comunidade")), 2);
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*) from public.comunidades where nome = $1"), {nome}), QStringLiteral("2"));

  // Other refusals end at once and leave nothing behind.
  const QString longo(41, QLatin1Char('x'));
  EXPECT_EQ(teste::esperar(dados::criarComunidade({longo, {}, {}, {}, QStringLiteral("#112233"), {}})).erro,
            QStringLiteral("Não foi possível criar a comunidade."));
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*) from public.comunidades where slug = $1"), {longo}), QStringLiteral("0"));
}

TEST_F(Comunidades, UmPassoRecusadoNaoDeixaComunidadeOrfaENemRegrasQueFalhamImpedem) {
  // A refused channel: nothing of the community stays.
  SbNoSite::sql(QStringLiteral(
      "create or replace function pg_temp_recusa_canal() returns trigger language plpgsql as $$ begin "
      "if new.nome = 'regras' and exists (select 1 from public.comunidades c where c.id = new.comunidade_id and c.nome like 'Sem canal%') "
      "then raise exception using errcode = '23514', message = 'canal recusado'; end if; return new; end $$"));
  SbNoSite::sql(QStringLiteral("create trigger teste_recusa_canal before insert on public.canais for each row execute function pg_temp_recusa_canal()"));
  const QString nome = QStringLiteral("Sem canal %1").arg(QRandomGenerator::global()->bounded(1000000));
  EXPECT_EQ(teste::esperar(dados::criarComunidade({nome, {}, {}, {}, QStringLiteral("#112233"), {}})).erro,
            QStringLiteral("Não foi possível criar a comunidade."));
  SbNoSite::sql(QStringLiteral("drop trigger teste_recusa_canal on public.canais"));
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*) from public.comunidades where nome = $1"), {nome}), QStringLiteral("0"));

  // Rules that cannot be posted: the community is made all the same.
  SbNoSite::sql(QStringLiteral(
      "create or replace function pg_temp_recusa_regras() returns trigger language plpgsql as $$ begin "
      "if new.conteudo = 'RECUSAR' then raise exception 'regras recusadas'; end if; return new; end $$"));
  SbNoSite::sql(QStringLiteral("create trigger teste_recusa_regras before insert on public.mensagens for each row execute function pg_temp_recusa_regras()"));
  QStringList log;
  registro::definirSaida([&log](const QString& linha) { log << linha; });
  const ResultadoComunidade r = teste::esperar(
      dados::criarComunidade({QStringLiteral("Regras %1").arg(QRandomGenerator::global()->bounded(1000000)), {}, {}, {}, QStringLiteral("#112233"),
                              QStringLiteral("RECUSAR")}));
  SbNoSite::sql(QStringLiteral("drop trigger teste_recusa_regras on public.mensagens"));
  registro::definirSaida({});
  EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QStringLiteral("Falha ao publicar as regras da comunidade"))) << log.join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(r.comunidade) << r.erro.value_or(QString()).toStdString();
  const QString id = r.comunidade->value(QStringLiteral("id")).toString();
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*) from public.canais where comunidade_id = $1"), {id}), QStringLiteral("2"));
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*) from public.mensagens m join public.canais k on k.id = m.canal_id where k.comunidade_id = $1"), {id}),
            QStringLiteral("0"));
}

TEST_F(Comunidades, CincoSlugsTomadosEFalhaDeRede) {
  fx.rotas([](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    if (!p.url.path().endsWith(QLatin1String("/rpc/criar_comunidade"))) return std::nullopt;
    return teste::resposta(409, R"({"code":"23505","message":"duplicate key value violates unique constraint","details":null,"hint":null})");
  });
  EXPECT_EQ(teste::esperar(dados::criarComunidade({QStringLiteral("Tomada"), {}, {}, {}, {}, {}})).erro,
            QStringLiteral("Não foi possível criar a comunidade. Tente outro nome."));
  ASSERT_EQ(fx.rede->pedidos.size(), 5);
  EXPECT_TRUE(fx.rede->pedidos.at(0).corpo.contains(R"("p_slug":"tomada")"));
  for (int i = 1; i < 5; ++i)
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"("p_slug":"tomada-[a-z0-9]{4}")")).match(QString::fromUtf8(fx.rede->pedidos.at(i).corpo)).hasMatch());

  fx.rotas([](const supabase::PedidoHttp&) { return teste::semRede(); });
  EXPECT_THROW(teste::esperar(dados::criarComunidade({QStringLiteral("Sem rede"), {}, {}, {}, {}, {}})), FalhaDados);
  EXPECT_THROW(teste::esperar(dados::entrarNaComunidade(QStringLiteral("00000000-0000-4000-8000-000000000000"), eu.id)), FalhaDados);
}

TEST_F(Comunidades, EntrarMembrosEInfo) {
  const teste::Mundo aberta = teste::novoMundo(QStringLiteral("aberta"));
  const teste::Mundo fechada = teste::novoMundo(QStringLiteral("convite"));
  // Sent in somebody else's name: the site joins the caller, as a plain member.
  EXPECT_TRUE(teste::esperar(dados::entrarNaComunidade(aberta.comunidade, teste::Papeis::i().fora.id)).ok);
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select cargo from public.membros where comunidade_id = $1 and perfil_id = $2"), {aberta.comunidade, eu.id}),
            QStringLiteral("membro"));
  EXPECT_TRUE(teste::esperar(dados::entrarNaComunidade(aberta.comunidade, eu.id)).ok);  // already a member
  EXPECT_EQ(teste::esperar(dados::entrarNaComunidade(fechada.comunidade, eu.id)).erro, QStringLiteral("Não foi possível entrar na comunidade."));

  const auto info = teste::esperar(dados::infoDaComunidade(aberta.comunidade));
  ASSERT_TRUE(info);
  EXPECT_EQ(QStringList(info->keys()), (QStringList{"avatar_url", "cor", "icone", "id", "nome"}));
  EXPECT_FALSE(teste::esperar(dados::infoDaComunidade(fechada.comunidade)));

  // A member whose profile cannot be read is left out: the others are cached, the one read fails.
  const teste::Papeis& p = teste::Papeis::i();
  for (const Pessoa* x : std::initializer_list<const Pessoa*>{&p.dono, &p.admin, &p.moderador, &p.membro, &eu}) dados::guardarPerfil({{QStringLiteral("id"), x->id}});
  fx.rotas([](const supabase::PedidoHttp& q) -> std::optional<supabase::RespostaHttp> {
    if (q.url.path().endsWith(QLatin1String("/profiles"))) return teste::resposta(500, R"({"code":"XX000","message":"falhou"})");
    return std::nullopt;
  });
  const QJsonArray membros = teste::esperar(dados::listarMembros(aberta.comunidade));
  EXPECT_EQ(membros.size(), 5);
  for (const QJsonValue& v : membros) {
    EXPECT_NE(v[QStringLiteral("perfil_id")].toString(), p.alvo.id);
    EXPECT_EQ(v[QStringLiteral("perfil")][QStringLiteral("id")], v[QStringLiteral("perfil_id")]);
  }
}

TEST_F(Comunidades, Amizades) {
  const Pessoa outra = SbNoSite::pessoa();
  const Pessoa terceira = SbNoSite::pessoa();
  EXPECT_FALSE(teste::esperar(dados::relacaoCom(outra.id)));
  EXPECT_TRUE(teste::esperar(dados::pedirAmizade(eu.id, outra.id)).ok);

  // The other way round is the same pair.
  fx.entrar(outra);
  EXPECT_EQ(teste::esperar(dados::pedirAmizade(outra.id, eu.id)).erro, QStringLiteral("Vocês já têm um pedido ou amizade em andamento."));
  // A request sent in somebody else's name goes out in mine.
  EXPECT_TRUE(teste::esperar(dados::pedirAmizade(eu.id, terceira.id)).ok);
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select solicitante from people.amizades where destinatario = $1"), {terceira.id}), outra.id);

  const QJsonArray recebidos = teste::esperar(dados::pedidosRecebidos(outra.id));
  ASSERT_EQ(recebidos.size(), 1);
  EXPECT_EQ(recebidos.at(0)[QStringLiteral("quem")][QStringLiteral("apelido")].toString(), eu.apelido);
  const QString id = recebidos.at(0)[QStringLiteral("id")].toString();
  const auto relacao = teste::esperar(dados::relacaoCom(eu.id));
  ASSERT_TRUE(relacao);
  EXPECT_EQ(relacao->value(QStringLiteral("status")).toString(), QStringLiteral("pendente"));
  // Both directions named in full, not left to the row rules.
  EXPECT_TRUE(fx.rede->consulta(fx.rede->pedidos.size() - 1).startsWith(QStringLiteral("select=id,solicitante,destinatario,status&or=(and(solicitante.eq.")));

  // The requester cannot accept their own request.
  fx.entrar(eu);
  EXPECT_EQ(teste::esperar(dados::aceitarAmizade(id)).erro, QStringLiteral("Não foi possível aceitar o pedido."));
  fx.entrar(outra);
  EXPECT_TRUE(teste::esperar(dados::aceitarAmizade(id)).ok);
  ASSERT_EQ(fx.rede->pedidos.size(), 1);
  EXPECT_EQ(fx.rede->pedidos.at(0).metodo, "PATCH");
  EXPECT_TRUE(fx.rede->pedidos.at(0).corpo.contains("\"respondido_em\"") && fx.rede->pedidos.at(0).corpo.contains("\"aceito\""));
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select status || (respondido_em is not null)::text from people.amizades where id = $1"), {id}),
            QStringLiteral("aceitotrue"));
  EXPECT_EQ(teste::esperar(dados::listarAmizades()).size(), 2);

  EXPECT_TRUE(teste::esperar(dados::desfazerAmizade(id)).ok);
  EXPECT_FALSE(teste::esperar(dados::relacaoCom(eu.id)));
  EXPECT_EQ(teste::esperar(dados::desfazerAmizade(id)).erro, QStringLiteral("Não foi possível concluir a ação."));
}

TEST_F(Comunidades, PedidosRecebidosGuardamQuemNaoSeLe) {
  const Pessoa a = SbNoSite::pessoa(), b = SbNoSite::pessoa();
  SbNoSite::sql(QStringLiteral("insert into people.amizades (solicitante, destinatario, criado_em) values ($1, $3, now() - interval '1 day'), ($2, $3, now())"),
                {a.id, b.id, eu.id});
  fx.rotas([](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    if (p.url.path().endsWith(QLatin1String("/profiles"))) return teste::resposta(500, R"({"code":"XX000","message":"falhou"})");
    return std::nullopt;
  });
  const QJsonArray r = teste::esperar(dados::pedidosRecebidos(eu.id));
  ASSERT_EQ(r.size(), 2);
  EXPECT_EQ(r.at(0)[QStringLiteral("solicitante")].toString(), b.id);  // newest first
  EXPECT_TRUE(r.at(0)[QStringLiteral("quem")].isNull());
  EXPECT_TRUE(r.at(1)[QStringLiteral("quem")].isNull());
}

}  // namespace
