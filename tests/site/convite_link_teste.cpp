// Invitation links on the site: the join page "/entrar.html?c=" for each state of a link, what
// anyone holding a code may learn of it, and the join procedure's refusals, after which nothing
// has changed.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <gtest/gtest.h>

#include "tests/support/site_de_teste.h"

namespace {

using teste::SiteDeTeste;

// A community whose name holds markup, and one link in each state; one more community, deleted
// with its link.
struct Mundo {
  // The community and the owner are kept as ids in text form, the token as the owner's session for
  // joining later.
  QString comunidade, dono, tokenDono;
  // These are the codes of the links, as they appear after "?c=", not row ids.
  QString viva, revogado, expirado, esgotado, excluida;
};

// The suite shares one world, built once and never reset between tests. The tests therefore must
// leave the shared links' counters alone: two of them expect the live link to stand at exactly 1
// use. A test that needs to spend uses inserts a link of its own.
class ConviteLink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto& site = SiteDeTeste::i();
    const teste::UsuarioTeste dono = site.criarUsuario();
    site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'dono_link')"), {dono.id});
    m.dono = dono.id;
    m.tokenDono = dono.accessToken;
    // The name carries an angle bracket, an ampersand and quotes, so the page test can see each of
    // them escaped. The id is cast to text because valor() reads strings only.
    m.comunidade = valor(QStringLiteral("insert into public.comunidades (slug, nome, icone, dono) values "
                                        "('clube-link', '<b>Clube & \"Amigos\"</b>', '🎲', $1) returning id::text"), {dono.id});
    // The extra columns and values are spliced into the statement as text, so both must start with
    // a comma and match in number; the three common values stay bound. For the live link it ends
    // as "(comunidade_id, codigo, criado_por, usos_max, usos) values ($1, $2, $3, 2, 1)".
    const auto link = [&](const QString& codigo, const QString& colunas, const QString& valores, const QString& comunidade) {
      site.sqlAdmin(QStringLiteral("insert into public.convites_link (comunidade_id, codigo, criado_por%1) values ($1, $2, $3%2)")
                        .arg(colunas, valores), {comunidade, codigo, m.dono});
      return codigo;
    };
    // One of two uses is taken: the link still works, and an unwanted use would show as 2.
    m.viva = link(QStringLiteral("Viva2345abcd"), QStringLiteral(", usos_max, usos"), QStringLiteral(", 2, 1"), m.comunidade);
    m.revogado = link(QStringLiteral("Revog2345abc"), QStringLiteral(", revogado"), QStringLiteral(", true"), m.comunidade);
    // The time is taken from the database's clock, so a difference from the test's own clock
    // cannot matter.
    m.expirado = link(QStringLiteral("Expir2345abc"), QStringLiteral(", expira_em"), QStringLiteral(", now() - interval '1 hour'"), m.comunidade);
    m.esgotado = link(QStringLiteral("Esgot2345abc"), QStringLiteral(", usos_max, usos"), QStringLiteral(", 3, 3"), m.comunidade);
    // A separate community, so that deleting it leaves the other links in place.
    const QString outra = valor(QStringLiteral("insert into public.comunidades (slug, nome, dono) values ('outra-link', 'Outra', $1) "
                                               "returning id::text"), {dono.id});
    m.excluida = link(QStringLiteral("Exclu2345abc"), {}, {}, outra);
    // The code stays in m.excluida after the deletion. The join test expects it to be refused as
    // "excluida" and not as "inexistente", so the site must still be able to tell the two apart.
    site.sqlAdmin(QStringLiteral("delete from public.comunidades where id = $1"), {outra});
  }

  // Returns the first column of the first row, or a null string when there is no row. Queries
  // should select a single column, because QJsonObject orders its keys by name and not by their
  // place in the select, and should yield text, because toString() gives an empty string for a
  // JSON number or boolean.
  static QString valor(const QString& sql, const QStringList& p = {}) {
    const QJsonArray r = SiteDeTeste::i().sqlAdmin(sql, p);
    return r.isEmpty() ? QString() : r.first().toObject().begin().value().toString();
  }
  // A code with no row counts as 0, since an empty string converts to 0. Comparing before and
  // after thus also works for a code that does not exist.
  static int usos(const QString& codigo) {
    return valor(QStringLiteral("select usos::text from public.convites_link where codigo = $1"), {codigo}).toInt();
  }
  // Looks only at the shared community; membership anywhere else does not count here.
  static bool membro(const QString& perfil) {
    return !valor(QStringLiteral("select cargo from public.membros where comunidade_id = $1 and perfil_id = $2"),
                  {m.comunidade, perfil}).isEmpty();
  }
  static teste::UsuarioTeste pessoa(const QString& apelido) {
    const teste::UsuarioTeste u = SiteDeTeste::i().criarUsuario();
    SiteDeTeste::i().sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, $2)"), {u.id, apelido});
    return u;
  }
  // Calls the procedure through the REST interface with the person's own token, not as
  // administrator as the helpers above do. An empty token stands for a visitor without a session.
  static teste::RespostaSite entrar(const QString& codigo, const QString& token) {
    return SiteDeTeste::i().http("POST", QStringLiteral("/rest/v1/rpc/entrar_por_convite_link"),
                                 QJsonDocument(QJsonObject{{QStringLiteral("p_codigo"), codigo}}).toJson(QJsonDocument::Compact), token);
  }
  // The argument includes its "?" and must already be percent-encoded; an empty one asks for the
  // bare page.
  static teste::RespostaSite pagina(const QString& consulta) {
    return SiteDeTeste::i().http("GET", QStringLiteral("/entrar.html") + consulta);
  }

  static Mundo m;
};
Mundo ConviteLink::m;

TEST_F(ConviteLink, PaginaDeUmLinkVivo) {
  const teste::RespostaSite r = pagina(QStringLiteral("?c=") + m.viva);
  ASSERT_EQ(r.status, 200);
  const QString html = QString::fromUtf8(r.corpo);
  // The name is the community's own text, never markup of the page.
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;Clube &amp; &quot;Amigos&quot;&lt;/b&gt;"))) << html.toStdString();
  // This holds for the whole page, so the page's own markup may not use a plain <b> tag either.
  EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
  EXPECT_TRUE(html.contains(QStringLiteral("🎲")));
  EXPECT_TRUE(html.contains(QStringLiteral("href=\"ondrel://convite/") + m.viva + QStringLiteral("\">Abrir no Ondrel</a>")));
  EXPECT_FALSE(html.contains(QStringLiteral("<script")));
  EXPECT_TRUE(r.cabecalhos.value("content-security-policy").contains("default-src 'none'"));
  EXPECT_EQ(r.cabecalhos.value("referrer-policy"), "no-referrer");
  EXPECT_EQ(usos(m.viva), 1) << "showing the page uses nothing up";
}

// Links that are revoked, expired, spent, deleted or never issued all get the same notice, so the
// page does not tell which it was. Input that cannot be a code gets the other notice. Both come
// with status 200.
TEST_F(ConviteLink, PaginaDeLinksQueNaoLevamANada) {
  const QString morto = QStringLiteral("Esse convite não vale mais");
  const QString incompleto = QStringLiteral("Esse link de convite está incompleto. Confira se ele veio inteiro.");
  const struct {
    QString consulta;
    QString aviso;
  } casos[] = {
      {QStringLiteral("?c=") + m.revogado, morto},
      {QStringLiteral("?c=") + m.expirado, morto},
      {QStringLiteral("?c=") + m.esgotado, morto},
      {QStringLiteral("?c=") + m.excluida, morto},
      {QStringLiteral("?c=Nunca2345abc"), morto},
      {QString(), incompleto},
      {QStringLiteral("?c="), incompleto},
      {QStringLiteral("?c=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("x\"><script>alert(1)</script>"))), incompleto},
      {QStringLiteral("?c=") + QString::fromLatin1(QUrl::toPercentEncoding(m.viva + QStringLiteral("' or '1'='1"))), incompleto},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.consulta.toStdString());
    const teste::RespostaSite r = pagina(c.consulta);
    ASSERT_EQ(r.status, 200);
    const QString html = QString::fromUtf8(r.corpo);
    EXPECT_TRUE(html.contains(c.aviso)) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("Abrir no Ondrel")));
    // The last case starts with the live code. If the page cut the input down to its valid
    // beginning, the community's name would appear here.
    EXPECT_FALSE(html.contains(QStringLiteral("Clube")));
    // One case sends a script tag in the query; it must not come back as markup.
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
  }
}

// What the page asks, anyone may ask: the name and emoji of a live link's community, nothing
// of a dead or unknown one.
TEST_F(ConviteLink, OQueUmCodigoRevela) {
  const auto publico = [](const QString& codigo) {
    return SiteDeTeste::i().http("POST", QStringLiteral("/rest/v1/rpc/convite_publico"),
                                 QJsonDocument(QJsonObject{{QStringLiteral("p_codigo"), codigo}}).toJson(QJsonDocument::Compact));
  };
  const teste::RespostaSite viva = publico(m.viva);
  ASSERT_EQ(viva.status, 200) << viva.corpo.toStdString();
  const QJsonObject o = viva.json().object();
  // keys() is sorted, hence this order. Comparing the whole list makes an added field, such as an
  // id, fail the test.
  EXPECT_EQ(o.keys(), (QStringList{QStringLiteral("icone"), QStringLiteral("nome")}));
  // Here the name arrives raw: escaping belongs to the page, not to the data.
  EXPECT_EQ(o.value(QStringLiteral("nome")).toString(), QStringLiteral("<b>Clube & \"Amigos\"</b>"));
  for (const QString& c : {m.revogado, m.expirado, m.esgotado, m.excluida, QStringLiteral("Nunca2345abc")}) {
    SCOPED_TRACE(c.toStdString());
    const teste::RespostaSite r = publico(c);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.corpo.trimmed(), "null");
  }
}

TEST_F(ConviteLink, EntrarRecusadoPorMotivoSemMudarNada) {
  // One person tries every dead link, so a single check after the loop covers all the refusals.
  const teste::UsuarioTeste fora = pessoa(QStringLiteral("fora_link"));
  const struct {
    QString codigo;
    const char* detalhe;
    QString mensagem;
  } casos[] = {
      {m.revogado, "revogado", QStringLiteral("Esse convite foi revogado.")},
      {m.expirado, "expirado", QStringLiteral("Esse convite expirou.")},
      {m.esgotado, "esgotado", QStringLiteral("Esse convite já atingiu o limite de usos.")},
      {m.excluida, "excluida", QStringLiteral("A comunidade desse convite foi excluída.")},
      {QStringLiteral("Nunca2345abc"), "inexistente", QStringLiteral("Esse convite não existe. Confira se o link veio inteiro.")},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.detalhe);
    const int antes = usos(c.codigo);
    const teste::RespostaSite r = entrar(c.codigo, fora.accessToken);
    // The procedure's error code and the HTTP status carry the same number: PT410 arrives as 410.
    EXPECT_EQ(r.status, 410) << r.corpo.toStdString();
    const QJsonObject erro = r.json().object();
    EXPECT_EQ(erro.value(QStringLiteral("code")).toString(), QStringLiteral("PT410"));
    EXPECT_EQ(erro.value(QStringLiteral("message")).toString(), c.mensagem);
    EXPECT_EQ(erro.value(QStringLiteral("details")).toString(), QString::fromLatin1(c.detalhe));
    EXPECT_EQ(usos(c.codigo), antes);
  }
  EXPECT_FALSE(membro(fora.id));
  // Counts memberships in every community, which membro() does not do.
  EXPECT_TRUE(valor(QStringLiteral("select count(*)::text from public.membros where perfil_id = $1"), {fora.id}) == QStringLiteral("0"));
  // Without a session nobody joins, not even through a live link.
  EXPECT_NE(entrar(m.viva, {}).status, 200);
  EXPECT_EQ(usos(m.viva), 1);
}

TEST_F(ConviteLink, EntrarUsaOLinkUmaVezPorPessoa) {
  const teste::UsuarioTeste novo = pessoa(QStringLiteral("novo_link"));
  const teste::UsuarioTeste depois = pessoa(QStringLiteral("depois_link"));
  // A link of its own with two uses, because the shared live one must stay at 1.
  const QString codigo = QStringLiteral("Dois2345abcd");
  SiteDeTeste::i().sqlAdmin(QStringLiteral("insert into public.convites_link (comunidade_id, codigo, criado_por, usos_max) "
                                           "values ($1, $2, $3, 2)"), {m.comunidade, codigo, m.dono});
  const teste::RespostaSite r = entrar(codigo, novo.accessToken);
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
  // The answer is a JSON string, so its quotes are removed before comparing it with the bare id.
  EXPECT_EQ(QString::fromUtf8(r.corpo).remove(QLatin1Char('"')).trimmed(), m.comunidade);
  EXPECT_EQ(valor(QStringLiteral("select cargo from public.membros where comunidade_id = $1 and perfil_id = $2"),
                  {m.comunidade, novo.id}), QStringLiteral("membro"));
  EXPECT_EQ(usos(codigo), 1);
  // Someone already in is answered with the community and uses up nothing, whatever the link's
  // state; the owner stays the owner.
  for (const QString& c : {codigo, m.revogado, m.esgotado}) {
    SCOPED_TRACE(c.toStdString());
    const int antes = usos(c);
    // Two members on three links make six joins, and none may count. For the new link the counter
    // stays at 1, which leaves one use for the next person.
    for (const QString& token : {novo.accessToken, m.tokenDono}) {
      const teste::RespostaSite outra = entrar(c, token);
      EXPECT_EQ(outra.status, 200) << outra.corpo.toStdString();
      EXPECT_EQ(QString::fromUtf8(outra.corpo).remove(QLatin1Char('"')).trimmed(), m.comunidade);
    }
    EXPECT_EQ(usos(c), antes);
  }
  // A join that overwrote the existing row would have turned the owner into a plain member.
  EXPECT_EQ(valor(QStringLiteral("select cargo from public.membros where comunidade_id = $1 and perfil_id = $2"),
                  {m.comunidade, m.dono}), QStringLiteral("dono"));
  // The second and last use, then the link is spent for everyone else.
  const teste::UsuarioTeste terceiro = pessoa(QStringLiteral("terceiro_link"));
  EXPECT_EQ(entrar(codigo, depois.accessToken).status, 200);
  EXPECT_EQ(usos(codigo), 2);
  const teste::RespostaSite esgotado = entrar(codigo, terceiro.accessToken);
  EXPECT_EQ(esgotado.status, 410);
  EXPECT_EQ(esgotado.json().object().value(QStringLiteral("details")).toString(), QStringLiteral("esgotado"));
  EXPECT_FALSE(membro(terceiro.id));
}

}  // namespace
