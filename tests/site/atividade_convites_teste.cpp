// Activity invitations through the site, each person with their own token: sent only in one's
// own name to an accepted friend, with a link on the plug-in's activity address; answered only
// by the invitee and only in its state; read only by the two people it joins.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include "tests/support/site_de_teste.h"

namespace {

using teste::RespostaSite;
using teste::SiteDeTeste;
using teste::UsuarioTeste;

// Sends, reads and answers activity invitations over the REST address with each person's own
// token, while sqlAdmin prepares the data and counts rows. The people, friendships and plug-ins
// are built once, on first use, and shared by both tests, so each test creates its own invitations
// and follows them by id. Small helpers wrap the POST, GET and PATCH requests and leave judging
// the answer to the caller. The first test covers what may be sent, the second who may see and
// change it.
struct Mundo {
  UsuarioTeste ana, bia, caio, davi;  // ana-bia friends; ana-caio pending; davi a stranger
  QString base;                       // the demo plug-in's activity address
};

// The counter runs across calls, so the names come out as ana1, bia2, caio3, davi4 and stay
// distinct even if the same apelido is asked for twice. The profile takes the id of the account,
// which ties the row to the token.
UsuarioTeste pessoa(SiteDeTeste& site, const char* apelido) {
  static int n = 0;
  UsuarioTeste u = site.criarUsuario();
  site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, $2)"),
                {u.id, QStringLiteral("%1%2").arg(QLatin1String(apelido)).arg(++n)});
  return u;
}

// The lambda runs on the first call only, so later calls insert nothing and return the same
// people. The object lives until the program ends, which lets callers keep references into it.
const Mundo& mundo() {
  static const Mundo m = [] {
    SiteDeTeste& site = SiteDeTeste::i();
    Mundo w{pessoa(site, "ana"), pessoa(site, "bia"), pessoa(site, "caio"), pessoa(site, "davi"), {}};
    // On a conflict the existing row is kept, so the setup also works where the plug-in is already
    // registered.
    site.sqlAdmin(QStringLiteral("insert into public.plugins (id, nome, pagina) values ('demo', 'Quadro Demo', 'plugin-demo.html') "
                                 "on conflict do nothing"));
    site.sqlAdmin(QStringLiteral("insert into ondrel_site.plugin_atividades (plugin_id, url) values ('demo', '/plugins/demo/') "
                                 "on conflict do nothing"));
    // A second plug-in whose activity address is absolute and on another host, for links that are
    // valid there and not under demo.
    site.sqlAdmin(QStringLiteral("insert into public.plugins (id, nome, pagina) values ('fora', 'Fora', 'https://jogo.example/') "
                                 "on conflict do nothing"));
    site.sqlAdmin(QStringLiteral("insert into ondrel_site.plugin_atividades (plugin_id, url) values ('fora', 'https://jogo.example/p/') "
                                 "on conflict do nothing"));
    // $1 appears in both rows: ana is the one who asked each time, accepted by bia and still
    // waiting for caio.
    site.sqlAdmin(QStringLiteral("insert into people.amizades (solicitante, destinatario, status) values ($1, $2, 'aceito'), ($1, $3, 'pendente')"),
                  {w.ana.id, w.bia.id, w.caio.id});
    // The site's other loopback name, as its session endpoint resolves "/plugins/demo/".
    QUrl u(site.origem());
    u.setHost(u.host() == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost"));
    w.base = u.toString(QUrl::RemovePath) + QStringLiteral("/plugins/demo/");
    return w;
  }();
  return m;
}

// The rows travel in one request, so a refusal applies to them together. The Prefer header asks
// for the created rows back, cut to the columns in select; that is how a test learns the new id.
RespostaSite convidar(const UsuarioTeste& quem, QJsonArray linhas) {
  return SiteDeTeste::i().http("POST", QStringLiteral("/rest/v1/atividade_convites?select=id,para,papel,de,estado"),
                               QJsonDocument(linhas).toJson(QJsonDocument::Compact), quem.accessToken,
                               {{"Prefer", "return=representation"}});
}

// The defaults make an ordinary row for demo, so a case passes only what it wants to vary. The
// sender is left out, since de is not the sender's to write.
QJsonObject linha(const QString& para, const QString& url, const QString& papel = QStringLiteral("Time Azul"),
                  const QString& plugin = QStringLiteral("demo")) {
  return {{QStringLiteral("para"), para}, {QStringLiteral("plugin_id"), plugin}, {QStringLiteral("papel"), papel},
          {QStringLiteral("url"), url}};
}

// The status is not looked at: a row the person may not see simply gives an empty array, so
// callers compare sizes.
QJsonArray ler(const UsuarioTeste& quem, const QString& id) {
  return SiteDeTeste::i().http("GET", QStringLiteral("/rest/v1/atividade_convites?select=id,estado,url&id=eq.") + id, {},
                               quem.accessToken).json().array();
}

// Sends exactly the given fields, permitted or not, and asks for the changed rows back. An empty
// array in a successful answer means that no row was changed.
RespostaSite mudar(const UsuarioTeste& quem, const QString& id, const QJsonObject& campos) {
  return SiteDeTeste::i().http("PATCH", QStringLiteral("/rest/v1/atividade_convites?id=eq.") + id,
                               QJsonDocument(campos).toJson(QJsonDocument::Compact), quem.accessToken,
                               {{"Prefer", "return=representation"}});
}

TEST(AtividadeConvites, EnviadoEmNomeProprioSoAAmigoENoEnderecoDoPlugin) {
  const Mundo& m = mundo();
  // "de", "estado" and the id are the site's, whatever the sender writes.
  QJsonObject forjada = linha(m.bia.id, m.base + QStringLiteral("ativ/sala1?papel=azul"));
  // These two fields are the only difference from the row sent next. That one is accepted, so the
  // later refusal of this one comes down to them.
  forjada.insert(QStringLiteral("de"), m.davi.id);
  forjada.insert(QStringLiteral("estado"), QStringLiteral("aceito"));
  const RespostaSite r = convidar(m.ana, {linha(m.bia.id, m.base + QStringLiteral("ativ/sala1?papel=azul"))});
  ASSERT_EQ(r.status, 201) << r.corpo.toStdString();
  const QJsonObject feita = r.json().array().first().toObject();
  // The row never said who sent it; the site took ana from her token.
  EXPECT_EQ(feita.value(QStringLiteral("de")).toString(), m.ana.id);
  EXPECT_EQ(feita.value(QStringLiteral("para")).toString(), m.bia.id);
  EXPECT_EQ(feita.value(QStringLiteral("papel")).toString(), QStringLiteral("Time Azul"));
  EXPECT_EQ(feita.value(QStringLiteral("estado")).toString(), QStringLiteral("pendente"));
  // 36 is the length of a UUID as text: 32 hex digits and four hyphens.
  EXPECT_EQ(feita.value(QStringLiteral("id")).toString().size(), 36);
  EXPECT_GE(convidar(m.ana, {forjada}).status, 400) << "a column the site writes is not the sender's";

  // Fills the link to one character over 600. With a base of 35 characters, "ativ/" makes 40, then
  // 600 - 40 + 1 = 561 letters bring it to 601. The length is computed because the base varies
  // with the site's port.
  const QString longa = m.base + QStringLiteral("ativ/") + QString(600 - (m.base.size() + 5) + 1, QLatin1Char('a'));
  ASSERT_EQ(longa.size(), 601);
  const struct {
    const char* nome;
    // A reference into the shared people, which outlive this table.
    const UsuarioTeste& quem;
    QJsonObject linha;
  } recusadas[] = {
      {"pedido ainda pendente", m.ana, linha(m.caio.id, m.base + QStringLiteral("ativ/s"))},
      {"desconhecido", m.ana, linha(m.davi.id, m.base + QStringLiteral("ativ/s"))},
      {"a si mesmo", m.ana, linha(m.ana.id, m.base + QStringLiteral("ativ/s"))},
      {"outra origem", m.ana, linha(m.bia.id, QStringLiteral("https://phish.example/plugins/demo/ativ/s"))},
      {"a página do próprio site", m.ana, linha(m.bia.id, SiteDeTeste::i().origem() + QStringLiteral("/plugins/demo/ativ/s"))},
      {"http fora de loopback", m.ana, linha(m.bia.id, QStringLiteral("http://jogo.example/p/ativ/s"), QStringLiteral("Time Azul"), QStringLiteral("fora"))},
      {"601 caracteres", m.ana, linha(m.bia.id, longa)},
      {"espaço no link", m.ana, linha(m.bia.id, m.base + QStringLiteral("ativ/a b"))},
      {"papel de 500 com marcação", m.ana,
       linha(m.bia.id, m.base + QStringLiteral("ativ/s"), QStringLiteral("<b>x</b>").repeated(63).left(500))},
  };
  // Any status from 400 up counts, as these refusals need not share one code. The http row uses
  // the plug-in fora, whose address has the same host and path under https, so the scheme is what
  // is wrong. In the last row the eight characters of markup repeated 63 times make 504, cut to
  // 500.
  for (const auto& c : recusadas) {
    const RespostaSite n = convidar(c.quem, {c.linha});
    EXPECT_GE(n.status, 400) << c.nome << ": " << n.corpo.toStdString();
  }
  // One refused row refuses the whole request: nothing half-sent.
  const int antes = SiteDeTeste::i().sqlAdmin(QStringLiteral("select count(*)::text as n from public.atividade_convites")).first()
                        .toObject().value(QStringLiteral("n")).toString().toInt();
  // The first row has the form accepted earlier and the second goes to a stranger. Had the site
  // dropped only the bad row, the count below would be one higher than antes.
  EXPECT_GE(convidar(m.ana, {linha(m.bia.id, m.base + QStringLiteral("ativ/s")), linha(m.davi.id, m.base + QStringLiteral("ativ/s"))}).status, 400);
  // The count is cast to text in the query because toString() on a JSON number gives an empty
  // string; both sides would then read 0 and always agree.
  EXPECT_EQ(SiteDeTeste::i().sqlAdmin(QStringLiteral("select count(*)::text as n from public.atividade_convites")).first()
                .toObject().value(QStringLiteral("n")).toString().toInt(), antes);
  // A plug-in whose activities live elsewhere takes links there.
  EXPECT_EQ(convidar(m.ana, {linha(m.bia.id, QStringLiteral("https://jogo.example/p/ativ/s"), QStringLiteral("Espectador"), QStringLiteral("fora"))}).status, 201);
}

TEST(AtividadeConvites, SoOConvidadoRespondeESoOEstado) {
  const Mundo& m = mundo();
  const RespostaSite r = convidar(m.ana, {linha(m.bia.id, m.base + QStringLiteral("ativ/sala2?papel=vermelho"), QStringLiteral("Time Vermelho"))});
  ASSERT_EQ(r.status, 201) << r.corpo.toStdString();
  // Everything below goes by this id, so invitations left by the other test do not interfere.
  const QString id = r.json().array().first().toObject().value(QStringLiteral("id")).toString();
  const QString outro = m.base + QStringLiteral("ativ/troca");

  // Read only by the two people it joins.
  EXPECT_EQ(ler(m.ana, id).size(), 1);
  EXPECT_EQ(ler(m.bia, id).size(), 1);
  // Outsiders get an empty list, and so does caio, whose friendship with ana is still pending.
  EXPECT_EQ(ler(m.davi, id).size(), 0);
  EXPECT_EQ(ler(m.caio, id).size(), 0);

  // The sender changes nothing after sending; nobody rewrites the link.
  EXPECT_GE(mudar(m.ana, id, {{QStringLiteral("estado"), QStringLiteral("aceito")}}).status, 400);
  EXPECT_GE(mudar(m.ana, id, {{QStringLiteral("url"), outro}}).status, 400);
  // bia may answer, yet that right does not reach the other columns: both the link and the
  // addressee are refused to her.
  EXPECT_GE(mudar(m.bia, id, {{QStringLiteral("url"), outro}}).status, 400);
  EXPECT_GE(mudar(m.bia, id, {{QStringLiteral("para"), m.davi.id}}).status, 400);
  // An answer cannot put the invitation back to pendente, even while it is still in that state,
  // and a word outside the known states is refused as well.
  EXPECT_GE(mudar(m.bia, id, {{QStringLiteral("estado"), QStringLiteral("pendente")}}).status, 400);
  EXPECT_GE(mudar(m.bia, id, {{QStringLiteral("estado"), QStringLiteral("talvez")}}).status, 400);
  const RespostaSite d = mudar(m.davi, id, {{QStringLiteral("estado"), QStringLiteral("recusado")}});
  // Two outcomes are accepted for a stranger: an error, or a success that changed no rows, which
  // is what a row hidden from him looks like.
  EXPECT_TRUE(d.status >= 400 || d.json().array().isEmpty()) << d.corpo.toStdString();
  // Reads the row back after all the refusals, since a status alone would not prove that nothing
  // was written. The size is asserted because first() needs an element.
  ASSERT_EQ(ler(m.bia, id).size(), 1);
  EXPECT_EQ(ler(m.bia, id).first().toObject().value(QStringLiteral("estado")).toString(), QStringLiteral("pendente"));
  EXPECT_EQ(ler(m.bia, id).first().toObject().value(QStringLiteral("url")).toString(), m.base + QStringLiteral("ativ/sala2?papel=vermelho"));

  // The invitee answers, and may answer again (the last answer stays).
  const RespostaSite ok = mudar(m.bia, id, {{QStringLiteral("estado"), QStringLiteral("aceito")}});
  ASSERT_EQ(ok.status, 200) << ok.corpo.toStdString();
  // Read with ana's token: the sender sees the answer that bia gave.
  EXPECT_EQ(ler(m.ana, id).first().toObject().value(QStringLiteral("estado")).toString(), QStringLiteral("aceito"));
  // Going from aceito to recusado is allowed, unlike going back to pendente.
  EXPECT_EQ(mudar(m.bia, id, {{QStringLiteral("estado"), QStringLiteral("recusado")}}).status, 200);
  EXPECT_EQ(ler(m.ana, id).first().toObject().value(QStringLiteral("estado")).toString(), QStringLiteral("recusado"));
}

}  // namespace
