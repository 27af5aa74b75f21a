/*
 * Checks a query client from both ends without a server: which request a chain of calls builds,
 * and which result a reply turns into. Request tests end the chain with pedido({}) and compare
 * method, path, encoded query, headers and body as text. Reply tests first script the transport
 * through responder or definirRoteiro, then run executar and wait for it with teste::esperar.
 * Fixture and client share one transport object, so a script set after the client was built still
 * applies and sent requests can be read back.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "supabase/cliente.h"
#include "tests/support/qcoro_teste.h"

using supabase::Cliente;
using supabase::OpcoesCliente;
using supabase::RespostaHttp;
using supabase::TransporteGravador;

namespace {

// gtest builds a new fixture for each test, so neither a scripted reply nor the recorded requests
// carry over to the next test.
struct Fixture : ::testing::Test {
  std::shared_ptr<TransporteGravador> rede = std::make_shared<TransporteGravador>();
  std::unique_ptr<Cliente> cliente;
  void SetUp() override {
    OpcoesCliente o;
    o.transporte = rede;
    // The base address ends in a slash, yet the path expected below is /rest/v1/mensagens: joining
    // the two must not double the slash.
    cliente = std::make_unique<Cliente>(QStringLiteral("http://127.0.0.1:5/"), QStringLiteral("ANON"), o);
  }
  // Replaces the scripted reply. The lambda copies status and body because it runs later, when a
  // temporary passed as corpo is already gone.
  void responder(int status, const QByteArray& corpo) {
    rede->definirRoteiro([status, corpo](const supabase::PedidoHttp&) { return TransporteGravador::json(status, corpo); });
  }
};

using Consulta = Fixture;

// Each value takes two routes, an in list and an or group, and must come out the same. It is
// wrapped in double quotes with a backslash before each inner quote or backslash, then
// percent-encoded: x"y becomes "x\"y" and then %22x%5C%22y%22.
TEST_F(Consulta, ValoresDeListasEDisjuncoesSaoCitadosECodificados) {
  struct Caso {
    QString valor;
    QString citado;  // as it appears in the query string
  };
  // Commas and parentheses stay literal because the quotes already keep them from ending an item
  // or the list. The characters +, &, = and # must be encoded, or they would change how the query
  // string is split; ç turns into its UTF-8 bytes C3 A7.
  const QList<Caso> casos{
      {QStringLiteral("ana"), QStringLiteral("%22ana%22")},
      {QStringLiteral("Silva, Ana"), QStringLiteral("%22Silva,%20Ana%22")},
      {QStringLiteral("a)b(c"), QStringLiteral("%22a)b(c%22")},
      {QStringLiteral("x\"y"), QStringLiteral("%22x%5C%22y%22")},
      {QStringLiteral("c:\\d"), QStringLiteral("%22c:%5C%5Cd%22")},
      {QStringLiteral("1+1&b=2#"), QStringLiteral("%221%2B1%26b%3D2%23%22")},
      {QStringLiteral("ção"), QStringLiteral("%22%C3%A7%C3%A3o%22")},
  };
  for (const Caso& c : casos) {
    const auto p = cliente->from(QStringLiteral("t")).select(QStringLiteral("id")).in(QStringLiteral("nome"), QStringList{c.valor}).pedido({});
    EXPECT_EQ(p.url.query(QUrl::FullyEncoded), QStringLiteral("select=id&nome=in.(") + c.citado + QLatin1Char(')')) << c.valor.toStdString();
    const auto q = cliente->from(QStringLiteral("t"))
                       .or_({supabase::condicao::eq(QStringLiteral("a"), c.valor), supabase::condicao::eq(QStringLiteral("b"), c.valor)})
                       .pedido({});
    EXPECT_EQ(q.url.query(QUrl::FullyEncoded),
              QStringLiteral("or=(a.eq.") + c.citado + QStringLiteral(",b.eq.") + c.citado + QLatin1Char(')'))
        << c.valor.toStdString();
  }
}

// Blanks around column names are trimmed, a repeated list item is sent once (a, b, a gives a and
// b), and single-value filters go out unquoted, unlike list items. Two order calls join into one
// parameter, descending unless the second argument is true.
TEST_F(Consulta, FiltrosOrdemLimiteENomesDeColunas) {
  const auto p = cliente->from(QStringLiteral("mensagens"))
                     .select(QStringLiteral(" id, texto ,perfil:profiles(id)"))
                     .eq(QStringLiteral("canal_id"), QStringLiteral("c1"))
                     .neq(QStringLiteral("tipo"), QStringLiteral("x y"))
                     .lt(QStringLiteral("criado_em"), QStringLiteral("2026-01-02T03:04:05.000000+00:00"))
                     .gte(QStringLiteral("n"), 3)
                     .eq(QStringLiteral("fixada"), true)
                     .isNull(QStringLiteral("apagada_em"))
                     .notNull(QStringLiteral("autor"))
                     .in(QStringLiteral("id"), QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")})
                     .order(QStringLiteral("criado_em"))
                     .order(QStringLiteral("id"), true)
                     .limit(50)
                     .pedido({});
  EXPECT_EQ(p.metodo, "GET");
  EXPECT_EQ(p.url.path(), QStringLiteral("/rest/v1/mensagens"));
  // The plus in the timestamp's offset has to leave as %2B, since a bare + in a query is commonly
  // read as a space.
  EXPECT_EQ(p.url.query(QUrl::FullyEncoded),
            QStringLiteral("select=id,texto,perfil:profiles(id)&canal_id=eq.c1&tipo=neq.x%20y"
                           "&criado_em=lt.2026-01-02T03:04:05.000000%2B00:00&n=gte.3&fixada=eq.true"
                           "&apagada_em=is.null&autor=not.is.null&id=in.(%22a%22,%22b%22)"
                           "&order=criado_em.desc.nullslast,id.asc.nullslast&limit=50"));
  EXPECT_EQ(p.cabecalho("apikey"), "ANON");
  EXPECT_EQ(p.cabecalho("Authorization"), "Bearer ANON");
  EXPECT_TRUE(p.cabecalho("Accept-Profile").isEmpty());
}

// This escape belongs to the pattern, not to the URL: _, %, * and backslash each get a backslash
// in front, and percent-encoding comes afterwards, so a_b goes through a\_b to a%5C_b.
TEST_F(Consulta, PadraoLiteralEscapaCuringas) {
  EXPECT_EQ(supabase::padraoLiteral(QStringLiteral("a_b%c*d\\e")), QStringLiteral("a\\_b\\%c\\*d\\\\e"));
  const auto p = cliente->from(QStringLiteral("t")).ilike(QStringLiteral("apelido"), supabase::padraoLiteral(QStringLiteral("a_b"))).pedido({});
  EXPECT_EQ(p.url.query(QUrl::FullyEncoded), QStringLiteral("apelido=ilike.a%5C_b"));
}

// The schema travels in a header picked by the kind of request: Accept-Profile for a read,
// Content-Profile for a write or an rpc call.
TEST_F(Consulta, SchemaPeopleUsaOsCabecalhosDePerfil) {
  auto leitura = cliente->from(QStringLiteral("profiles")).schema(QStringLiteral("people")).select(QStringLiteral("id")).pedido({});
  EXPECT_EQ(leitura.cabecalho("Accept-Profile"), "people");
  EXPECT_TRUE(leitura.cabecalho("Content-Profile").isEmpty());
  auto escrita = cliente->from(QStringLiteral("profiles"))
                     .schema(QStringLiteral("people"))
                     .update(QJsonObject{{QStringLiteral("apelido"), QStringLiteral("ana")}})
                     .eq(QStringLiteral("id"), QStringLiteral("u1"))
                     .pedido({});
  EXPECT_EQ(escrita.metodo, "PATCH");
  EXPECT_EQ(escrita.cabecalho("Content-Profile"), "people");
  EXPECT_EQ(escrita.cabecalho("Content-Type"), "application/json");
  // No select follows the update, so nothing asks for the changed rows back.
  EXPECT_TRUE(escrita.cabecalho("Prefer").isEmpty());
  EXPECT_EQ(escrita.corpo, "{\"apelido\":\"ana\"}");
  auto rpc = cliente->rpc(QStringLiteral("f"), {}).schema(QStringLiteral("waitlist")).pedido({});
  EXPECT_EQ(rpc.cabecalho("Content-Profile"), "waitlist");
  EXPECT_EQ(rpc.corpo, "{}");
}

TEST_F(Consulta, EscritasPedemOQueDevemDevolver) {
  // The rows have different keys, so the columns parameter must hold the union, a and b; the keys
  // of the first row alone would leave b out.
  const QJsonArray linhas{QJsonObject{{QStringLiteral("a"), 1}}, QJsonObject{{QStringLiteral("b"), 2}}};
  auto ins = cliente->from(QStringLiteral("canais")).insert(linhas).select(QStringLiteral("id,nome")).pedido({});
  EXPECT_EQ(ins.metodo, "POST");
  EXPECT_EQ(ins.url.query(QUrl::FullyEncoded), QStringLiteral("select=id,nome&columns=%22a%22,%22b%22"));
  EXPECT_EQ(ins.cabecalho("Prefer"), "return=representation");

  auto um = cliente->from(QStringLiteral("comunidades")).insert(QJsonObject{{QStringLiteral("nome"), QStringLiteral("x")}}).select(QStringLiteral("id")).single().pedido({});
  EXPECT_EQ(um.cabecalho("Accept"), "application/vnd.pgrst.object+json");

  auto ups = cliente->from(QStringLiteral("lidos")).upsert(QJsonObject{{QStringLiteral("canal_id"), QStringLiteral("c")}}, QStringLiteral("perfil_id,canal_id")).pedido({});
  EXPECT_EQ(ups.url.query(QUrl::FullyEncoded), QStringLiteral("on_conflict=perfil_id,canal_id"));
  // Without a chained select the header carries only the conflict rule and no
  // return=representation.
  EXPECT_EQ(ups.cabecalho("Prefer"), "resolution=merge-duplicates");

  auto del = cliente->from(QStringLiteral("membros")).delete_().eq(QStringLiteral("id"), QStringLiteral("m")).pedido({});
  EXPECT_EQ(del.metodo, "DELETE");
  EXPECT_EQ(del.url.query(QUrl::FullyEncoded), QStringLiteral("id=eq.m"));

  auto rpc = cliente->rpc(QStringLiteral("criar_ligacao"), QJsonObject{{QStringLiteral("p_para"), QStringLiteral("u2")}}).pedido({});
  EXPECT_EQ(rpc.metodo, "POST");
  EXPECT_EQ(rpc.url.path(), QStringLiteral("/rest/v1/rpc/criar_ligacao"));
  EXPECT_EQ(rpc.corpo, "{\"p_para\":\"u2\"}");
}

// The one-row rule is applied by the client to an ordinary list: no row is a success with null
// data, one row is unwrapped, and two rows become an error with status 406 although the scripted
// reply was 200.
TEST_F(Consulta, TalvezUmaLinhaComZeroUmaEDuasLinhas) {
  responder(200, "[]");
  auto r0 = teste::esperar(cliente->from(QStringLiteral("t")).maybeSingle().executar());
  EXPECT_TRUE(r0.ok());
  EXPECT_TRUE(r0.dados.isNull());

  responder(200, "[{\"id\":\"a\"}]");
  auto r1 = teste::esperar(cliente->from(QStringLiteral("t")).maybeSingle().executar());
  EXPECT_TRUE(r1.ok());
  EXPECT_EQ(r1.linha().value(QStringLiteral("id")).toString(), QStringLiteral("a"));

  responder(200, "[{\"id\":\"a\"},{\"id\":\"b\"}]");
  auto r2 = teste::esperar(cliente->from(QStringLiteral("t")).maybeSingle().executar());
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.erro->codigo, QStringLiteral("PGRST116"));
  EXPECT_EQ(r2.erro->status, 406);
  EXPECT_TRUE(r2.dados.isNull());
  // The request itself asked for a plain list.
  EXPECT_TRUE(rede->pedidos.last().cabecalho("Accept").isEmpty());
}

// Walks through the ways a call can fail, then two replies that look odd but succeed. A JSON null
// hint must read as an empty dica.
TEST_F(Consulta, ErrosViramORegistroDeQuatroCampos) {
  responder(409, R"({"code":"23505","message":"duplicate key","details":"Key (apelido)=(ana) already exists.","hint":null})");
  auto r = teste::esperar(cliente->from(QStringLiteral("t")).select(QStringLiteral("id")).executar());
  ASSERT_TRUE(r.erro);
  EXPECT_TRUE(r.erro->recusa());
  EXPECT_EQ(r.erro->status, 409);
  EXPECT_EQ(r.erro->codigo, QStringLiteral("23505"));
  EXPECT_EQ(r.erro->mensagem, QStringLiteral("duplicate key"));
  EXPECT_EQ(r.erro->detalhes, QStringLiteral("Key (apelido)=(ana) already exists."));
  EXPECT_TRUE(r.erro->dica.isEmpty());

  responder(502, "Bad Gateway");
  r = teste::esperar(cliente->from(QStringLiteral("t")).executar());
  ASSERT_TRUE(r.erro);
  // A body that is not JSON is kept as the message, so a gateway's plain text is not lost.
  EXPECT_EQ(r.erro->mensagem, QStringLiteral("Bad Gateway"));

  // With erroRede set there was no answer at all, so the error is of type rede and must not count
  // as a refusal.
  rede->definirRoteiro([](const supabase::PedidoHttp&) {
    RespostaHttp sem;
    sem.erroRede = QStringLiteral("Connection refused");
    return sem;
  });
  r = teste::esperar(cliente->from(QStringLiteral("t")).executar());
  ASSERT_TRUE(r.erro);
  EXPECT_EQ(r.erro->tipo, supabase::Erro::Tipo::rede);
  EXPECT_FALSE(r.erro->recusa());

  // A success status does not save a body that fails to parse: the outcome is an error of type
  // resposta.
  responder(200, "{not json");
  r = teste::esperar(cliente->from(QStringLiteral("t")).executar());
  ASSERT_TRUE(r.erro);
  EXPECT_EQ(r.erro->tipo, supabase::Erro::Tipo::resposta);

  // A void function answers 204 without a body; a scalar one a bare value.
  responder(204, "");
  r = teste::esperar(cliente->rpc(QStringLiteral("f")).executar());
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.dados.isNull());
  responder(200, "42");
  r = teste::esperar(cliente->rpc(QStringLiteral("f")).executar());
  EXPECT_EQ(r.dados.toInt(), 42);
}

}  // namespace
