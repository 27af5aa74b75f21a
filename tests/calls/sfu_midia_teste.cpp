// The SFU client against the site's "/sfu" over a real Janus, inside the test's network
// namespace: publishing the microphone then a late camera, pulling with a refused track, closing
// a pulled track while the others keep flowing, releasing the track that owns the bundle, a 410
// on either session, a generation drop on `encerrar`, and the fall-back for a site without
// "nova-e-publicar".
#include <gtest/gtest.h>

#include <QThread>

#include "tests/calls/sfu_apoio.h"
#include "tests/support/ferramenta.h"

using namespace teste;
using namespace teste::rede_sfu;

namespace {

class SfuMidia : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (semRede()) return;
    configurarSite();
    mundo = new MundoRealtime(MundoRealtime::criar(SiteDeTeste::i()));
  }
  void SetUp() override {
    if (semRede()) ONDREL_SEM_FERRAMENTA("SFU tests need a network namespace: " + qgetenv("ONDREL_SEM_REDE_SFU").toStdString());
  }
  static MundoRealtime* mundo;
};
MundoRealtime* SfuMidia::mundo = nullptr;

QStringList acoes(const QJsonArray& pedidos) {
  QStringList r;
  for (const QJsonValue& v : pedidos) r << v.toObject().value(QStringLiteral("acao")).toString();
  return r;
}

TEST_F(SfuMidia, PublicaPuxaFechaERefaz) {
  Cliente a(mundo->ana, QStringLiteral("pa")), b(mundo->bia, QStringLiteral("pb"));
  pedidosNovos();
  // Alone: the camera is paused, so only the microphone goes out, in one combined request.
  a.sfu->pausarEnvio({QStringLiteral("cameraVideo"), QStringLiteral("screenVideo"), QStringLiteral("screenAudio")});
  const std::optional<QString> sessaoA =
      esperar(a.sfu->conectar({{QStringLiteral("mic"), a.tom(440)}, {QStringLiteral("cameraVideo"), a.camera()}}, {}, mundo->sala, {}));
  ASSERT_TRUE(sessaoA);
  QJsonArray p = pedidosNovos();
  ASSERT_EQ(acoes(p), QStringList{QStringLiteral("nova-e-publicar")});
  EXPECT_EQ(p[0].toObject().value(QStringLiteral("trilhas")).toArray(),
            (QJsonArray{QJsonObject{{"location", "local"}, {"mid", "audio0"}, {"trackName", "mic"}}}));
  EXPECT_EQ(a.sfu->publicadas(), QStringList{QStringLiteral("mic")});
  ASSERT_TRUE(ate([&] { return a.sfu->estado() == QLatin1String("connected"); }, 10000)) << a.sfu->diagnostico().toStdString();

  // Nothing to send: no send session at all.
  EXPECT_FALSE(esperar(b.sfu->conectar({}, {}, mundo->sala, {})));
  // A camera Ana does not publish yet is refused alone; her voice arrives.
  try {
    esperar(b.sfu->puxar(a.peerId, *sessaoA, {QStringLiteral("mic"), QStringLiteral("cameraVideo")}));
    ADD_FAILURE() << "the unpublished camera was not refused";
  } catch (const ErroSfu& e) {
    EXPECT_EQ(e.mensagem, QStringLiteral("trilhas recusadas: cameraVideo=trilha-nao-publicada"));
  }
  EXPECT_EQ(b.sfu->puxadas().keys(), QStringList{QStringLiteral("pa:mic")});
  EXPECT_TRUE(ate([&] { return b.nivel(QStringLiteral("pa:mic")) > kComSom; }, 10000));
  EXPECT_EQ(b.sfu->estado(), QStringLiteral("connected"));
  // Pulling what is pulled already sends nothing.
  pedidosNovos();
  esperar(b.sfu->puxar(a.peerId, *sessaoA, {QStringLiteral("mic")}));
  EXPECT_TRUE(pedidosNovos().isEmpty());

  // Unpausing the camera publishes it late, in its own "trilhas" on the send session.
  a.sfu->pausarEnvio({QStringLiteral("screenVideo"), QStringLiteral("screenAudio")});
  ASSERT_TRUE(ate([&] { return a.sfu->publicadas().contains(QStringLiteral("cameraVideo")); }, 10000));
  p = pedidosNovos();
  ASSERT_EQ(acoes(p), QStringList{QStringLiteral("trilhas")});
  EXPECT_EQ(p[0].toObject().value(QStringLiteral("sessionId")).toString(), *sessaoA);
  // Pausing a negotiated role asks nothing of the site and keeps it published.
  a.sfu->pausarEnvio({QStringLiteral("cameraVideo")});
  a.sfu->pausarEnvio({});
  QThread::msleep(50);
  EXPECT_TRUE(pedidosNovos().isEmpty());
  EXPECT_EQ(a.sfu->publicadas(), (QStringList{QStringLiteral("mic"), QStringLiteral("cameraVideo")}));

  esperar(b.sfu->puxar(a.peerId, *sessaoA, {QStringLiteral("cameraVideo")}));
  EXPECT_TRUE(ate([&] { return b.quadros(QStringLiteral("pa:cameraVideo")) > 5; }, 10000));

  // Closing the camera: "fechar" with its mid; the voice keeps flowing.
  const QString midCamera = b.sfu->puxadas().value(QStringLiteral("pa:cameraVideo"));
  pedidosNovos();
  esperar(b.sfu->soltar(a.peerId, QStringList{QStringLiteral("cameraVideo")}));
  p = pedidosNovos();
  ASSERT_EQ(acoes(p), QStringList{QStringLiteral("fechar")});
  EXPECT_EQ(p[0].toObject().value(QStringLiteral("mids")).toArray(), QJsonArray{midCamera});
  EXPECT_EQ(b.trilha(QStringLiteral("pa:cameraVideo")), nullptr);
  QThread::msleep(300);
  EXPECT_TRUE(ate([&] { return b.nivel(QStringLiteral("pa:mic")) > kComSom; }, 3000));
  EXPECT_TRUE(b.refeitos.isEmpty());

  // Pulled again it gets a new mid; releasing the voice (the bundle's owner) rebuilds instead.
  esperar(b.sfu->puxar(a.peerId, *sessaoA, {QStringLiteral("cameraVideo")}));
  EXPECT_NE(b.sfu->puxadas().value(QStringLiteral("pa:cameraVideo")), midCamera);
  EXPECT_TRUE(ate([&] { return b.quadros(QStringLiteral("pa:cameraVideo")) > 5; }, 10000));
  pedidosNovos();
  esperar(b.sfu->soltar(a.peerId, QStringList{QStringLiteral("mic")}));
  EXPECT_FALSE(acoes(pedidosNovos()).contains(QStringLiteral("fechar")));
  ASSERT_EQ(b.refeitos.size(), 1);
  EXPECT_EQ(b.refeitos[0].value(QStringLiteral("motivo")).toString(), QStringLiteral("trilha dona do BUNDLE solta"));
  EXPECT_TRUE(b.sfu->puxadas().isEmpty());
  EXPECT_FALSE(b.sfu->sessaoRecebimento());

  // 410 on the receive session: the receive side is rebuilt with its diagnostic.
  esperar(b.sfu->puxar(a.peerId, *sessaoA, {QStringLiteral("mic")}));
  espiao("POST", {{QStringLiteral("perder"), *b.sfu->sessaoRecebimento()}});
  EXPECT_THROW(esperar(b.sfu->puxar(a.peerId, *sessaoA, {QStringLiteral("cameraVideo")})), ErroSfu);
  ASSERT_EQ(b.refeitos.size(), 2);
  EXPECT_EQ(b.refeitos[1].value(QStringLiteral("acao")).toString(), QStringLiteral("trilhas"));
  EXPECT_EQ(b.refeitos[1].value(QStringLiteral("status")).toInt(), 410);
  EXPECT_EQ(b.trilha(QStringLiteral("pa:mic")), nullptr);
  esperar(b.sfu->puxar(a.peerId, *sessaoA, {QStringLiteral("mic")}));
  EXPECT_TRUE(ate([&] { return b.nivel(QStringLiteral("pa:mic")) > kComSom; }, 10000));

  // 410 on the send session: the room is told to reconnect.
  espiao("POST", {{QStringLiteral("perder"), *sessaoA}});
  EXPECT_THROW(esperar(a.sfu->trocarTrilha(QStringLiteral("screenVideo"), a.camera())), ErroSfu);
  EXPECT_TRUE(ate([&] { return a.perdasDeEnvio == 1; }, 2000));

  // Every kind of body the client sends, byte for byte (the web client shares these frames).
  compararQuadros(QStringLiteral("publicar.jsonl"), normalizar(a.corpos()));
  compararQuadros(QStringLiteral("puxar.jsonl"), normalizar(b.corpos()));
}

TEST_F(SfuMidia, EncerrarDerrubaOPassoEmCurso) {
  Cliente a(mundo->ana, QStringLiteral("qa")), b(mundo->bia, QStringLiteral("qb"));
  const std::optional<QString> sessaoA = esperar(a.sfu->conectar({{QStringLiteral("mic"), a.tom(440)}}, {}, mundo->sala, {}));
  ASSERT_TRUE(sessaoA);
  // Janus offers a feed only once its publisher's connection is up.
  ASSERT_TRUE(ate([&] { return a.sfu->estado() == QLatin1String("connected"); }, 10000));
  esperar(b.sfu->conectar({}, {}, mundo->sala, {}));
  // The pull's request is on its way when the connection is closed: its answer changes nothing.
  auto emCurso = b.sfu->puxar(a.peerId, *sessaoA, {QStringLiteral("mic")});
  auto naFila = b.sfu->puxar(a.peerId, *sessaoA, {QStringLiteral("mic")});
  b.sfu->encerrar();
  try {
    esperar(std::move(emCurso));
    ADD_FAILURE() << "the pull survived encerrar";
  } catch (const ErroSfu& e) {
    EXPECT_EQ(e.mensagem, QStringLiteral("conexao com o SFU foi trocada"));
  }
  esperar(std::move(naFila));  // queued before encerrar: completes with nothing
  EXPECT_TRUE(b.sfu->puxadas().isEmpty());
  EXPECT_EQ(b.trilha(QStringLiteral("qa:mic")), nullptr);
  // A new connection runs at once and pulls.
  esperar(b.sfu->conectar({}, {}, mundo->sala, {}));
  esperar(b.sfu->puxar(a.peerId, *sessaoA, {QStringLiteral("mic")}));
  EXPECT_TRUE(ate([&] { return b.nivel(QStringLiteral("qa:mic")) > kComSom; }, 10000));
}

// A site that does not know "nova-e-publicar" (an older one): the session opens with "nova" and
// the voice goes out in "trilhas"; a later publication of that connection goes straight to
// "trilhas", and a new connection tries the combined action again.
TEST_F(SfuMidia, SemNovaEPublicarAbreComNovaETrilhas) {
  Cliente a(mundo->ana, QStringLiteral("ra")), b(mundo->bia, QStringLiteral("rb"));
  espiao("POST", {{QStringLiteral("desconhecer"), QJsonArray{QStringLiteral("nova-e-publicar")}}});
  struct Volta {
    ~Volta() { espiao("POST", {{QStringLiteral("desconhecer"), QJsonArray{}}}); }
  } volta;
  pedidosNovos();
  a.sfu->pausarEnvio({QStringLiteral("cameraVideo")});
  const std::optional<QString> sessaoA =
      esperar(a.sfu->conectar({{QStringLiteral("mic"), a.tom(440)}, {QStringLiteral("cameraVideo"), a.camera()}}, {}, mundo->sala, {}));
  ASSERT_TRUE(sessaoA);
  QJsonArray p = pedidosNovos();
  EXPECT_EQ(acoes(p), (QStringList{QStringLiteral("nova-e-publicar"), QStringLiteral("nova"), QStringLiteral("trilhas")}));
  EXPECT_EQ(p.last().toObject().value(QStringLiteral("sessionId")).toString(), *sessaoA);
  ASSERT_TRUE(ate([&] { return a.sfu->estado() == QLatin1String("connected"); }, 10000)) << a.sfu->diagnostico().toStdString();
  esperar(b.sfu->conectar({}, {}, mundo->sala, {}));
  esperar(b.sfu->puxar(a.peerId, *sessaoA, {QStringLiteral("mic")}));
  EXPECT_TRUE(ate([&] { return b.nivel(QStringLiteral("ra:mic")) > kComSom; }, 10000));

  pedidosNovos();
  a.sfu->pausarEnvio({});
  ASSERT_TRUE(ate([&] { return a.sfu->publicadas().contains(QStringLiteral("cameraVideo")); }, 10000));
  EXPECT_EQ(acoes(pedidosNovos()), QStringList{QStringLiteral("trilhas")});

  esperar(a.sfu->conectar({{QStringLiteral("mic"), a.tom(440)}}, {}, mundo->sala, {}));
  EXPECT_EQ(acoes(pedidosNovos()), (QStringList{QStringLiteral("nova-e-publicar"), QStringLiteral("nova"), QStringLiteral("trilhas")}));
}

}  // namespace
