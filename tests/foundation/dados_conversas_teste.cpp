// Unread counts and read marks, direct conversations and groups, against the site.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "app/foundation/conversas.h"
#include "app/foundation/nao_lidos.h"
#include "app/foundation/relogio.h"
#include "tests/foundation/dados_site.h"

namespace {

using teste::Pessoa;
using teste::SbNoSite;

TEST(NaoLidos, LeituraDasContagens) {
  struct Caso {
    const char* nome;
    QByteArray resposta;
    QHash<QString, NaoLido> esperado;
  };
  const QList<Caso> casos{
      {"qtd_nula", R"([{"canal_id":"a","qtd":null,"mencao":true}])", {{"a", {0, true}}}},
      {"qtd_ausente", R"([{"canal_id":"a"}])", {{"a", {0, false}}}},
      {"qtd_fracionada", R"([{"canal_id":"a","qtd":2.7}])", {{"a", {2, false}}}},
      {"mencao_em_texto", R"([{"canal_id":"a","qtd":1,"mencao":"true"}])", {{"a", {1, false}}}},
      {"repetida_substitui", R"([{"canal_id":"a","qtd":1},{"canal_id":"a","qtd":4}])", {{"a", {4, false}}}},
      {"nao_lista", R"({"canal_id":"a","qtd":1})", {}},
      {"linha_sem_chave", R"([{"canal_id":"a","qtd":1},{"qtd":2}])", {}},
      {"chave_nao_texto", R"([{"canal_id":7,"qtd":1}])", {}},
  };
  for (const Caso& c : casos) {
    const QJsonValue v = QJsonDocument::fromJson("[" + c.resposta + "]").array().at(0);
    EXPECT_EQ(dados::contagensDe(v, QStringLiteral("canal_id")), c.esperado) << c.nome;
  }
}

// A local clock ten minutes ahead of the site's.
class RelogioAdiantado : public Relogio {
 public:
  QDateTime agoraUtc() const override { return QDateTime::currentDateTimeUtc().addSecs(600); }
};

struct Conversas : ::testing::Test {
  SbNoSite fx;
  Pessoa eu = SbNoSite::pessoa(), outra = SbNoSite::pessoa();
  void SetUp() override { fx.entrar(eu); }
  void postar(const QString& canal, const Pessoa& autor, const QString& texto, const QString& mencoes = QStringLiteral("{}")) {
    SbNoSite::sql(QStringLiteral("insert into public.mensagens (canal_id, autor, conteudo, mencoes) values ($1, $2, $3, $4::uuid[])"),
                  {canal, autor.id, texto, mencoes});
  }
};

TEST_F(Conversas, ContagensELeiturasComOHorarioDoSite) {
  const QString c = SbNoSite::valor(QStringLiteral("insert into public.comunidades (slug, nome, dono) values ($1, 'Leituras', $2) returning id::text"),
                                    {QStringLiteral("leituras-%1").arg(QRandomGenerator::global()->bounded(1000000)), outra.id});
  SbNoSite::sql(QStringLiteral("insert into public.membros (comunidade_id, perfil_id, entrou_em) values ($1, $2, now() - interval '1 hour')"), {c, eu.id});
  const QString k = SbNoSite::valor(QStringLiteral("insert into public.canais (comunidade_id, tipo, nome) values ($1, 'texto', 'geral') returning id::text"), {c});
  postar(k, outra, QStringLiteral("oi"));
  postar(k, outra, QStringLiteral("@eu"), QStringLiteral("{%1}").arg(eu.id));

  EXPECT_EQ(teste::esperar(dados::naoLidosDoCanal(c)), (QHash<QString, NaoLido>{{k, {2, true}}}));
  EXPECT_EQ(teste::esperar(dados::naoLidosPorComunidade()), (QHash<QString, NaoLido>{{c, {2, true}}}));

  // A clock running ahead marks with the site's time, so a message after the mark still counts.
  RelogioAdiantado adiantado;
  Relogio::definir(&adiantado);
  teste::esperar(dados::marcarLido(k, outra.id));  // the reader is whoever is signed in
  Relogio::definir(nullptr);
  EXPECT_TRUE(teste::esperar(dados::naoLidosDoCanal(c)).isEmpty());
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select count(*) from public.leituras where canal_id = $1 and perfil_id = $2 and lido_em <= now()"), {k, eu.id}),
            QStringLiteral("1"));
  postar(k, outra, QStringLiteral("depois"));
  EXPECT_EQ(teste::esperar(dados::naoLidosPorComunidade()), (QHash<QString, NaoLido>{{c, {1, false}}}));
  EXPECT_TRUE(teste::esperar(dados::marcarCanaisLidos({k}, eu.id)));
  EXPECT_TRUE(teste::esperar(dados::naoLidosPorComunidade()).isEmpty());
}

TEST_F(Conversas, MarcarVariosNumPedido) {
  EXPECT_TRUE(teste::esperar(dados::marcarCanaisLidos({}, eu.id)));
  EXPECT_TRUE(fx.rede->pedidos.isEmpty());

  const QString canal = teste::esperar(dados::abrirConversa(outra.id)).value_or(QString());
  fx.limpar();
  EXPECT_TRUE(teste::esperar(dados::marcarCanaisLidos({canal, canal, canal}, eu.id)));
  ASSERT_EQ(fx.rede->pedidos.size(), 1);
  const supabase::PedidoHttp& p = fx.rede->pedidos.at(0);
  EXPECT_EQ(QJsonDocument::fromJson(p.corpo).array().size(), 1);
  EXPECT_TRUE(p.url.query().contains(QStringLiteral("on_conflict=canal_id,perfil_id")));
  EXPECT_TRUE(p.cabecalho("Prefer").contains("resolution=merge-duplicates"));

  // Several channels share one time.
  fx.rotas([](const supabase::PedidoHttp&) { return teste::resposta(201, ""); });
  EXPECT_TRUE(teste::esperar(dados::marcarCanaisLidos({QStringLiteral("a"), QStringLiteral("b")}, eu.id)));
  const QJsonArray linhas = QJsonDocument::fromJson(fx.rede->pedidos.last().corpo).array();
  ASSERT_EQ(linhas.size(), 2);
  EXPECT_EQ(linhas.at(0)[QStringLiteral("lido_em")], linhas.at(1)[QStringLiteral("lido_em")]);
  fx.rotas([](const supabase::PedidoHttp&) { return teste::semRede(); });
  EXPECT_FALSE(teste::esperar(dados::marcarCanaisLidos({QStringLiteral("a")}, eu.id)));
}

TEST_F(Conversas, ConversasDiretas) {
  EXPECT_FALSE(teste::esperar(dados::abrirConversa(eu.id)));  // not with oneself
  const std::optional<QString> canal = teste::esperar(dados::abrirConversa(outra.id));
  ASSERT_TRUE(canal);
  fx.entrar(outra);
  EXPECT_EQ(teste::esperar(dados::abrirConversa(eu.id)), canal);  // one channel per pair
  EXPECT_EQ(teste::esperar(dados::listarConversas(outra.id)), (QHash<QString, QString>{{*canal, eu.id}}));
  fx.entrar(eu);
  EXPECT_EQ(teste::esperar(dados::listarConversas(eu.id)), (QHash<QString, QString>{{*canal, outra.id}}));
  postar(*canal, outra, QStringLiteral("psiu"));
  EXPECT_EQ(teste::esperar(dados::naoLidosDasConversas()), (QHash<QString, int>{{*canal, 1}}));

  fx.rotas([](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    if (p.url.path().endsWith(QLatin1String("/conversas"))) return teste::resposta(200, R"([{"canal_id":"k","a":"x","b":"y"}])");
    return teste::resposta(200, R"({"canal":"k"})");
  });
  EXPECT_EQ(teste::esperar(dados::listarConversas(eu.id)), (QHash<QString, QString>{{QStringLiteral("k"), QStringLiteral("x")}}));
  EXPECT_FALSE(teste::esperar(dados::abrirConversa(outra.id)));  // an answer that is not text
}

TEST_F(Conversas, Grupos) {
  const Pessoa terceira = SbNoSite::pessoa();
  const auto grupo = [&](const QString& nome, const QString& quando) {
    const QString canal = SbNoSite::valor(QStringLiteral("insert into public.canais (tipo) values ('grupo') returning id::text"));
    const QString g = SbNoSite::valor(QStringLiteral("insert into public.grupos (canal_id, nome, criado_em) values ($1, $2, $3) returning id::text"),
                                      {canal, nome, quando});
    SbNoSite::sql(QStringLiteral("insert into public.grupo_membros (grupo_id, perfil_id) values ($1, $2), ($1, $3), ($1, $4)"),
                  {g, eu.id, outra.id, terceira.id});
    return std::pair{g, canal};
  };
  const auto velho = grupo(QString(), QStringLiteral("2024-01-01T00:00:00Z"));
  const auto novo = grupo(QStringLiteral("Trio"), QStringLiteral("2024-06-01T00:00:00Z"));
  const QList<Grupo> gs = teste::esperar(dados::listarGrupos());
  ASSERT_EQ(gs.size(), 2);
  EXPECT_EQ(gs.at(0).id, novo.first);
  EXPECT_EQ(gs.at(0).canalId, novo.second);
  EXPECT_EQ(gs.at(0).nome, QStringLiteral("Trio"));
  EXPECT_FALSE(gs.at(1).nome);  // no name stays absent
  EXPECT_EQ(gs.at(1).id, velho.first);
  QStringList membros = gs.at(0).membros;
  membros.sort();
  QStringList esperados{eu.id, outra.id, terceira.id};
  esperados.sort();
  EXPECT_EQ(membros, esperados);

  fx.rotas([](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    if (p.url.path().endsWith(QLatin1String("/grupos"))) return teste::resposta(200, R"([{"id":"g","canal_id":"k","nome":"Só"}])");
    return teste::resposta(200, "[]");
  });
  const QList<Grupo> vazio = teste::esperar(dados::listarGrupos());
  ASSERT_EQ(vazio.size(), 1);
  EXPECT_TRUE(vazio.at(0).membros.isEmpty());
  fx.rotas([](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    if (p.url.path().endsWith(QLatin1String("/grupos"))) return teste::resposta(200, R"([{"id":"g","canal_id":null}])");
    return teste::resposta(200, "[]");
  });
  EXPECT_TRUE(teste::esperar(dados::listarGrupos()).isEmpty());
}

}  // namespace
