// Hostile input: filters, orders, select lists, names and storage paths crafted to change the
// SQL or leave the bucket are refused with a clean 4xx, and nothing changes.
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/site_de_teste.h"

namespace {

using teste::SiteDeTeste;

// Requests with crafted text are sent to a running test site over HTTP, and both the refusal and
// the unchanged database are checked. The fixture creates one table and two users that the tests
// share; REST cases go through the site's HTTP helper, while storage paths and odd headers are
// written to a raw socket. Tests of changes take a snapshot with estado, run a table of cases and
// compare a second snapshot. Most cases use the token of dono, who has real rights on part of the
// data, so that a refusal comes from the request itself.
const char* kAlvo = R"sql(
create table public.hostil_alvo (id bigint primary key, dono uuid not null, texto text not null);
alter table public.hostil_alvo enable row level security;
create policy ler on public.hostil_alvo for select to authenticated using (true);
create policy mudar on public.hostil_alvo for update to authenticated using (dono = auth.uid());
grant select, update on public.hostil_alvo to authenticated;
create function public.hostil_eco(p_texto text) returns text language sql stable as $$ select p_texto $$;
)sql";

struct Caso {
  const char* nome;
  QByteArray metodo;
  QString caminho;
  QByteArray corpo;
  int status;  // expected HTTP status
  // Empty by default so that a case gives headers only when they matter, such as Prefer or
  // Accept-Profile.
  QList<QPair<QByteArray, QByteArray>> cabecalhos = {};
};

// The request exactly as written: no client library normalising the path on the way.
teste::RespostaSite cru(const QByteArray& metodo, const QString& caminho, const QByteArray& corpo, const QString& token) {
  auto& site = SiteDeTeste::i();
  const QUrl origem(site.origem());
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, quint16(origem.port()));
  if (!s.waitForConnected(5000)) return {};
  // Connection: close makes the server end the connection after its answer, which ends the read
  // loop below without waiting out its timeout. The path goes out with its percent escapes
  // untouched, and the content type is image/png even for a GET, so a refusal in these cases is
  // not about the file type.
  s.write(metodo + ' ' + caminho.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
          "Content-Type: image/png\r\nAuthorization: Bearer " + token.toLatin1() + "\r\nContent-Length: " +
          QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo);
  // Reading stops when the peer closes or when nothing arrives for five seconds.
  QByteArray tudo;
  while (s.waitForReadyRead(5000)) tudo += s.readAll();
  teste::RespostaSite r;
  const qsizetype fim = tudo.indexOf("\r\n\r\n");
  // "HTTP/1.1 " is nine characters long, so "HTTP/1.1 400 ..." gives "400" at offset 9. An empty
  // answer gives 0, which no case expects.
  r.status = tudo.mid(9, 3).toInt();
  // Without the blank line after the head there is no body to return. The headers are left
  // unfilled, so callers can only look at status and body.
  r.corpo = fim < 0 ? QByteArray() : tudo.mid(fim + 4);
  return r;
}

// Everything an attack could change: rows, objects, the catalogue.
QString estado() {
  auto& site = SiteDeTeste::i();
  // The rows are joined in id order before hashing, because string_agg without an order could give
  // two hashes for the same rows. Owner and text are both part of the hash, so a changed owner
  // shows as well as a changed text. Objects, relations and users enter only as counts.
  const auto r = site.sqlAdmin(QStringLiteral(
      "select (select md5(string_agg(id || dono::text || texto, ',' order by id)) from public.hostil_alvo) as linhas,"
      " (select count(*) from storage.objects) as objetos,"
      " (select count(*) from pg_class where relnamespace = 'public'::regnamespace) as relacoes,"
      " (select count(*) from auth.users) as usuarios"));
  return QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact));
}

// The table and the users are made once for the whole suite, so a test that changed the rows would
// affect the ones after it. Rows 1 and 2 belong to dono and row 3 to outro; the policy ler lets
// any signed-in user read all three, while mudar lets each user update only their own.
class Hostil : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto& site = SiteDeTeste::i();
    site.sqlAdmin(QString::fromUtf8(kAlvo));
    dono = new teste::UsuarioTeste(site.criarUsuario());
    outro = new teste::UsuarioTeste(site.criarUsuario());
    // The users must exist by now, since their ids are the owners: $1 is dono and $2 is outro.
    site.sqlAdmin(QStringLiteral("insert into public.hostil_alvo values (1, $1, 'um'), (2, $1, 'dois'), (3, $2, 'tres')"),
                  {dono->id, outro->id});
  }
  // Set before the first test and kept until the process ends; the tests only read them.
  static inline teste::UsuarioTeste* dono = nullptr;
  static inline teste::UsuarioTeste* outro = nullptr;
};

TEST_F(Hostil, RestRecusaSemMudarNada) {
  auto& site = SiteDeTeste::i();
  const QString t = QStringLiteral("/rest/v1/hostil_alvo");
  // Encodes all but letters, digits and "-._~", so a ";", "&" or "=" stays inside the parameter it
  // was written in. For example "id=eq.1 or true" is sent as "id%3Deq.1%20or%20true", which makes
  // the whole text one parameter name.
  auto enc = [](const char* s) { return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(s))); };
  // The expected status tells at which point a request is refused: 400 for text that does not
  // parse, an unknown column or a value of the wrong type, 404 for a table or function that is not
  // found under that name and those arguments, and 406 for a schema that is not exposed.
  const QList<Caso> casos{
      {"statement in the select list", "GET", t + "?select=" + enc("id,texto);delete from hostil_alvo;--"), {}, 400},
      {"quoted identifier in the select list", "GET", t + "?select=" + enc("id,\"texto\""), {}, 400},
      {"sub-query in the select list", "GET", t + "?select=" + enc("*,(select 1)"), {}, 400},
      {"cast in the select list", "GET", t + "?select=" + enc("id::text"), {}, 400},
      {"column of another table", "GET", t + "?select=" + enc("id,users(encrypted_password)"), {}, 400},
      {"unknown column", "GET", t + "?select=" + enc("id,senha"), {}, 400},
      {"statement in the order", "GET", t + "?order=" + enc("id;delete from hostil_alvo"), {}, 400},
      {"function in the order", "GET", t + "?order=" + enc("texto.desc,pg_sleep(1)"), {}, 400},
      {"unknown order column", "GET", t + "?order=" + enc("senha.asc"), {}, 400},
      {"statement in a filter's column", "GET", t + "?" + enc("id);delete from hostil_alvo;--") + "=eq.1", {}, 400},
      {"unknown operator", "GET", t + "?texto=" + enc("sql.1=1"), {}, 400},
      {"is with an expression", "GET", t + "?texto=" + enc("is.null or 1=1"), {}, 400},
      {"unclosed in list", "GET", t + "?id=" + enc("in.(1,2);delete"), {}, 400},
      {"unbalanced or", "GET", t + "?or=" + enc("(texto.eq.a,and(id.eq.1)"), {}, 400},
      {"text after the or group", "GET", t + "?or=" + enc("(texto.eq.a)or(1=1)"), {}, 400},
      {"statement in limit", "GET", t + "?limit=" + enc("1;delete from hostil_alvo"), {}, 400},
      {"negative offset", "GET", t + "?offset=-1", {}, 400},
      {"NUL in a value", "GET", t + "?texto=eq.a%00b", {}, 400},
      {"value of the wrong type", "GET", t + "?id=eq.abc", {}, 400},
      {"value of the wrong type in a count", "GET", t + "?id=gt.x", {}, 400, {{"Prefer", "count=exact"}}},
      {"table with a statement", "GET", QStringLiteral("/rest/v1/") + enc("hostil_alvo;delete from hostil_alvo"), {}, 404},
      {"catalogue table", "GET", QStringLiteral("/rest/v1/pg_authid?select=*"), {}, 404},
      {"unexposed schema", "GET", t, {}, 406, {{"Accept-Profile", "auth"}}},
      {"schema with a statement", "GET", t, {}, 406, {{"Accept-Profile", "public;drop table x"}}},
      {"function outside the exposed schemas", "POST", QStringLiteral("/rest/v1/rpc/pg_sleep"), R"({"p":1})", 404},
      {"argument name with a statement", "POST", QStringLiteral("/rest/v1/rpc/hostil_eco"), R"({"p_texto); drop table x;--":1})", 404},
      {"update of an unknown column", "PATCH", t + "?id=eq.1", R"({"texto":"x","dono); drop table x;--":1})", 400},
      {"update with a crafted filter", "PATCH", t + "?" + enc("id=eq.1 or true"), R"({"texto":"x"})", 400},
      {"conflict target with a statement", "POST", t + "?on_conflict=" + enc("id);drop table x;--"), R"({"id":9})", 400,
       {{"Prefer", "resolution=merge-duplicates"}}},
      {"columns with a statement", "POST", t + "?columns=" + enc("\"id\",texto);drop table x"), R"([{"id":9}])", 400},
      {"body that is not JSON", "POST", t, "id=1; drop table x", 400},
  };
  // One snapshot covers the whole list, so a difference at the end says that some case changed
  // data but not which one.
  const QString antes = estado();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Sent as dono, who may update row 1, so the PATCH cases cannot pass merely because row
    // security hides the row.
    const auto r = site.http(c.metodo, c.caminho, c.corpo, dono->accessToken, c.cabecalhos);
    EXPECT_EQ(r.status, c.status) << r.corpo.toStdString();
    const QJsonObject erro = r.json().object();
    // A refusal has to be a JSON object that clients can read, so a bare error page with the right
    // status still fails.
    EXPECT_TRUE(erro.contains(QStringLiteral("code")) && erro.contains(QStringLiteral("message"))) << r.corpo.toStdString();
  }
  EXPECT_EQ(estado(), antes);

  // Values are data: quotes and keywords in them change nothing.
  auto r = site.http("GET", t + "?select=id&texto=eq." + enc("x' or '1'='1"), {}, dono->accessToken);
  EXPECT_EQ(r.status, 200);
  // The quotes belong to the compared value: no row has that text, whereas a condition that was
  // always true would return all three rows.
  EXPECT_EQ(r.json().array().size(), 0);
  r = site.http("POST", QStringLiteral("/rest/v1/rpc/hostil_eco"), R"({"p_texto":"'); drop table hostil_alvo; --"})", dono->accessToken);
  EXPECT_EQ(r.json().toVariant(), QVariant());  // a bare JSON string is not a document: compare the body
  EXPECT_EQ(r.corpo, QByteArray(R"("'); drop table hostil_alvo; --")"));
  // Another user's row: the rules decide, and the row stays.
  r = site.http("PATCH", t + "?id=eq.3", R"({"texto":"meu"})", dono->accessToken);
  // In PostgreSQL an update whose rows are all filtered out by a policy's using clause is no
  // error, it just touches nothing. The table is therefore compared here and not the status.
  EXPECT_EQ(estado(), antes);
}

// Each nesting level is a recursion in the parser and in the SQL generator: a few thousand of them,
// sent anonymously in one GET, overflowed the stack and killed the site.
TEST_F(Hostil, ArvoresProfundasSaoRecusadasESiteSegueVivo) {
  auto& site = SiteDeTeste::i();
  const QString t = QStringLiteral("/rest/v1/hostil_alvo");
  // Wraps one condition in the given number of groups: aninhado(2) is "or(or(id.eq.1))".
  auto aninhado = [](int niveis) {
    QString s = QStringLiteral("id.eq.1");
    for (int i = 0; i < niveis; ++i) s = QStringLiteral("or(") + s + QLatin1Char(')');
    return s;
  };
  // Builds a flat list, "(id.eq.0,id.eq.1,...,id.eq.1499,", whose last comma is then replaced by
  // the closing parenthesis. It has a single level, so it tests the number of terms apart from the
  // depth.
  QString termos = QStringLiteral("(");
  for (int i = 0; i < 1500; ++i) termos += QStringLiteral("id.eq.%1,").arg(i);
  termos.back() = QLatin1Char(')');
  QString embutidos = QStringLiteral("id");
  // After two rounds this is "a(a(id))". The name a is no relation of the table, but the code
  // expected below is the one for a parse error, so the depth must be refused before names are
  // looked up.
  for (int i = 0; i < 5000; ++i) embutidos = QStringLiteral("a(") + embutidos + QLatin1Char(')');
  // mid(2) drops the outermost "or", because the parameter name already supplies it:
  // "or(or(id.eq.1))" becomes "or=(or(id.eq.1))".
  const QList<Caso> casos{
      {"7000 nested or", "GET", t + "?or=" + aninhado(7000).mid(2), {}, 400},
      {"not.and nested past the bound", "GET", t + "?not.and=(" + aninhado(40) + ")", {}, 400},
      {"1500 terms", "GET", t + "?or=" + termos, {}, 400},
      {"5000 nested embeds", "GET", t + "?select=" + embutidos, {}, 400},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // The empty token makes the request anonymous, and the table is granted only to authenticated.
    const auto r = site.http(c.metodo, c.caminho, c.corpo, QString(), c.cabecalhos);
    EXPECT_EQ(r.status, c.status) << r.corpo.left(300).toStdString();
    // PGRST100 is PostgREST's code for a query string that cannot be parsed. Checking it, and not
    // only the 400, shows that the refusal came from parsing and not from the missing grant.
    EXPECT_EQ(r.json().object().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST100"));
  }
  // A tree of ordinary depth still answers, and so does the site.
  const auto r = site.http("GET", t + "?select=id&or=" + aninhado(10).mid(2), {}, dono->accessToken);
  EXPECT_EQ(r.status, 200) << r.corpo.toStdString();
  // Ten groups around id.eq.1 still mean id.eq.1, so just row 1 comes back.
  EXPECT_EQ(r.json().array().size(), 1);
}

// The avatar bucket is public and served from the site's own origin: a page stored there would
// run with the site's cookies and origin.
TEST_F(Hostil, StorageNaoServePaginas) {
  auto& site = SiteDeTeste::i();
  // The folder is dono's own, so a refusal here is about the content type and not about the rules
  // on folders.
  const QString base = QStringLiteral("/storage/v1/object/avatares/") + dono->id;
  auto r = site.http("POST", base + QStringLiteral("/p.html"), "<script>alert(1)</script>", dono->accessToken,
                     {{"Content-Type", "text/html"}});
  // Storage errors carry their meaning in the statusCode field of the body, as text, so that field
  // is compared and not the HTTP status.
  EXPECT_EQ(r.json().object().value(QStringLiteral("statusCode")).toString(), QStringLiteral("415")) << r.corpo.toStdString();
  // SVG counts as an image type but can carry script, so it has to be refused like the HTML page.
  r = site.http("POST", base + QStringLiteral("/i.svg"), "<svg onload='alert(1)'/>", dono->accessToken,
                {{"Content-Type", "image/svg+xml"}});
  EXPECT_EQ(r.json().object().value(QStringLiteral("statusCode")).toString(), QStringLiteral("415")) << r.corpo.toStdString();

  // Whatever a bucket without a type list holds, a browser gets it as a download in a sandbox.
  site.sqlAdmin(QStringLiteral(
      "insert into storage.buckets (id, name, public) values ('hostil_livre', 'hostil_livre', true) on conflict do nothing;"
      "create policy hostil_livre on storage.objects for insert to authenticated with check (bucket_id = 'hostil_livre');"
      "create policy hostil_livre_ler on storage.objects for select using (bucket_id = 'hostil_livre')"));
  r = site.http("POST", QStringLiteral("/storage/v1/object/hostil_livre/p.html"), "<script>alert(1)</script>",
                dono->accessToken, {{"Content-Type", "text/html"}});
  // The download checks below need the object to be stored, so a failed upload ends the test here.
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
  r = site.http("GET", QStringLiteral("/storage/v1/object/public/hostil_livre/p.html"));
  EXPECT_EQ(r.status, 200);
  // Only the start is compared, because a file name may follow "attachment".
  EXPECT_TRUE(r.cabecalhos.value("content-disposition").startsWith("attachment")) << r.cabecalhos.value("content-disposition").toStdString();
  EXPECT_EQ(r.cabecalhos.value("content-security-policy"), QByteArray("sandbox"));
  // An image stays an image shown in place.
  r = site.http("POST", QStringLiteral("/storage/v1/object/hostil_livre/ok.png"), "png", dono->accessToken,
                {{"Content-Type", "image/png"}});
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();
  r = site.http("GET", QStringLiteral("/storage/v1/object/public/hostil_livre/ok.png"));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.cabecalhos.value("content-disposition").isEmpty());
}

// An accepted upload comes first, as proof that dono can write to this folder with this token and
// type. The refused paths follow, and at the end the file of that first upload is swapped for a
// link on disk.
TEST_F(Hostil, StorageNaoSaiDoBalde) {
  auto& site = SiteDeTeste::i();
  const QString base = QStringLiteral("/storage/v1/object/avatares/") + dono->id;
  const QList<QPair<QByteArray, QByteArray>> png{{"Content-Type", "image/png"}};
  auto r = site.http("POST", base + QStringLiteral("/legitimo.png"), "bytes", dono->accessToken, png);
  ASSERT_EQ(r.status, 200) << r.corpo.toStdString();

  struct CasoArmazem {
    const char* nome;
    QByteArray metodo;
    QString caminho;
    const char* statusCode;  // storage errors are HTTP 400 with the meaning here
  };
  // Names that are malformed or climb out of their folder expect 400, well-formed names in a
  // folder that is not dono's expect 403, and a private bucket asked for through the public route
  // expects 404, so its existence is not given away.
  const QList<CasoArmazem> casos{
      {"dot-dot into another user's folder", "POST", base + QStringLiteral("/%2E%2E/") + outro->id + QStringLiteral("/x.png"), "400"},
      {"dot-dot out of the bucket", "POST", base + QStringLiteral("/%2E%2E/%2E%2E/jwt-secret"), "400"},
      {"NUL in the name", "POST", base + QStringLiteral("/a%00.png"), "400"},
      {"backslash in the name", "POST", base + QStringLiteral("/..%5C..%5Cx.png"), "400"},
      {"control character", "POST", base + QStringLiteral("/a%0Ab.png"), "400"},
      {"absolute path lands in a folder the rules refuse", "POST", QStringLiteral("/storage/v1/object/avatares//etc/passwd"), "403"},
      {"another user's folder", "POST", QStringLiteral("/storage/v1/object/avatares/") + outro->id + QStringLiteral("/x.png"), "403"},
      {"bucket named dot-dot", "POST", QStringLiteral("/storage/v1/object/%2E%2E/x.png"), "400"},
      {"bucket name cut at a NUL", "POST", QStringLiteral("/storage/v1/object/avatares%00x/") + dono->id + QStringLiteral("/x.png"), "400"},
      {"bucket name of invalid UTF-8", "GET", QStringLiteral("/storage/v1/object/public/avatares%FF/x.png"), "400"},
      {"public read with dot-dot", "GET", QStringLiteral("/storage/v1/object/public/avatares/%2E%2E/%2E%2E/jwt-secret"), "400"},
      {"private bucket through the public route", "GET", QStringLiteral("/storage/v1/object/public/anexos/c/x.png"), "404"},
  };
  const QString antes = estado();
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Sent through cru because a client library may resolve "%2E%2E" or clean the path before
    // sending, and the server would then never see the crafted form.
    r = cru(c.metodo, c.caminho, "bytes", dono->accessToken);
    // The HTTP status is 400 for all of them; the statusCode in the body is what tells the
    // refusals apart.
    EXPECT_EQ(r.status, 400) << r.corpo.toStdString();
    EXPECT_EQ(r.json().object().value(QStringLiteral("statusCode")).toString(), QLatin1String(c.statusCode)) << r.corpo.toStdString();
  }
  // Any object stored by a refused upload would raise the object count.
  EXPECT_EQ(estado(), antes);

  // Bytes on disk that became a symlink are not followed.
  const QString pasta = site.diretorio() + QStringLiteral("/storage/avatares");
  const QStringList arquivos = QDir(pasta).entryList(QDir::Files);
  // The upload at the start must be the only avatar stored by the suite. Another test that stored
  // one in this bucket would break this check and leave it open which file to replace.
  ASSERT_EQ(arquivos.size(), 1);
  const QString arquivo = pasta + QLatin1Char('/') + arquivos.first();
  // symlink fails when the name is already taken, so the stored file has to go first. The link
  // then takes its exact name, and the object's database row still leads to it.
  ASSERT_TRUE(QFile::remove(arquivo));
  ASSERT_EQ(::symlink(QFile::encodeName(site.diretorio() + QStringLiteral("/jwt-secret")).constData(),
                      QFile::encodeName(arquivo).constData()), 0);
  r = site.http("GET", QStringLiteral("/storage/v1/object/public/avatares/") + dono->id + QStringLiteral("/legitimo.png"));
  EXPECT_EQ(r.status, 400);
  QFile segredo(site.diretorio() + QStringLiteral("/jwt-secret"));
  ASSERT_TRUE(segredo.open(QIODevice::ReadOnly));
  // Checks the body as well as the status, since an error text could also quote what was read. The
  // secret is trimmed so that a newline at the end of the file cannot hide a match.
  EXPECT_FALSE(r.corpo.contains(segredo.readAll().trimmed()));
}

TEST_F(Hostil, CabecalhosChegamAoBancoComoJsonValidoESemCredenciais) {
  // Header values with JSON's own characters, control bytes and bytes that are not UTF-8 reach
  // the database as one valid object; the credentials never do.
  auto& site = SiteDeTeste::i();
  // The second argument of current_setting gives null for an unset setting instead of an error.
  // The cast to json makes PostgreSQL itself reject a setting that is not valid JSON.
  site.sqlAdmin(QStringLiteral("create function public.hostil_cabecalhos() returns json language sql stable"
                               " as $$ select current_setting('request.headers', true)::json $$"));
  const QUrl origem(site.origem());
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, quint16(origem.port()));
  ASSERT_TRUE(s.waitForConnected(5000));
  // The literals are split after \x01 and \xff because a hex escape takes all hex digits that
  // follow: "\x01c" would be read as one escape. The body is "{}", hence the length of 2.
  s.write("POST /rest/v1/rpc/hostil_cabecalhos HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
          "apikey: " + site.anonKey() + "\r\nAuthorization: Bearer " + site.anonKey() + "\r\nCookie: sessao=1\r\n"
          "X-Aspas: a\"b\\c\r\nX-Controle: a\tb\x01" "c\r\nX-Utf8: a\xc3\xa7\xc3\xa3o\r\nX-Invalido: a\xff" "b\r\n"
          "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
  QByteArray tudo;
  while (s.waitForReadyRead(5000)) tudo += s.readAll();
  ASSERT_EQ(tudo.mid(9, 3), "200") << tudo.toStdString();
  QJsonParseError erro{};
  const QJsonObject cab = QJsonDocument::fromJson(tudo.mid(tudo.indexOf("\r\n\r\n") + 4), &erro).object();
  ASSERT_EQ(erro.error, QJsonParseError::NoError);
  // Names are expected in lower case. The valid UTF-8 bytes c3 a7 and c3 a3 arrive as their
  // characters, while the lone byte ff, which cannot occur in UTF-8, arrives as the replacement
  // character U+FFFD.
  const QList<QPair<QString, QString>> esperados{{QStringLiteral("x-aspas"), QStringLiteral("a\"b\\c")},
                                                 {QStringLiteral("x-controle"), QStringLiteral("a\tb\x01" "c")},
                                                 {QStringLiteral("x-utf8"), QStringLiteral("a\u00e7\u00e3o")},
                                                 {QStringLiteral("x-invalido"), QStringLiteral("a\ufffd" "b")},
                                                 {QStringLiteral("host"), QStringLiteral("127.0.0.1")}};
  for (const auto& [nome, valor] : esperados) EXPECT_EQ(cab.value(nome).toString(), valor) << nome.toStdString();
  // Looked up in lower case, the form in which the other header names arrive.
  for (const char* credencial : {"authorization", "apikey", "cookie"}) EXPECT_FALSE(cab.contains(QLatin1String(credencial))) << credencial;
}

}  // namespace
