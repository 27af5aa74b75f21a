// Shared activities against a real site: the invitation reload (both directions, the 12 h
// cut-off, refused rows left out, nobody else's rows) and the address the site names for a
// plug-in's activities, given only to a user who may open it.
#include <gtest/gtest.h>

#include "app/foundation/atividades_dados.h"
#include "app/state/atividades_do_lobby.h"
#include "app/state/lobby.h"
#include "tests/foundation/dados_site.h"

namespace {

using teste::SbNoSite;

// Plants rows by SQL in a running site, signs a user in and reads through the application's own
// calls, so the site's access rules take part in the result. One test compares the ids, in order,
// that recarregarConvitesDeAtividade brings; the other asks for a plug-in's address as two users.
// Each answer depends on the latest fx.entrar, so the sign-in must come before the calls it is
// meant to cover.
QStringList ids(const QList<QJsonObject>& linhas) {
  QStringList r;
  for (const QJsonObject& l : linhas) r << l.value(QLatin1String("id")).toString();
  return r;
}

TEST(AtividadesNoSite, RecargaDosConvites) {
  SbNoSite fx;
  const teste::Pessoa eu = SbNoSite::pessoa(QStringLiteral("eu")), amigo = SbNoSite::pessoa(QStringLiteral("amigo")),
                      outro = SbNoSite::pessoa(QStringLiteral("outro"));
  SbNoSite::sql(QStringLiteral("insert into public.plugins (id, nome, pagina) values ('quadro-t', 'Quadro', 'q.html') on conflict do nothing"));
  // Ages are subtracted from the database's own now(), so the row order and the cut-off do not
  // depend on the test machine's clock. The returned id is what the list is compared with.
  const auto convite = [](const teste::Pessoa& de, const teste::Pessoa& para, const QString& estado, const QString& idade) {
    return SbNoSite::valor(QStringLiteral("insert into public.atividade_convites (de, para, plugin_id, papel, url, estado, criado_em) "
                                          "values ($1, $2, 'quadro-t', 'azul', 'https://jogos.exemplo/q/ativ/1', $3, now() - $4::interval) "
                                          "returning id::text"),
                           {de.id, para.id, estado, idade});
  };
  const QString enviado = convite(eu, amigo, QStringLiteral("pendente"), QStringLiteral("1 hour"));
  // Two minutes inside the 12 h limit; the row at 12 h 2 min lies as far outside it. The margin
  // leaves time for the test itself to run.
  const QString recebido = convite(amigo, eu, QStringLiteral("aceito"), QStringLiteral("11 hours 58 minutes"));
  // This row and the two after it break one rule each: refused, too old, and between two other
  // people.
  convite(outro, eu, QStringLiteral("recusado"), QStringLiteral("1 minute"));
  convite(eu, outro, QStringLiteral("pendente"), QStringLiteral("12 hours 2 minutes"));
  convite(amigo, outro, QStringLiteral("pendente"), QStringLiteral("1 minute"));
  fx.entrar(eu);

  Lobby lobby(eu.id, QJsonObject{{QStringLiteral("id"), eu.id}}, ServicosLobby{});
  auto* a = new AtividadesDoLobby(&lobby);
  teste::esperar(a->recarregarConvitesDeAtividade());
  EXPECT_EQ(ids(a->convitesDeAtividade()), (QStringList{enviado, recebido})) << "newest first, both directions";
  ASSERT_FALSE(a->convitesDeAtividade().isEmpty());
  const QJsonObject l = a->convitesDeAtividade().first();
  for (const char* campo : {"id", "de", "para", "plugin_id", "papel", "url", "estado", "criado_em"})
    EXPECT_TRUE(l.contains(QLatin1String(campo))) << campo;

  // A failed reload keeps the list.
  fx.rotas([](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
    // Fails this one table as if there were no network; the other requests are left to the site.
    if (p.url.path().endsWith(QLatin1String("/atividade_convites"))) return teste::semRede();
    return std::nullopt;
  });
  teste::esperar(a->recarregarConvitesDeAtividade());
  EXPECT_EQ(a->convitesDeAtividade().size(), 2);
}

TEST(AtividadesNoSite, EnderecoDasAtividadesSoComAcesso) {
  SbNoSite fx;
  const teste::Pessoa com = SbNoSite::pessoa(QStringLiteral("com")), sem = SbNoSite::pessoa(QStringLiteral("sem"));
  SbNoSite::sql(QStringLiteral("insert into public.plugins (id, nome, pagina) values ('quadro-t', 'Quadro', 'q.html') on conflict do nothing"));
  // Only com gets an access row. The plug-in itself exists for both users, so access is the sole
  // difference between the two answers.
  SbNoSite::sql(QStringLiteral("insert into ondrel_site.plugin_acessos (perfil_id, pode_usar) values ($1, true)"), {com.id});
  fx.entrar(com);
  const std::optional<QString> base = teste::esperar(dados::enderecoDeAtividades(QStringLiteral("quadro-t")));
  ASSERT_TRUE(base);
  // The site's other loopback name: never the site's own origin.
  EXPECT_NE(AtividadesDoLobby::origemDe(*base), AtividadesDoLobby::origemDe(config().origem)) << base->toStdString();
  EXPECT_TRUE(AtividadesDoLobby::urlDeAtividadeSegura(*base + QStringLiteral("ativ/x"), config().origem)) << base->toStdString();
  // An id that would climb out of its path gets no address, even for a user with access.
  EXPECT_FALSE(teste::esperar(dados::enderecoDeAtividades(QStringLiteral("../x"))));
  // Asks again for the same plug-in as the user without an access row.
  fx.entrar(sem);
  EXPECT_FALSE(teste::esperar(dados::enderecoDeAtividades(QStringLiteral("quadro-t"))));
}

}  // namespace
