// Plug-in data against the site: the catalogue, a community's plug-ins, the access check and
// the rights, with the site's own rules (a plain member cannot enable, the session endpoint
// refuses who has no access) and the answers no real site gives scripted.
#include "tests/foundation/dados_site.h"

#include <QJsonDocument>

#include "app/foundation/plugins_dados.h"
#include "site/plugins/servico_plugins.h"

namespace {

using teste::Papeis;
using teste::SbNoSite;

// The counter separates plug-ins within a run and the random part separates runs on the same
// database, giving ids such as p1x4821.
QString pluginNovo() {
  static int n = 0;
  const QString id = QStringLiteral("p%1x%2").arg(++n).arg(QRandomGenerator::global()->bounded(100000));
  SbNoSite::sql(QStringLiteral("insert into public.plugins (id, nome, pagina) values ($1, $2, 'pag.html')"),
                {id, QStringLiteral("Plugin ") + id});
  return id;
}

// Writes both flags each time, replacing an existing row, so a second call for the same person can
// also withdraw rights. The values are stored just as given: managing does not switch on using
// here, unlike in definirAcessoPlugins.
void darAcesso(const teste::Pessoa& p, bool usar, bool gerenciar) {
  SbNoSite::sql(QStringLiteral("insert into ondrel_site.plugin_acessos (perfil_id, pode_usar, pode_gerenciar) values ($1, $2, $3)"
                               " on conflict (perfil_id) do update set pode_usar = excluded.pode_usar, pode_gerenciar = excluded.pode_gerenciar"),
                {p.id, usar ? QStringLiteral("true") : QStringLiteral("false"), gerenciar ? QStringLiteral("true") : QStringLiteral("false")});
}

// The catalogue also holds plug-ins created by other tests, so the tests look for their own id
// instead of comparing sizes.
bool contem(const QList<QJsonObject>& l, const QString& id) {
  for (const QJsonObject& o : l)
    if (o.value(QLatin1String("id")).toString() == id) return true;
  return false;
}

// Enables and removes one plug-in while switching between a member, the admin and an outsider. The
// community and the plug-in are new, so the community's list can be compared exactly: empty, one
// id, empty again.
TEST(DadosPlugins, LiberarRemoverEDireitoDeGerir) {
  SbNoSite sb;
  const Papeis& p = Papeis::i();
  const teste::Mundo m = teste::novoMundo();
  const QString id = pluginNovo();
  darAcesso(p.admin, true, true);

  // A plain member is refused by the site's rule, not only by the client.
  sb.entrar(p.membro);
  EXPECT_FALSE(teste::esperar(dados::pluginsPodeGerirEm(m.comunidade)));
  EXPECT_EQ(teste::esperar(dados::liberarPlugin(m.comunidade, id)), QStringLiteral("Não foi possível liberar o plugin."));
  // The error text alone would not show that nothing was stored; this reads the list back.
  EXPECT_TRUE(teste::esperar(dados::pluginsDaComunidade(m.comunidade)).isEmpty());

  sb.entrar(p.admin);
  EXPECT_TRUE(teste::esperar(dados::pluginsPodeGerirEm(m.comunidade)));
  // Managing plug-ins in a community does not make somebody an administrator of the whole site.
  EXPECT_FALSE(teste::esperar(dados::pluginsAdminOndrel()));
  // These functions return the error text, so no value means success.
  EXPECT_EQ(teste::esperar(dados::liberarPlugin(m.comunidade, id)), std::nullopt);
  // Already enabled (23505): success.
  EXPECT_EQ(teste::esperar(dados::liberarPlugin(m.comunidade, id)), std::nullopt);
  // Enabled twice, yet listed once.
  EXPECT_EQ(teste::esperar(dados::pluginsDaComunidade(m.comunidade)), QSet<QString>{id});

  // Members of the community now open it; someone outside does not.
  sb.entrar(p.membro);
  EXPECT_TRUE(contem(teste::esperar(dados::listarPluginsLiberados()).plugins, id));
  // Seeing an enabled plug-in gives a member no right to remove it.
  EXPECT_EQ(teste::esperar(dados::removerPlugin(m.comunidade, id)), QStringLiteral("Não foi possível remover o plugin."));
  sb.entrar(p.fora);
  const ResultadoPlugins fora = teste::esperar(dados::listarPluginsLiberados());
  // Both checks are needed: the outsider gets a valid answer that lacks the plug-in, and a failed
  // request would lack it too.
  EXPECT_FALSE(fora.erro);
  EXPECT_FALSE(contem(fora.plugins, id));

  sb.entrar(p.admin);
  EXPECT_EQ(teste::esperar(dados::removerPlugin(m.comunidade, id)), std::nullopt);
  EXPECT_TRUE(teste::esperar(dados::pluginsDaComunidade(m.comunidade)).isEmpty());
  // The catalogue and one row.
  EXPECT_TRUE(contem(teste::esperar(dados::listarPlugins()), id));
  const auto uma = teste::esperar(dados::buscarPlugin(id));
  ASSERT_TRUE(uma);
  EXPECT_EQ(uma->value(QLatin1String("pagina")).toString(), QStringLiteral("pag.html"));
  EXPECT_FALSE(teste::esperar(dados::buscarPlugin(QStringLiteral("nao-existe"))));
}

// The list is taken whole or not at all: a single row with an empty or non-text id turns the
// entire answer into an error with no plug-ins. An empty list is a valid answer and carries no
// error, so callers can tell "none" from "could not check".
TEST(DadosPlugins, CatalogoInvalidoFalhaEVazioValeComoResposta) {
  const QString falha = QStringLiteral("Não foi possível conferir o acesso a plugins.");
  struct Caso {
    const char* nome;
    bool ok;
    QByteArray json;
    int linhas;
    bool comErro;
  } casos[] = {
      {"lista vazia", true, "[]", 0, false},
      {"duas linhas", true, R"([{"id":"a"},{"id":"b","nome":"B"}])", 2, false},
      {"um id vazio recusa tudo", true, R"([{"id":"a"},{"id":""}])", 0, true},
      {"um id numérico", true, R"([{"id":"a"},{"id":3}])", 0, true},
      {"um elemento que não é objeto", true, R"([{"id":"a"},"b"])", 0, true},
      {"objeto em vez de lista", true, R"({"id":"a"})", 0, true},
      {"falha do pedido", false, "[]", 0, true},
  };
  for (const Caso& c : casos) {
    // Wrapping the case in a list lets first() hand over whatever it is as a plain value: "[]"
    // becomes "[[]]", whose first element is the empty list.
    const QJsonDocument d = QJsonDocument::fromJson("[" + c.json + "]");
    const ResultadoPlugins r = dados::lerPluginsLiberados(c.ok, d.array().first());
    EXPECT_EQ(r.plugins.size(), c.linhas) << c.nome;
    EXPECT_EQ(r.erro.has_value(), c.comErro) << c.nome;
    // Guarded because the error is dereferenced, and a case that expects success has none.
    if (c.comErro) EXPECT_EQ(*r.erro, falha) << c.nome;
  }
}

// With the network gone, each function falls back in its own way: the previous set, an error text,
// an empty list, false or no value. Questions about rights end in a no.
TEST(DadosPlugins, LimitesEFalhasDeRede) {
  SbNoSite sb;
  const Papeis& p = Papeis::i();
  sb.entrar(p.admin);
  // Set only after signing in, because from here on each request fails.
  sb.rotas([](const supabase::PedidoHttp&) { return teste::semRede(); });
  // Two ids no site row supplies, so getting them back proves they came from the argument.
  const QSet<QString> antes{QStringLiteral("x"), QStringLiteral("y")};
  // A failed reload keeps what the caller showed.
  EXPECT_EQ(teste::esperar(dados::pluginsDaComunidade(QStringLiteral("00000000-0000-0000-0000-000000000001"), antes)), antes);
  EXPECT_EQ(teste::esperar(dados::listarPluginsLiberados()).erro, QStringLiteral("Não foi possível conferir o acesso a plugins."));
  EXPECT_TRUE(teste::esperar(dados::listarPlugins()).isEmpty());
  EXPECT_FALSE(teste::esperar(dados::pluginsPodeGerirEm(QStringLiteral("00000000-0000-0000-0000-000000000001"))));
  EXPECT_FALSE(teste::esperar(dados::pluginsGestoresListar(false)));
  EXPECT_EQ(teste::esperar(dados::pluginsConceder(p.membro.id)).erro, QStringLiteral("Não foi possível liberar o acesso a plugins."));
  // Every request but the profile card's own gives up after 9 s.
  for (const supabase::PedidoHttp& r : sb.rede->pedidos)
    EXPECT_EQ(r.limiteMs, dados::kLimitePluginsMs) << r.url.toString().toStdString();
  // Clears the record so that the size and the limit below concern only the next request.
  sb.limpar();
  teste::esperar(dados::pluginsGestorDe(p.membro.id));
  ASSERT_EQ(sb.rede->pedidos.size(), 1);
  // Zero here means that the plug-in limit was not applied to this request.
  EXPECT_EQ(sb.rede->pedidos.first().limiteMs, 0);
}

// Uses newly created people, so that granting and revoking leaves the shared roles as other tests
// expect them. The steps follow one person's rights from nothing to granted, hidden and revoked.
TEST(DadosPlugins, DireitosDosAdministradores) {
  SbNoSite sb;
  const Papeis& p = Papeis::i();
  const teste::Pessoa chefe = SbNoSite::pessoa(QStringLiteral("chefe"));
  // The administrator is made by a row in the site's own table, with no request from the client.
  SbNoSite::sql(QStringLiteral("insert into ondrel_site.admins (perfil_id) values ($1) on conflict do nothing"), {chefe.id});
  const teste::Pessoa alvo = SbNoSite::pessoa(QStringLiteral("alvo"));

  // Managing implies using, on the wire and in the stored rights.
  sb.entrar(chefe);
  EXPECT_TRUE(teste::esperar(dados::pluginsAdminOndrel()));
  // Drops the request of the administrator check, so that first() below is the one that sets the
  // rights.
  sb.limpar();
  EXPECT_TRUE(teste::esperar(dados::definirAcessoPlugins(alvo.id, false, true)).ok);
  const QJsonObject corpo = QJsonDocument::fromJson(sb.rede->pedidos.first().corpo).object();
  // The call passed false for using and true for managing, and using still goes out as true.
  EXPECT_EQ(corpo.value(QLatin1String("p_usar")), QJsonValue(true));
  EXPECT_TRUE(teste::esperar(dados::pluginsGestorDe(alvo.id)));
  const auto lista = teste::esperar(dados::pluginsGestoresListar(false));
  // No value would mean the list was refused or failed, which is not the same as an empty list.
  ASSERT_TRUE(lista);
  // Searches for the one person, as rights given by other tests may be listed too.
  EXPECT_TRUE(std::any_of(lista->begin(), lista->end(), [&](const QJsonObject& o) {
    return o.value(QLatin1String("perfil_id")).toString() == alvo.id && o.value(QLatin1String("pode_gerenciar")).toBool();
  }));
  EXPECT_TRUE(teste::esperar(dados::pluginsOcultar(alvo.id, true)).ok);
  EXPECT_TRUE(teste::esperar(dados::pluginsRevogar(alvo.id)).ok);
  // Revoking takes effect on the next question, even for somebody hidden just before.
  EXPECT_FALSE(teste::esperar(dados::pluginsGestorDe(alvo.id)));

  // Nobody else changes anybody's rights.
  sb.entrar(p.membro);
  // The member tries to raise their own rights, once through each function, and gets that
  // function's own error text.
  EXPECT_EQ(teste::esperar(dados::pluginsConceder(p.membro.id)).erro, QStringLiteral("Não foi possível liberar o acesso a plugins."));
  EXPECT_EQ(teste::esperar(dados::definirAcessoPlugins(p.membro.id, true, true)).erro,
            QStringLiteral("Não foi possível atualizar as permissões de plugins."));
  EXPECT_FALSE(teste::esperar(dados::pluginsGestoresListar(true)));
}

// GET /plugins/<id>/api/sessao: a token for who has access, with the address activities run on.
TEST(SitePlugins, SessaoSoParaQuemTemAcesso) {
  // Requests go to the site directly, without the client's data functions, so the status codes
  // themselves can be checked.
  SbNoSite sb;
  auto& site = SbNoSite::site();
  const QString id = pluginNovo();
  const teste::Pessoa com = SbNoSite::pessoa(QStringLiteral("com"));
  const teste::Pessoa sem = SbNoSite::pessoa(QStringLiteral("sem"));
  // One person may use plug-ins but not manage them; the other has no row at all.
  darAcesso(com, true, false);
  const QString caminho = QStringLiteral("/plugins/%1/api/sessao").arg(id);

  // Identity comes before access: no token or a malformed one gives 401, while a valid session
  // without access gives 403.
  EXPECT_EQ(site.http("GET", caminho).status, 401);
  EXPECT_EQ(site.http("GET", caminho, {}, QStringLiteral("a.b.c")).status, 401);
  EXPECT_EQ(site.http("GET", caminho, {}, sem.conta.accessToken).status, 403);
  const teste::RespostaSite r = site.http("GET", caminho, {}, com.conta.accessToken);
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
  const QJsonObject o = r.json().object();
  const QString token = o.value(QLatin1String("token")).toString();
  EXPECT_FALSE(token.isEmpty());
  // Activities run on the site's other loopback name: another origin than its pages.
  const QUrl base(o.value(QLatin1String("url")).toString());
  // The address ends in the plug-in's own folder with a slash, so relative addresses in its pages
  // resolve below it.
  EXPECT_EQ(base.path(), QStringLiteral("/plugins/%1/").arg(id));
  // Only the host differs and the port stays the same, which is enough to make it another origin
  // for a browser.
  EXPECT_NE(base.host(), QUrl(site.origem()).host());
  EXPECT_EQ(base.port(), QUrl(site.origem()).port());

  // The plug-in token tells the plug-in who it is, and opens nothing else.
  const auto eu = site.http("GET", QStringLiteral("/plugins/%1/api/eu").arg(id), {}, token);
  ASSERT_EQ(eu.status, 200) << eu.corpo.toStdString();
  EXPECT_EQ(eu.json().object().value(QLatin1String("apelido")).toString(), com.apelido);
  // The token holds for the plug-in it was issued for and is refused by another plug-in and by the
  // data endpoint. The reverse holds too: the last line offers the normal session token to the
  // plug-in and gets 401.
  EXPECT_EQ(site.http("GET", QStringLiteral("/plugins/demo/api/eu"), {}, token).status, 401);
  EXPECT_EQ(site.http("GET", QStringLiteral("/rest/v1/canais?select=id"), {}, token).status, 401);
  EXPECT_EQ(site.http("GET", QStringLiteral("/plugins/%1/api/eu").arg(id), {}, com.conta.accessToken).status, 401);

  // Access withdrawn: no new token.
  darAcesso(com, false, false);
  // The session token is the one that got 200 earlier, so access is looked up at each request and
  // not read from the token.
  EXPECT_EQ(site.http("GET", caminho, {}, com.conta.accessToken).status, 403);
}

// The person has access, so a refusal here comes from the id and not from missing rights.
TEST(SitePlugins, IdsQueNaoSaoIdsNaoChegamAoCaminho) {
  SbNoSite sb;
  auto& site = SbNoSite::site();
  const teste::Pessoa com = SbNoSite::pessoa(QStringLiteral("ids"));
  darAcesso(com, true, false);
  // Made of allowed letters only, so nothing but its length can be the reason for refusing it.
  const QString longo(1000, QLatin1Char('a'));
  // Covers the parent folder written plainly and encoded, an encoded slash and an encoded zero
  // byte. The id is filled in by a single arg(), so its percent signs are not taken for
  // placeholders.
  for (const QString& id : {QStringLiteral(".."), QStringLiteral("%2e%2e"), QStringLiteral("a%2Fb"), QStringLiteral("a%00"), longo}) {
    const auto r = site.http("GET", QStringLiteral("/plugins/%1/api/sessao").arg(id), {}, com.conta.accessToken);
    // 400 from the id check, or 404 when the client itself folded the dots away.
    EXPECT_TRUE(r.status == 400 || r.status == 404) << id.left(20).toStdString() << " " << r.status;
    EXPECT_FALSE(r.corpo.contains("token"));
  }
  // "a/b" is another path, and no plug-in's.
  EXPECT_EQ(site.http("GET", QStringLiteral("/plugins/a/b/api/sessao"), {}, com.conta.accessToken).status, 404);
  // A dot is enough to refuse an id; letters of both cases, digits, underscore and hyphen pass.
  EXPECT_FALSE(plugins_site::ServicoPlugins::idValido(QStringLiteral("a.b")));
  EXPECT_TRUE(plugins_site::ServicoPlugins::idValido(QStringLiteral("Quadro_demo-2")));
  // The loopback address becomes the name localhost with its port kept, giving activities a second
  // origin on one machine. The public host in the last check comes back unchanged.
  EXPECT_EQ(plugins_site::ServicoPlugins::origemDeAtividades(QStringLiteral("http://127.0.0.1:81")), QStringLiteral("http://localhost:81"));
  EXPECT_EQ(plugins_site::ServicoPlugins::origemDeAtividades(QStringLiteral("https://ondrel.app")), QStringLiteral("https://ondrel.app"));
}

}  // namespace
