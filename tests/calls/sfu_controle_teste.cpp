// The SFU client's control side against a scripted "/sfu": the fall-backs for a site without
// the combined actions, error texts, the request time-out, the header without a session, the
// keep-alive of multi-relay rooms on a fake clock; and its pure rules.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/calls/sfu.h"
#include "plugins/webrtc/motor_midia.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/relogio_falso.h"
#include "tests/support/servidor_http.h"
#include "supabase/transporte.h"

using namespace teste;

namespace {

// The table fixes how two connection states become one: the worse side wins, so connected with
// connecting gives connecting, and disconnected with failed gives failed. A side that does not
// exist yields to the other, and with neither present the result is new.
TEST(SfuRegras, EstadoEDiagnostico) {
  const struct {
    std::optional<QString> envio, recebimento;
    const char* esperado;
  } estados[] = {
      {QStringLiteral("connected"), QStringLiteral("failed"), "failed"},
      {std::nullopt, std::nullopt, "new"},
      {QStringLiteral("connected"), QStringLiteral("connecting"), "connecting"},
      {QStringLiteral("disconnected"), QStringLiteral("failed"), "failed"},
      {QStringLiteral("failed"), QStringLiteral("closed"), "failed"},  // equal ranks: the send side
      {std::nullopt, QStringLiteral("disconnected"), "disconnected"},
  };
  for (const auto& c : estados) EXPECT_EQ(sfu::estadoCombinado(c.envio, c.recebimento), QString::fromLatin1(c.esperado));
  // A state name outside the known set is read as new rather than passed through.
  EXPECT_EQ(sfu::nomeDoEstado(QStringLiteral("checking")), QStringLiteral("new"));

  // The session id is cut to its first six characters, so abcdefgh shows as abcdef; the lists keep
  // the order they were given in.
  EXPECT_EQ(sfu::diagnostico(QStringLiteral("connected"), QStringLiteral("connected"), {QStringLiteral("mic"), QStringLiteral("cameraVideo")},
                             {QStringLiteral("screenVideo")}, {QStringLiteral("mic")}, QStringLiteral("abcdefgh")),
            QStringLiteral("estado=connected envio=connected publicadas=[mic, cameraVideo] pausados=[screenVideo] atuais=[mic] sessao=abcdef"));
  EXPECT_TRUE(sfu::diagnostico(QStringLiteral("new"), QStringLiteral("new"), {}, {}, {}, std::nullopt).endsWith(QLatin1String(" sessao=null")));
  // The short form keeps the first line only and at most 100 characters, so 150 become 100.
  EXPECT_EQ(sfu::curto(QStringLiteral("um\ndois")), QStringLiteral("um"));
  EXPECT_EQ(sfu::curto(QString(150, QLatin1Char('x'))).size(), 100);
}

TEST(SfuRegras, LerResposta) {
  // A 200 whose body is not a JSON object, whether broken text or an array, counts as an empty
  // object and not as an error.
  EXPECT_EQ(sfu::lerResposta(QStringLiteral("nova"), 200, "nao e json"), QJsonObject());
  EXPECT_EQ(sfu::lerResposta(QStringLiteral("nova"), 200, "[1]"), QJsonObject());
  // A null errorCode is no error: the body comes back whole and x can still be read.
  EXPECT_EQ(sfu::lerResposta(QStringLiteral("nova"), 200, R"({"errorCode":null,"x":1})").value("x").toInt(), 1);
  try {
    sfu::lerResposta(QStringLiteral("trilhas"), 200, R"({"errorCode":"bloqueado"})");
    ADD_FAILURE();
  } catch (const ErroSfu& e) {
    EXPECT_EQ(e.mensagem, QStringLiteral("/sfu trilhas: bloqueado"));
    // The error came inside a 200 body, so the exception carries no HTTP status; callers must not
    // expect one every time.
    EXPECT_FALSE(e.status);
  }
  // With a failing status the message names only the action and the status. The site's own text
  // stays in a separate field, and that text decides whether the action counts as unknown: the
  // same 400 with other words does not.
  try {
    sfu::lerResposta(QStringLiteral("nova"), 400, R"({"erro":"acao desconhecida"})");
    ADD_FAILURE();
  } catch (const ErroSfu& e) {
    EXPECT_EQ(e.mensagem, QStringLiteral("/sfu nova respondeu 400"));
    EXPECT_TRUE(e.acaoDesconhecida());
  }
  try {
    sfu::lerResposta(QStringLiteral("nova"), 400, R"({"erro":"outra coisa"})");
    ADD_FAILURE();
  } catch (const ErroSfu& e) {
    EXPECT_FALSE(e.acaoDesconhecida());
    EXPECT_EQ(e.erro, QStringLiteral("outra coisa"));
  }
}

// A client on a scripted site; `roteiro` answers by "acao".
class SfuControle : public ::testing::Test {
 protected:
  using Roteiro = std::function<supabase::RespostaHttp(QString acao, QJsonObject corpo)>;
  // The recorder answers everything itself, so the address given to the client is never contacted.
  // The script is looked up at each request, which lets a test assign it after this setup and
  // replace it midway; it must be set before the first "/sfu" request.
  void SetUp() override {
    motor = esperar(webrtc::MotorMidia::criar(nullptr));
    gravador = std::make_shared<supabase::TransporteGravador>();
    gravador->assincrono = true;
    gravador->definirRoteiro([this](const supabase::PedidoHttp& p) -> std::optional<supabase::RespostaHttp> {
      // Anything other than "/sfu", such as the keep-alive call, gets an empty success and never
      // reaches the test's script.
      if (!p.url.path().endsWith(QLatin1String("/sfu"))) return supabase::TransporteGravador::json(200, "null");
      const QJsonObject o = QJsonDocument::fromJson(p.corpo).object();
      return roteiro(o.value(QStringLiteral("acao")).toString(), o);
    });
    supabase::OpcoesCliente op;
    op.transporte = gravador;
    cliente = std::make_unique<supabase::Cliente>(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("anon"), op);
    criarSfu();
  }
  // The SFU client goes first because it was handed the engine. The engine is held by a QPointer,
  // which does not own it, so it has to be deleted by hand.
  void TearDown() override {
    sfu.reset();
    delete motor.data();
  }
  // Calling this again replaces the client that SetUp made, with the same engine, recorder and
  // account client behind it.
  void criarSfu(bool multi = false) {
    ContextoSfu c;
    c.cliente = cliente.get();
    c.config.origem = QStringLiteral("http://127.0.0.1:9");
    c.config.sfuMultiAtivo = multi;
    c.motor = motor;
    sfu = std::make_unique<Sfu>(c, GanchosSfu{});
  }
  // Actions in the order they were sent, counting "/sfu" requests only; other calls in the record
  // are skipped.
  QStringList acoes() const {
    QStringList r;
    for (const auto& p : gravador->pedidos)
      if (p.url.path().endsWith(QLatin1String("/sfu"))) r << QJsonDocument::fromJson(p.corpo).object().value("acao").toString();
    return r;
  }
  static supabase::RespostaHttp json(int status, const QJsonObject& o) {
    return supabase::TransporteGravador::json(status, QJsonDocument(o).toJson(QJsonDocument::Compact));
  }

  QPointer<webrtc::MotorMidia> motor;
  std::shared_ptr<supabase::TransporteGravador> gravador;
  std::unique_ptr<supabase::Cliente> cliente;
  std::unique_ptr<Sfu> sfu;
  Roteiro roteiro;
};

// The site refuses the combined action as unknown, so one pull becomes three requests: the refused
// one, then one for the session, then one for the tracks.
TEST_F(SfuControle, SemAcoesCombinadasCaiParaNovaETrilhas) {
  int sessoes = 0;
  roteiro = [&](QString acao, QJsonObject o) {
    if (acao == QLatin1String("nova-e-puxar")) return json(400, {{"erro", "acao desconhecida"}});
    if (acao == QLatin1String("nova")) return json(200, {{"sessionId", QStringLiteral("r%1").arg(++sessoes)}, {"assinatura", "x"}});
    // The reply echoes the first requested track name, and gives its mid as a number on purpose.
    const QString papel = o.value("trilhas").toArray()[0].toObject().value("trackName").toString();
    return json(200, {{"tracks", QJsonArray{QJsonObject{{"mid", 3}, {"trackName", papel}}}}});
  };
  esperar(sfu->conectar({}, {}, QStringLiteral("sala-1"), {}));
  esperar(sfu->puxar(QStringLiteral("p1"), QStringLiteral("s1"), {QStringLiteral("mic")}));
  EXPECT_EQ(acoes(), (QStringList{"nova-e-puxar", "nova", "trilhas"}));
  // Bodies are compared byte for byte, so key order and the explicit nulls count. No session
  // exists yet here; the next body carries the r1 and x that this request's reply gave.
  EXPECT_EQ(gravador->pedidos[1].corpo, QByteArray(R"({"sessionId":null,"assinatura":null,"acao":"nova","sala":"sala-1"})"));
  EXPECT_EQ(gravador->pedidos[2].corpo, QByteArray(R"({"sessionId":"r1","assinatura":"x","acao":"trilhas",)"
                                                   R"("trilhas":[{"location":"remote","sessionId":"s1","trackName":"mic"}]})"));
  EXPECT_EQ(sfu->puxadas().value(QStringLiteral("p1:mic")), QStringLiteral("3"));  // a numeric mid as text
  // Later pulls on the same connection go straight to "trilhas"; a new connection tries again.
  esperar(sfu->puxar(QStringLiteral("p2"), QStringLiteral("s2"), {QStringLiteral("mic")}));
  // Three requests came before, so the fourth is this pull's only one: the refusal is remembered.
  EXPECT_EQ(acoes().mid(3), QStringList{"trilhas"});
  // Connecting again forgets the refusal, so from the fifth request on the full sequence of three
  // repeats.
  esperar(sfu->conectar({}, {}, QStringLiteral("sala-1"), {}));
  esperar(sfu->puxar(QStringLiteral("p1"), QStringLiteral("s1"), {QStringLiteral("mic")}));
  EXPECT_EQ(acoes().mid(4), (QStringList{"nova-e-puxar", "nova", "trilhas"}));
}

// Only the unknown-action reply may trigger the fall-back. Every other failure must reach the
// caller after a single request and leave no receive session behind.
TEST_F(SfuControle, OutrosErrosNaoCaem) {
  const struct {
    const char* caso;
    supabase::RespostaHttp resposta;
    const char* mensagem;
  } casos[] = {
      {"another 400", json(400, {{"erro", "sala ausente"}}), "/sfu nova-e-puxar respondeu 400"},
      {"a success with an error code", json(200, {{"errorCode", "cheio"}}), "/sfu nova-e-puxar: cheio"},
      {"an unreadable 500", supabase::TransporteGravador::json(500, "<html>"), "/sfu nova-e-puxar respondeu 500"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    gravador->pedidos.clear();
    // The same reply is given whatever the action, so a wrong fall-back would show up as extra
    // entries in the list of actions.
    roteiro = [&](QString, QJsonObject) { return c.resposta; };
    esperar(sfu->conectar({}, {}, QStringLiteral("sala-1"), {}));
    try {
      esperar(sfu->puxar(QStringLiteral("p1"), QStringLiteral("s1"), {QStringLiteral("mic")}));
      ADD_FAILURE();
    } catch (const ErroSfu& e) {
      EXPECT_EQ(e.mensagem, QString::fromLatin1(c.mensagem));
    }
    EXPECT_EQ(acoes(), QStringList{"nova-e-puxar"});
    EXPECT_FALSE(sfu->sessaoRecebimento());
  }
}

TEST_F(SfuControle, CabecalhosECorpoSemSessao) {
  // The reply grants a session but lists no tracks, which is what makes the client drop the
  // receive side at the end.
  roteiro = [&](QString, QJsonObject) { return json(200, {{"sessionId", "r1"}, {"assinatura", "a1"}, {"tracks", QJsonArray{}}}); };
  esperar(sfu->conectar({}, {}, QStringLiteral("sala-1"), {}));
  // The app set here appears in the body between the room and the tracks, while the prefixed
  // session id is sent on unchanged.
  sfu->definirApp(QStringLiteral("b"));
  esperar(sfu->puxar(QStringLiteral("p1"), QStringLiteral("b.s1"), {QStringLiteral("mic"), QStringLiteral("cameraVideo")}));
  const supabase::PedidoHttp& p = gravador->pedidos.first();
  EXPECT_EQ(p.metodo, "POST");
  EXPECT_EQ(p.cabecalho("Authorization"), "Bearer ");  // signed out
  EXPECT_EQ(p.cabecalho("Content-Type"), "application/json");
  EXPECT_EQ(p.corpo, QByteArray(R"({"sessionId":null,"assinatura":null,"acao":"nova-e-puxar","sala":"sala-1","app":"b",)"
                                R"("trilhas":[{"location":"remote","sessionId":"b.s1","trackName":"mic"},)"
                                R"({"location":"remote","sessionId":"b.s1","trackName":"cameraVideo"}]})"));
  // Nothing was pulled: the receive side is gone again.
  EXPECT_FALSE(sfu->sessaoRecebimento());
}

// This one goes through a real local HTTP server instead of the recorder, with the limit cut to
// 300 ms so the wait is short.
TEST_F(SfuControle, PedidoSemRespostaFalhaNoLimite) {
  ServidorHttp site;
  site.rota("/sfu", {200, {}, "application/json", true});
  supabase::Cliente real(site.origem(), QStringLiteral("anon"));
  ContextoSfu c;
  c.cliente = &real;
  c.config.origem = site.origem();
  c.motor = motor;
  c.limiteMs = 300;
  Sfu s(c, GanchosSfu{});
  esperar(s.conectar({}, {}, QStringLiteral("sala-1"), {}));
  try {
    esperar(s.puxar(QStringLiteral("p1"), QStringLiteral("s1"), {QStringLiteral("mic")}));
    ADD_FAILURE();
  } catch (const ErroSfu& e) {
    EXPECT_EQ(e.mensagem, QStringLiteral("/sfu nova-e-puxar sem resposta"));
  }
  // The queue moves on after the failed step.
  try {
    // Whether this pull also fails is not the point, so its error is swallowed; the server's count
    // of two proves that it was sent.
    esperar(s.puxar(QStringLiteral("p1"), QStringLiteral("s1"), {QStringLiteral("mic")}));
  } catch (const ErroSfu&) {
  }
  EXPECT_EQ(site.pedidosPara("/sfu"), 2);
}

// After 299 s neither kind of room has made the call. One more second completes 300 s, and then
// exactly one call is expected with multiple relays and none without.
TEST_F(SfuControle, SalaVivaSoComMultiplosRelays) {
  for (const bool multi : {false, true}) {
    SCOPED_TRACE(multi);
    RelogioFalso relogio;
    // The fake clock is installed before the client is built and connected, so that its timing
    // runs on this clock.
    Relogio::definir(&relogio);
    criarSfu(multi);
    gravador->pedidos.clear();
    esperar(sfu->conectar({}, {}, QStringLiteral("sala-1"), {}));
    relogio.avancar(299 * 1000);
    int rpcs = 0;
    for (const auto& p : gravador->pedidos) rpcs += p.url.path().endsWith(QLatin1String("/rpc/sfu_tocar_sala"));
    EXPECT_EQ(rpcs, 0);
    relogio.avancar(1000);
    // The recorder replies asynchronously, so the call needs a moment of real time to appear.
    // Without multiple relays nothing should come, and the short wait simply runs out.
    ate([&] { return !gravador->pedidos.isEmpty(); }, multi ? 2000 : 100);
    rpcs = 0;
    for (const auto& p : gravador->pedidos)
      if (p.url.path().endsWith(QLatin1String("/rpc/sfu_tocar_sala"))) {
        ++rpcs;
        EXPECT_EQ(QJsonDocument::fromJson(p.corpo).object(), (QJsonObject{{"p_sala", "sala-1"}}));
      }
    EXPECT_EQ(rpcs, multi ? 1 : 0);
    // The client goes before the clock is taken away, since the clock is a local that dies with
    // this round of the loop.
    sfu.reset();
    Relogio::definir(nullptr);
  }
}

}  // namespace
