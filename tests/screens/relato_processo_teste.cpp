// A problem report from a real call: Ana and Bruno, two `ondrel` processes under Xvfb, meet in
// the demo community's voice room; Ana sends a report from the rail's user menu, driven through
// AT-SPI; an administrator reads it on the site with the room's diagnostics, and nothing of the
// session's secrets is in it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "tests/screens/leitor_de_tela.h"
#include "tests/screens/processo_suporte.h"
#include "tests/support/no_demo.h"
#include "tests/support/site_de_teste.h"

using namespace leitor;
using namespace processo;

using RelatoProcesso = teste::NoDemo;

// The steps build on each other: the report has to be sent while the call is up, or its snapshot
// carries no `chamada` object to check. The response read by the administrator stays in `lido` and
// is searched again at the end for anything secret.
TEST_F(RelatoProcesso, RelatoDepoisDaChamadaLidoPorAdminSemSegredos) {
  // Carla's password is needed only near the end, for the administrator's sign-in. Checking it
  // here stops the test before two processes are started in vain.
  ASSERT_TRUE(senhas.contains(QStringLiteral("carla@demo.ondrel")));

  Pessoa a, b;
  // The last two numbers are the tones the two people send, 440 for Ana and 660 for Bruno. The
  // listening step below tells them apart by these values.
  ASSERT_TRUE(iniciarAnaEBruno(a, b, site.origem(), senhas, 440, 660));
  LeitorDeTela leitor;
  ASSERT_TRUE(leitor.conectar());
  for (Pessoa* p : {&a, &b}) ASSERT_TRUE(entrarPeloCartao(leitor, *p)) << "the sign-in card of " << p->email.toStdString();
  const auto mostrado = [&](const RefAcessivel& n) { return leitor.mostrado(n); };

  // Both join the demo community's voice room; Ana's stage shows Bruno.
  for (Pessoa* p : {&a, &b}) {
    // Each search stores its hit in these optionals from inside the polling lambda. They are
    // dereferenced only after the ASSERT has shown that a value was found.
    std::optional<RefAcessivel> comunidade, canal;
    ASSERT_TRUE(teste::ate([&] { return (comunidade = leitor.botao(QStringLiteral("Comunidade Demo"), p->app)).has_value(); }, 30000));
    EXPECT_TRUE(leitor.apertar(*comunidade));
    ASSERT_TRUE(teste::ate([&] { return (canal = leitor.botao(QStringLiteral("Sala de voz"), p->app)).has_value(); }, 20000));
    EXPECT_TRUE(leitor.apertar(*canal));
  }
  // Bruno is looked for inside the stage's own subtree and only as a button, so his name elsewhere
  // in Ana's window does not count.
  ASSERT_TRUE(teste::ate([&] {
    const auto palco = leitor.achar(QStringLiteral("Participantes da chamada"), mostrado, a.app);
    return palco && leitor.achar(QStringLiteral("bruno"), [&](const RefAcessivel& n) { return leitor.papel(n) == kPapelBotao; }, *palco);
  }, 60000)) << "Ana's stage with Bruno";
  // Bruno's connection is up on Ana's side once Ana hears his tone.
  EXPECT_TRUE(teste::ate([&] {
    // `parcelas` follows the order of the frequencies passed in, so index 1 is Bruno's 660. The
    // level floor comes first because shares of near silence say nothing about who is heard.
    const Escuta e = escutar(a.pulse, {440, 660});
    return e.rms > 0.01 && e.parcelas[1] > 0.5;
  }, 30000));

  // Ana reports from the user menu.
  std::optional<RefAcessivel> menu, item, descricao, enviar;
  ASSERT_TRUE(teste::ate([&] { return (menu = leitor.botao(QStringLiteral("Menu do usuário"), a.app)).has_value(); }, 10000));
  // Each attempt looks for the item first and presses the menu only when it is absent. A press
  // that had no effect is thus repeated, while an item already on screen is not followed by
  // another press that could close the menu.
  ASSERT_TRUE(teste::ate([&] {
    if (!(item = leitor.achar(QStringLiteral("Reportar problema (beta)"), mostrado, a.app))) leitor.apertar(*menu);
    return item.has_value();
  }, 10000)) << "the menu's report item";
  EXPECT_TRUE(leitor.apertar(*item));
  ASSERT_TRUE(teste::ate([&] { return (descricao = leitor.campo(QStringLiteral("O que aconteceu?"), a.app)).has_value(); }, 10000));
  EXPECT_TRUE(leitor.escrever(*descricao, QStringLiteral("O Bruno parou de me ouvir depois que eu liguei a câmera")));
  ASSERT_TRUE(teste::ate([&] { return (enviar = leitor.botao(QStringLiteral("Enviar relato"), a.app)).has_value(); }, 10000));
  EXPECT_TRUE(leitor.apertar(*enviar));
  // A refused report leaves the dialog open with the typed text, so the field's disappearance is
  // the sign that the send went through.
  EXPECT_TRUE(teste::ate([&] { return !leitor.campo(QStringLiteral("O que aconteceu?"), a.app); }, 20000)) << "the dialog closes";

  // An administrator reads it over the site's REST table.
  const QString anaId = site.sqlAdmin(QStringLiteral("select id::text as id from people.profiles where apelido = 'ana'"))
                            .first().toObject().value(QStringLiteral("id")).toString();
  const QString carlaId = site.sqlAdmin(QStringLiteral("select id::text as id from people.profiles where apelido = 'carla'"))
                              .first().toObject().value(QStringLiteral("id")).toString();
  // The administrator's row must exist before Carla reads. The conflict clause lets the insert
  // pass when an earlier test has already added her.
  site.sqlAdmin(QStringLiteral("insert into ondrel_site.admins (perfil_id) values ($1) on conflict do nothing"), {carlaId});
  // The SQL helper is used only for setup. The reading itself uses a token from Carla's own
  // password sign-in, so the site's access rules apply to it.
  const teste::RespostaSite entrada = site.http(
      "POST", QStringLiteral("/auth/v1/token?grant_type=password"),
      QJsonDocument(QJsonObject{{"email", "carla@demo.ondrel"}, {"password", senhas.value(QStringLiteral("carla@demo.ondrel"))}}).toJson());
  const QString token = entrada.json().object().value(QStringLiteral("access_token")).toString();
  ASSERT_FALSE(token.isEmpty()) << entrada.corpo.constData();
  // Ana's process also logs its own events there; the report is the row of type "relato".
  teste::RespostaSite lido;
  // Filled by the polling lambda below and read after it. It holds the report's row once the wait
  // has succeeded.
  QJsonObject linha;
  ASSERT_TRUE(teste::ate([&] {
    lido = site.http("GET", "/rest/v1/eventos_cliente?select=usuario_id,mensagem,contexto&usuario_id=eq." + anaId, {}, token);
    // The count starts again with each fetch, and exactly one report is required. A report stored
    // twice would therefore keep the wait from succeeding, just as a missing one would.
    int relatos = 0;
    for (const QJsonValue& v : lido.json().array())
      if (v.toObject().value("contexto").toObject().value("tipo") == QStringLiteral("relato")) {
        linha = v.toObject();
        ++relatos;
      }
    return lido.status == 200 && relatos == 1;
  }, 20000)) << lido.status << " " << lido.corpo.constData();
  // The test never touches the type selector, so `chamada` in the brackets is the dialog's initial
  // category.
  EXPECT_EQ(linha.value("mensagem").toString(), "Relato do beta [chamada]: O Bruno parou de me ouvir depois que eu liguei a câmera");
  const QJsonObject estado = linha.value("contexto").toObject().value("estado").toObject();
  const QJsonObject chamada = estado.value("chamada").toObject();
  EXPECT_FALSE(chamada.value("sala").toString().isEmpty()) << QJsonDocument(estado).toJson().constData();
  // Comparing with a JSON false also requires the key to be there, since a missing key gives an
  // undefined value, which is not equal to false.
  EXPECT_EQ(chamada.value("ligacao"), false);
  EXPECT_TRUE(chamada.value("diag_sfu").isString());
  EXPECT_EQ(chamada.value("eu").toObject().value("mic"), true);
  const QJsonArray pares = chamada.value("pares").toArray();
  // Fatal on purpose, because the lines below take the first element and an empty array has none.
  ASSERT_EQ(pares.size(), 1) << QJsonDocument(chamada).toJson().constData();
  EXPECT_EQ(pares.first().toObject().value("id").toString().size(), 8);
  EXPECT_EQ(pares.first().toObject().value("conn").toString(), "ok");
  EXPECT_TRUE(pares.first().toObject().value("pc").isString());
  // Only the key is required. Its value may be null, which is the form used when the noise stage
  // gives no answer.
  EXPECT_TRUE(estado.value("ruido").toObject().contains("estagio"));
  EXPECT_TRUE(QRegularExpression("^\\d+x\\d+$").match(estado.value("janela").toString()).hasMatch());
  EXPECT_FALSE(estado.value("eventos_recentes").toArray().isEmpty());
  EXPECT_FALSE(linha.value("contexto").toObject().value("trilha").toArray().isEmpty());

  // A plain user (Bruno) reads none of it.
  const teste::RespostaSite entradaB = site.http(
      "POST", QStringLiteral("/auth/v1/token?grant_type=password"),
      QJsonDocument(QJsonObject{{"email", b.email}, {"password", b.senha}}).toJson());
  // The request has no row filter, so a single row visible to Bruno, whoever wrote it, would fail
  // the check.
  const teste::RespostaSite deB = site.http("GET", QStringLiteral("/rest/v1/eventos_cliente?select=id"), {},
                                            entradaB.json().object().value(QStringLiteral("access_token")).toString());
  EXPECT_EQ(deB.json().array().size(), 0) << deB.corpo.constData();

  // Nothing of the session: no password, e-mail, token, TURN or ICE password.
  const QString tudo = QString::fromUtf8(lido.corpo);
  // The search covers the raw body with all of Ana's rows, ordinary log rows included. The bare
  // domain at the end also catches the address of any other demo account.
  for (const QString& s : {a.senha, b.senha, a.email, b.email, QStringLiteral("@demo.ondrel")})
    EXPECT_FALSE(tudo.contains(s)) << s.toStdString();
  // The class after most markers excludes an asterisk, so a masked value passes and a real one
  // does not: `ice-pwd:***` gives no match, `ice-pwd:aB3` does. The optional backslashes and
  // quotes find the same fields in JSON that was itself stored as a string.
  for (const char* padrao : {R"(eyJ[A-Za-z0-9_-]{5,}\.)", R"(Bearer\s+[^*\s])", R"(ice-pwd:[^*])", R"(credential\\?"?\s*[:=]\s*\\?"?[^*\\"])",
                             R"(#t=[^*])", R"(refresh_token\\?"?\s*[:=]\s*\\?"?[^*\\"])"}) {
    const QRegularExpressionMatch m = QRegularExpression(QString::fromLatin1(padrao)).match(tudo);
    // The message shows 160 characters around the hit. A match at 100 is shown from 40, and one at
    // 20 from 0, because the lower bound keeps the start from going negative.
    EXPECT_FALSE(m.hasMatch()) << padrao << ": " << tudo.mid(std::max<qsizetype>(0, m.capturedStart() - 60), 160).toStdString();
  }
}
