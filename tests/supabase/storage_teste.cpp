/*
 * Checks the storage client without a network, through a transport that records requests and gives
 * scripted answers. A test sets the script, makes a call and waits for it, then compares the
 * recorded request and the decoded result with what is expected. The script must be in place
 * before the call it answers.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "supabase/cliente.h"
#include "tests/support/qcoro_teste.h"

using supabase::PedidoHttp;
using supabase::TransporteGravador;

namespace {

// The client is built with the same recorder the tests hold, so rede has to be declared, and thus
// initialised, first. Each test gets a new fixture, so pedidos.at(0) is its own first request.
struct Storage : ::testing::Test {
  std::shared_ptr<TransporteGravador> rede = std::make_shared<TransporteGravador>();
  supabase::Cliente cliente{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("ANON"), supabase::OpcoesCliente{rede, {}, {}, {}}};
};

TEST_F(Storage, EnvioComSubstituicaoETipo) {
  // The path sent below is "/u1//a b.png": the leading slash goes, the double one becomes single
  // and the space is encoded, giving u1/a%20b.png.
  rede->definirRoteiro([](const PedidoHttp&) { return TransporteGravador::json(200, R"({"Id":"i","Key":"avatares/u1/a b.png"})"); });
  const auto r = teste::esperar(cliente.storage().enviar(QStringLiteral("avatares"), QStringLiteral("/u1//a b.png"), "PNG",
                                                         QStringLiteral("image/png"), true));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.dados.toObject().value(QStringLiteral("Key")).toString(), QStringLiteral("avatares/u1/a b.png"));
  const PedidoHttp& p = rede->pedidos.at(0);
  EXPECT_EQ(p.metodo, "POST");
  EXPECT_EQ(p.url.toString(QUrl::FullyEncoded), QStringLiteral("http://127.0.0.1:9/storage/v1/object/avatares/u1/a%20b.png"));
  EXPECT_EQ(p.cabecalho("x-upsert"), "true");
  EXPECT_EQ(p.cabecalho("content-type"), "image/png");
  EXPECT_EQ(p.cabecalho("cache-control"), "max-age=3600");
  EXPECT_EQ(p.corpo, "PNG");
}

TEST_F(Storage, ErroUsaOStatusDoCorpo) {
  rede->definirRoteiro([](const PedidoHttp&) {
    return TransporteGravador::json(400, R"({"statusCode":"409","code":"ResourceAlreadyExists","error":"Duplicate","message":"The resource already exists"})");
  });
  const auto r = teste::esperar(cliente.storage().enviar(QStringLiteral("b"), QStringLiteral("x"), "1", QStringLiteral("text/plain")));
  ASSERT_TRUE(r.erro);
  EXPECT_EQ(r.erro->status, 400);
  // The body's "409" is a string and is read as a number, while the HTTP status 400 stays apart in
  // status.
  EXPECT_EQ(r.erro->statusCorpo, 409);
  EXPECT_EQ(r.erro->codigo, QStringLiteral("ResourceAlreadyExists"));
  // The last argument was left out of this call, so replacing is off by default.
  EXPECT_EQ(rede->pedidos.at(0).cabecalho("x-upsert"), "false");
}

TEST_F(Storage, RemocaoEUrlsPublicas) {
  teste::esperar(cliente.storage().remover(QStringLiteral("anexos"), {QStringLiteral("c/1.jpg"), QStringLiteral("/c/2.jpg")}));
  // Both files go in one DELETE: the bucket is in the URL, the paths are in the body, without a
  // leading slash. This reference points into the recorder's list, so it is used before the
  // download below adds another request.
  const PedidoHttp& p = rede->pedidos.at(0);
  EXPECT_EQ(p.metodo, "DELETE");
  EXPECT_EQ(p.url.path(), QStringLiteral("/storage/v1/object/anexos"));
  EXPECT_EQ(QJsonDocument::fromJson(p.corpo).object().value(QStringLiteral("prefixes")).toArray(),
            (QJsonArray{QStringLiteral("c/1.jpg"), QStringLiteral("c/2.jpg")}));
  EXPECT_EQ(cliente.storage().urlPublica(QStringLiteral("avatares"), QStringLiteral("u1/foto 1.png")),
            QStringLiteral("http://127.0.0.1:9/storage/v1/object/public/avatares/u1/foto%201.png"));

  rede->definirRoteiro([](const PedidoHttp&) {
    auto r = TransporteGravador::json(200, "bytes");
    r.cabecalhos = {{"Content-Type", "image/png"}};
    return r;
  });
  const auto b = teste::esperar(cliente.storage().baixarPublico(QStringLiteral("avatares"), QStringLiteral("u1/a.png")));
  EXPECT_EQ(b.bytes, "bytes");
  // The type comes from the answer's Content-Type header, not from the file's extension.
  EXPECT_EQ(b.tipoConteudo, "image/png");
  EXPECT_EQ(rede->pedidos.last().url.path(), QStringLiteral("/storage/v1/object/public/avatares/u1/a.png"));
}

}  // namespace
