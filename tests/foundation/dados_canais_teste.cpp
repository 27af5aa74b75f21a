// Channels with their voice rooms, and community invitations and links, against the site.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/foundation/canais.h"
#include "app/foundation/config_site.h"
#include "app/foundation/convites.h"
#include "app/foundation/falha_dados.h"
#include "tests/foundation/dados_site.h"

namespace {

using teste::Mundo;
using teste::Papeis;
using teste::SbNoSite;

// Text names are lowercased and joined with hyphens, and stray punctuation goes; voice names are
// only trimmed and keep case, spaces and accents. Both stop at 32 characters:
// "um-nome-bem-comprido-para-um-can" is exactly 32. An empty result means the name is not valid.
TEST(NomeDeCanal, RegraPorTipo) {
  struct Caso {
    QString nome, tipo, esperado;
  };
  const QList<Caso> casos{
      {QStringLiteral("Avisos Gerais!"), QStringLiteral("texto"), QStringLiteral("avisos-gerais")},
      {QStringLiteral("!!!"), QStringLiteral("texto"), QString()},
      {QStringLiteral("  Sala de Música  "), QStringLiteral("voz"), QStringLiteral("Sala de Música")},
      {QString(40, QLatin1Char('v')), QStringLiteral("voz"), QString(32, QLatin1Char('v'))},
      {QStringLiteral("Um Nome Bem Comprido Para Um Canal De Texto"), QStringLiteral("texto"), QStringLiteral("um-nome-bem-comprido-para-um-can")},
      {QStringLiteral("   "), QStringLiteral("voz"), QString()},
  };
  for (const Caso& c : casos) EXPECT_EQ(dados::nomeDeCanal(c.nome, c.tipo), c.esperado) << c.nome.toStdString();
}

// Each test gets its own community from novoMundo and starts signed in as the admin, so counts
// limited to m.comunidade do not depend on other tests.
struct Canais : ::testing::Test {
  SbNoSite fx;
  Mundo m = teste::novoMundo();
  const Papeis& p = Papeis::i();
  void SetUp() override { fx.entrar(p.admin); }

  // An empty por stands for the admin. It only fills the creator field of the request; the session
  // is whoever fx.entrar signed in, so a test that acts as somebody else has to change both.
  ResultadoCanal criar(const QString& nome, const QString& tipo, const QString& por = {}) {
    return teste::esperar(dados::criarCanal({QStringLiteral("Voz"), m.comunidade, por.isEmpty() ? p.admin.id : por, nome, tipo}));
  }
  // The condition is pasted into the SQL, with values passed separately as $1, $2. The count comes
  // back as text, so it is compared with "1", not 1.
  QString salas(const QString& condicao, const QStringList& ps) {
    return SbNoSite::valor(QStringLiteral("select count(*) from public.rooms where ") + condicao, ps);
  }
};

TEST_F(Canais, CriarTextoEVoz) {
  EXPECT_EQ(criar(QStringLiteral("!!!"), QStringLiteral("texto")).erro, QStringLiteral("Escolha um nome válido para o canal."));
  // An invalid name is refused locally, before any request is sent.
  EXPECT_TRUE(fx.rede->pedidos.isEmpty());

  const ResultadoCanal texto = criar(QStringLiteral("Avisos Gerais!"), QStringLiteral("texto"));
  ASSERT_TRUE(texto.canal) << texto.erro.value_or(QString()).toStdString();
  // The returned row must have as many columns as kColunasCanal asks for.
  EXPECT_EQ(QStringList(texto.canal->keys()).size(), kColunasCanal.split(QLatin1Char(',')).size());
  EXPECT_EQ(texto.canal->value(QStringLiteral("nome")).toString(), QStringLiteral("avisos-gerais"));
  EXPECT_EQ(texto.canal->value(QStringLiteral("icone")).toString(), QStringLiteral("#"));
  EXPECT_TRUE(texto.canal->value(QStringLiteral("sala_slug")).isNull());
  EXPECT_EQ(texto.canal->value(QStringLiteral("posicao")).toInt(), 1);  // after "geral"
  // A text channel has no room, so the rooms table is not asked at all.
  EXPECT_EQ(fx.pedidos(QStringLiteral("/rooms")), 0);

  const ResultadoCanal voz = criar(QStringLiteral("  Sala de Música  "), QStringLiteral("voz"));
  ASSERT_TRUE(voz.canal);
  EXPECT_EQ(voz.canal->value(QStringLiteral("nome")).toString(), QStringLiteral("Sala de Música"));
  EXPECT_EQ(voz.canal->value(QStringLiteral("icone")).toString(), QStringLiteral("🔊"));
  const QString slug = voz.canal->value(QStringLiteral("sala_slug")).toString();
  // The slug is the name without accents or capitals, joined with hyphens, plus four more
  // characters that let rooms with the same name coexist.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^sala-de-musica-[a-z0-9]{4}$")).match(slug).hasMatch()) << slug.toStdString();
  EXPECT_EQ(salas(QStringLiteral("slug = $1 and nome = 'Sala de Música' and criado_por = $2"), {slug, p.admin.id}), QStringLiteral("1"));
  EXPECT_EQ(criar(QString(40, QLatin1Char('v')), QStringLiteral("voz")).canal->value(QStringLiteral("nome")).toString(), QString(32, QLatin1Char('v')));

  // A taken name: the room made for the channel goes again, the first channel's room stays.
  fx.limpar();
  EXPECT_EQ(criar(QStringLiteral("Sala de Música"), QStringLiteral("voz")).erro, QStringLiteral("Já existe um canal com esse nome."));
  // The room is created before the channel, so when the channel is refused a DELETE has to undo
  // the POST. Counting both shows that the clean-up really ran.
  EXPECT_EQ(fx.pedidos(QStringLiteral("/rooms"), "POST"), 1);
  EXPECT_EQ(fx.pedidos(QStringLiteral("/rooms"), "DELETE"), 1);
  EXPECT_EQ(salas(QStringLiteral("slug like 'sala-de-musica-%'"), {}), QStringLiteral("1"));
  // The clash is on the normalised name: "Avisos gerais" also becomes "avisos-gerais".
  EXPECT_EQ(criar(QStringLiteral("Avisos gerais"), QStringLiteral("texto")).erro, QStringLiteral("Já existe um canal com esse nome."));

  // Somebody who may not create channels leaves no room behind.
  fx.entrar(p.membro);
  // The session was switched to this member above, so por has to name the same person.
  EXPECT_EQ(criar(QStringLiteral("Minha Sala"), QStringLiteral("voz"), p.membro.id).erro, QStringLiteral("Você não tem permissão para criar canais aqui."));
  EXPECT_EQ(salas(QStringLiteral("criado_por = $1"), {p.membro.id}), QStringLiteral("0"));
}

TEST_F(Canais, SlugDeSalaTomadoTentaOutroSemDividirASala) {
  // The first room slug tried is taken by somebody else's room just before it arrives.
  QString tomado;
  const QString outro = p.fora.id;
  // The handler sees each request before the site does, and nullopt lets it go on. On the first
  // POST to /rooms it copies the slug and inserts a room with it for another person, so the real
  // request then meets a conflict. Once tomado is filled the handler does nothing, and the second
  // slug goes through.
  fx.rotas([&tomado, outro](const supabase::PedidoHttp& q) -> std::optional<supabase::RespostaHttp> {
    if (tomado.isEmpty() && q.metodo == "POST" && q.url.path().endsWith(QLatin1String("/rooms"))) {
      tomado = QJsonDocument::fromJson(q.corpo).object().value(QStringLiteral("slug")).toString();
      SbNoSite::sql(QStringLiteral("insert into public.rooms (slug, nome, criado_por) values ($1, 'de outro', $2)"), {tomado, outro});
    }
    return std::nullopt;
  });
  const ResultadoCanal r = criar(QStringLiteral("Palco"), QStringLiteral("voz"));
  ASSERT_TRUE(r.canal) << r.erro.value_or(QString()).toStdString();
  const QString slug = r.canal->value(QStringLiteral("sala_slug")).toString();
  EXPECT_FALSE(tomado.isEmpty());
  EXPECT_NE(slug, tomado);
  EXPECT_TRUE(slug.startsWith(QStringLiteral("palco-")));
  // One POST for the slug that was taken and one for its replacement.
  EXPECT_EQ(fx.pedidos(QStringLiteral("/rooms"), "POST"), 2);
  // The other person's room must keep its owner and name; taking it over would put two channels in
  // one room.
  EXPECT_EQ(salas(QStringLiteral("slug = $1 and criado_por = $2 and nome = 'de outro'"), {tomado, outro}), QStringLiteral("1"));

  fx.rotas([](const supabase::PedidoHttp& q) -> std::optional<supabase::RespostaHttp> {
    if (q.url.path().endsWith(QLatin1String("/rooms"))) return teste::semRede();
    return std::nullopt;
  });
  // Loss of network is thrown as FalhaDados, unlike a refusal by the site, which comes back in
  // erro.
  EXPECT_THROW(criar(QStringLiteral("Sem rede"), QStringLiteral("voz")), FalhaDados);
}

TEST_F(Canais, RenomearExcluirReordenarListar) {
  const QJsonObject voz = *criar(QStringLiteral("Conversa"), QStringLiteral("voz")).canal;
  const QJsonObject avisos = *criar(QStringLiteral("avisos"), QStringLiteral("texto")).canal;
  const QString slug = voz.value(QStringLiteral("sala_slug")).toString();

  fx.limpar();
  EXPECT_EQ(teste::esperar(dados::renomearCanal(avisos, QStringLiteral("!!!"))).erro, QStringLiteral("Escolha um nome válido."));
  EXPECT_TRUE(fx.rede->pedidos.isEmpty());
  // "Geral" becomes "geral", the channel the community already has.
  EXPECT_EQ(teste::esperar(dados::renomearCanal(avisos, QStringLiteral("Geral"))).erro, QStringLiteral("Já existe um canal com esse nome."));
  EXPECT_TRUE(teste::esperar(dados::renomearCanal(voz, QStringLiteral("  Papo Livre "))).ok);
  // Renaming changes only the channel's name. The slug stays, so the channel still leads to the
  // same room.
  EXPECT_EQ(SbNoSite::valor(QStringLiteral("select nome || ' ' || sala_slug from public.canais where id = $1"), {voz.value(QStringLiteral("id")).toString()}),
            QStringLiteral("Papo Livre ") + slug);
  // A default QJsonValue is JSON null, so topico is sent as null rather than left out.
  EXPECT_TRUE(teste::esperar(dados::editarCanal(avisos.value(QStringLiteral("id")).toString(),
                                                {{QStringLiteral("topico"), QJsonValue()}, {QStringLiteral("categoria"), QStringLiteral("Outros")}})).ok);

  // Reorder: one update per channel, positions 0, 1, 2.
  QJsonArray ordem;
  // Prepending reverses the current order, so each position sent comes from the new order and not
  // the one already stored. The three are "geral" and the two created above.
  for (const QJsonValue& v : teste::esperar(dados::listarCanais(m.comunidade))) ordem.prepend(v);
  ASSERT_EQ(ordem.size(), 3);
  fx.limpar();
  EXPECT_TRUE(teste::esperar(dados::reordenarCanais(ordem)));
  ASSERT_EQ(fx.pedidos(QStringLiteral("/canais"), "PATCH"), 3);
  // Request i must carry position i, which holds only if the updates are sent in list order.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(fx.rede->pedidos.at(i).corpo.contains(QStringLiteral("\"posicao\":%1").arg(i).toUtf8()));
  const QJsonArray depois = teste::esperar(dados::listarCanais(m.comunidade));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(depois.at(i)[QStringLiteral("id")], ordem.at(i)[QStringLiteral("id")]);
  // Looks at the last recorded request, so it must come straight after listarCanais. Creation time
  // breaks ties between equal positions.
  EXPECT_TRUE(fx.rede->consulta(fx.rede->pedidos.size() - 1).endsWith(QStringLiteral("order=posicao.asc.nullslast,criado_em.asc.nullslast")));
  EXPECT_EQ(teste::esperar(dados::idsDosCanaisDaComunidade(m.comunidade)).size(), 3);

  // A text channel is one request, a voice channel two (the room too).
  fx.limpar();
  EXPECT_TRUE(teste::esperar(dados::excluirCanal(avisos)).ok);
  EXPECT_EQ(fx.rede->pedidos.size(), 1);
  fx.limpar();
  EXPECT_TRUE(teste::esperar(dados::excluirCanal(voz)).ok);
  EXPECT_EQ(fx.rede->pedidos.size(), 2);
  // The second request removed the room that belonged to the channel.
  EXPECT_EQ(salas(QStringLiteral("slug = $1"), {slug}), QStringLiteral("0"));
  // Gone already: nothing deleted, and the room of the row is not touched.
  fx.limpar();
  // voz is a copy of a row that no longer exists. A delete that hits no row is reported as missing
  // permission, and the single request shows that the room is deleted only after the channel's own
  // delete took effect.
  EXPECT_EQ(teste::esperar(dados::excluirCanal(voz)).erro, QStringLiteral("Você não tem permissão para excluir este canal."));
  EXPECT_EQ(fx.rede->pedidos.size(), 1);
}

// Same fixture under another name, so gtest groups the invitation tests in a suite of their own.
struct Convites : Canais {};

TEST_F(Convites, ConvidarResponderCancelar) {
  const teste::Pessoa& c = p.convidado;
  EXPECT_TRUE(teste::esperar(dados::convidarParaComunidade(m.comunidade, c.id, p.admin.id)).ok);
  EXPECT_EQ(teste::esperar(dados::convidarParaComunidade(m.comunidade, c.id, p.admin.id)).erro, QStringLiteral("Essa pessoa já tem um convite pendente."));
  const QJsonArray pendentes = teste::esperar(dados::convitesPendentesDaComunidade(m.comunidade));
  // The one just sent and the one to p.novo that the community starts with.
  ASSERT_EQ(pendentes.size(), 2);  // newest first
  EXPECT_EQ(pendentes.at(0)[QStringLiteral("quem")][QStringLiteral("id")].toString(), c.id);
  // In this list quem is the person invited and porQuem the one who invited. In convitesRecebidos,
  // further down, quem is the inviter.
  EXPECT_EQ(pendentes.at(0)[QStringLiteral("porQuem")][QStringLiteral("id")].toString(), p.admin.id);
  EXPECT_EQ(pendentes.at(1)[QStringLiteral("quem")][QStringLiteral("id")].toString(), p.novo.id);

  fx.entrar(c);
  QJsonArray recebidos = teste::esperar(dados::convitesRecebidos(c.id));
  ASSERT_EQ(recebidos.size(), 1);
  QJsonObject convite = recebidos.at(0).toObject();
  EXPECT_EQ(convite[QStringLiteral("comunidade")][QStringLiteral("id")].toString(), m.comunidade);
  EXPECT_EQ(convite[QStringLiteral("quem")][QStringLiteral("id")].toString(), p.admin.id);

  // A refused join leaves the invitation pending.
  fx.rotas([](const supabase::PedidoHttp& q) -> std::optional<supabase::RespostaHttp> {
    // Stands in for the database refusing the new membership. Its message is what responderConvite
    // must hand on as erro.
    if (q.metodo == "POST" && q.url.path().endsWith(QLatin1String("/membros")))
      return teste::resposta(403, R"({"code":"42501","message":"Não foi possível entrar na comunidade.","details":null,"hint":null})");
    return std::nullopt;
  });
  EXPECT_EQ(teste::esperar(dados::responderConvite(convite, true, c.id)).erro, QStringLiteral("Não foi possível entrar na comunidade."));
  const QString estado = QStringLiteral("select status from public.convites where id = $1");
  const QString id = convite.value(QStringLiteral("id")).toString();
  // The status may change only after the join has worked; otherwise a failed join would use up the
  // invitation.
  EXPECT_EQ(SbNoSite::valor(estado, {id}), QStringLiteral("pendente"));
  // Removes the handler, so later requests reach the site again.
  fx.rotas({});

  // Already a member: still success, and "aceito".
  SbNoSite::sql(QStringLiteral("insert into public.membros (comunidade_id, perfil_id) values ($1, $2)"), {m.comunidade, c.id});
  EXPECT_TRUE(teste::esperar(dados::responderConvite(convite, true, c.id)).ok);
  EXPECT_EQ(SbNoSite::valor(estado, {id}), QStringLiteral("aceito"));
  // An invitation that has been answered cannot be answered again, not even with the opposite
  // choice.
  EXPECT_EQ(teste::esperar(dados::responderConvite(convite, false, c.id)).erro, QStringLiteral("Não foi possível responder ao convite."));

  // Refusing; then the inviter withdraws another.
  SbNoSite::sql(QStringLiteral("delete from public.membros where comunidade_id = $1 and perfil_id = $2"), {m.comunidade, c.id});
  fx.entrar(p.admin);
  ASSERT_TRUE(teste::esperar(dados::convidarParaComunidade(m.comunidade, c.id, p.admin.id)).ok);
  fx.entrar(c);
  // Read again because convite still held the old, accepted invitation.
  convite = teste::esperar(dados::convitesRecebidos(c.id)).at(0).toObject();
  EXPECT_TRUE(teste::esperar(dados::responderConvite(convite, false, c.id)).ok);
  EXPECT_EQ(SbNoSite::valor(estado, {convite.value(QStringLiteral("id")).toString()}), QStringLiteral("recusado"));
  EXPECT_TRUE(teste::esperar(dados::convitesRecebidos(c.id)).isEmpty());

  // m.convite was sent by this member, who withdraws it here. The second try finds nothing left to
  // cancel and gives an error.
  fx.entrar(p.membro);
  EXPECT_TRUE(teste::esperar(dados::cancelarConvite(m.convite)).ok);
  EXPECT_EQ(teste::esperar(dados::cancelarConvite(m.convite)).erro, QStringLiteral("Não foi possível cancelar o convite."));
}

TEST_F(Convites, RecebidoDeComunidadeInvisivelFicaNaLista) {
  fx.entrar(p.novo);
  fx.rotas([](const supabase::PedidoHttp& q) -> std::optional<supabase::RespostaHttp> {
    // An empty list is what the site returns when the reader may not see the community. The
    // invitation must stay in the list with a null comunidade instead of being dropped.
    if (q.url.path().endsWith(QLatin1String("/comunidades"))) return teste::resposta(200, "[]");
    return std::nullopt;
  });
  // `novo` is invited by every world of the program; this world's invitation is the newest.
  const QJsonArray r = teste::esperar(dados::convitesRecebidos(p.novo.id));
  ASSERT_FALSE(r.isEmpty());
  EXPECT_EQ(r.at(0)[QStringLiteral("id")].toString(), m.convite);
  for (const QJsonValue& v : r) EXPECT_TRUE(v[QStringLiteral("comunidade")].isNull());
  EXPECT_EQ(r.at(0)[QStringLiteral("quem")][QStringLiteral("id")].toString(), p.membro.id);
}

TEST_F(Convites, LinksEEndereco) {
  // No expiry and at most 3 uses; the missing expiry is stored as null, checked below.
  const ResultadoLink novo = teste::esperar(dados::gerarConviteLink(m.comunidade, std::nullopt, 3));
  ASSERT_TRUE(novo.link) << novo.erro.value_or(QString()).toStdString();
  const QString codigo = novo.link->value(QStringLiteral("codigo")).toString();
  EXPECT_FALSE(codigo.isEmpty());
  EXPECT_TRUE(novo.link->value(QStringLiteral("expira_em")).isNull());
  QJsonArray links = teste::esperar(dados::listarConvitesLink(m.comunidade));
  // The new link and m.link, which the community starts with.
  ASSERT_EQ(links.size(), 2);
  EXPECT_EQ(links.at(0)[QStringLiteral("codigo")].toString(), codigo);  // newest first
  EXPECT_TRUE(teste::esperar(dados::revogarConviteLink(novo.link->value(QStringLiteral("id")).toString())).ok);
  links = teste::esperar(dados::listarConvitesLink(m.comunidade));
  // A revoked link leaves the list, so only the first one remains.
  ASSERT_EQ(links.size(), 1);
  EXPECT_EQ(links.at(0)[QStringLiteral("id")].toString(), m.link);

  struct Caso {
    QByteArray resposta;
    bool ok;
  };
  // The reply may be the row itself or an array holding it, but it must have a codigo that is not
  // null. An empty array, a missing codigo or a bare null all count as failure.
  const QList<Caso> formas{
      {R"({"id":"l1","codigo":"abc"})", true}, {R"([{"id":"l1","codigo":"abc"}])", true}, {"[]", false},
      {R"({"id":"l1"})", false},           {R"({"id":"l1","codigo":null})", false},   {"null", false},
  };
  for (const Caso& c : formas) {
    // Answers every request with the given body, so no real link is created. The case is captured
    // by copy, as the handler stays installed after this pass.
    fx.rotas([c](const supabase::PedidoHttp&) { return teste::resposta(200, c.resposta); });
    const ResultadoLink r = teste::esperar(dados::gerarConviteLink(m.comunidade, 24, std::nullopt));
    EXPECT_EQ(bool(r.link), c.ok) << c.resposta.toStdString();
    // Exactly one of link and erro is set: success leaves erro empty, failure gives the fixed
    // message.
    EXPECT_EQ(r.erro, c.ok ? std::nullopt : std::optional<QString>(QStringLiteral("Não foi possível criar o link de convite.")));
  }
  // Checks the last call of the loop: the hours go as a number, and a missing use limit is sent as
  // an explicit null.
  EXPECT_TRUE(fx.rede->pedidos.last().corpo.contains(R"("p_expira_horas":24)") && fx.rede->pedidos.last().corpo.contains(R"("p_usos_max":null)"));

  // The code is percent-encoded as UTF-8: the space becomes %20, the slash %2F and "ç" its two
  // bytes, %C3%A7.
  EXPECT_EQ(dados::urlDoConvite(QStringLiteral("a b/ç")), config().origem + QStringLiteral("/entrar.html?c=a%20b%2F%C3%A7"));
}

}  // namespace
