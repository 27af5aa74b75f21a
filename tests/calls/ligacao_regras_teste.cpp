// The pure rules around a direct call in its room (clock text, people, connection rank, first
// tick) and the room's mode rules (SFU application, latency sending, round trip, ring-back gain).
#include <gtest/gtest.h>

#include <QJsonObject>
#include <cmath>
#include <limits>

#include "app/calls/duracao.h"
#include "app/calls/ligacao_na_sala.h"
#include "app/calls/modo_da_sala.h"

namespace {

// Checks the room's pure functions with tables: a test lists inputs beside the expected result and
// loops over them, and a failing row prints its input or name while the loop goes on. Row-based
// functions get their input from this helper, which fills just the profile id and the state.
// Values are picked at the edges, so each table doubles as the definition of a threshold, a tie or
// a rounding. Nothing is shared between tests, so they can run in any order.
QJsonObject linha(const char* perfil, const char* estado) {
  return {{QStringLiteral("perfil_id"), QLatin1String(perfil)}, {QStringLiteral("estado"), QLatin1String(estado)}};
}

// Seconds are cut, not rounded: 59.9 stays "0:59" and 3599.99 stays "59:59". The hour field
// appears from 3600 on, and minutes are then padded to two digits. Negative, NaN and infinite
// input gives "0:00", while a huge finite value is capped: 277777777:46:40 is exactly 1e12
// seconds.
TEST(RegrasDaLigacao, DuracaoEmTexto) {
  const struct {
    double s;
    const char* texto;
  } casos[] = {{0, "0:00"},          {59.9, "0:59"},      {60, "1:00"},          {61.5, "1:01"},
               {599, "9:59"},        {3599.99, "59:59"},  {3600, "1:00:00"},     {3661, "1:01:01"},
               {36000 + 59, "10:00:59"}, {-5, "0:00"},    {std::nan(""), "0:00"}, {std::numeric_limits<double>::infinity(), "0:00"}, {1e300, "277777777:46:40"}};
  for (const auto& c : casos) EXPECT_EQ(duracaoEmTexto(c.s), QLatin1String(c.texto)) << c.s;
}

// Rows "a", "b" and "g" count, giving 3; somebody still being called takes a place just like
// somebody inside. Refused, missed, busy and departed rows do not.
TEST(RegrasDaLigacao, OcupacaoContaSoQuemChamaOuEstaDentro) {
  const QList<QJsonObject> linhas{linha("a", "dentro"),  linha("b", "chamando"), linha("c", "recusado"), linha("d", "perdido"),
                                  linha("e", "ocupado"), linha("f", "fora"),     linha("g", "dentro")};
  EXPECT_EQ(ocupacaoDaLigacao(linhas), 3);
  EXPECT_EQ(ocupacaoDaLigacao({}), 0);
}

// My own row is skipped by profile id, then the choice falls in three steps: the first "dentro",
// else the first "chamando", else the first row left in whatever state. In the second case "c"
// wins although "b" comes earlier, because state outweighs position.
TEST(RegrasDaLigacao, OutroLadoPrefereDentroDepoisChamando) {
  const struct {
    const char* nome;
    QList<QJsonObject> linhas;
    const char* esperado;  // nullptr: nobody
  } casos[] = {
      {"só eu", {linha("eu", "dentro")}, nullptr},
      {"dentro ganha de chamando anterior", {linha("eu", "dentro"), linha("b", "chamando"), linha("c", "dentro")}, "c"},
      {"primeiro chamando", {linha("b", "recusado"), linha("c", "chamando"), linha("d", "chamando")}, "c"},
      {"senão a primeira outra linha", {linha("eu", "dentro"), linha("b", "fora"), linha("c", "perdido")}, "b"},
      {"minha linha nunca conta", {linha("eu", "chamando")}, nullptr},
  };
  for (const auto& c : casos) {
    const auto r = outroLado(c.linhas, QStringLiteral("eu"));
    // A missing result falls back to an empty object, so its id reads as "" and the comparison
    // fails cleanly instead of reading an empty optional.
    if (!c.esperado)
      EXPECT_FALSE(r) << c.nome;
    else
      EXPECT_EQ(r.value_or(QJsonObject{}).value(QLatin1String("perfil_id")).toString(), QLatin1String(c.esperado)) << c.nome;
  }
}

// The highest rank wins and a later peer replaces the current best only when strictly higher,
// which is why swapping "new" and "connecting" swaps the answer. An empty list gives "new", but a
// list holding only unknown names gives "closed", not the unknown name.
TEST(RegrasDaLigacao, ConexaoDaSalaPeloMelhorPar) {
  const struct {
    QStringList estados;
    const char* esperado;
  } casos[] = {
      {{}, "new"},
      {{"connecting", "connected"}, "connected"},
      {{"failed", "disconnected"}, "disconnected"},
      {{"new", "connecting"}, "new"},  // equal rank: the first peer stays
      {{"connecting", "new"}, "connecting"},
      {{"closed", "failed"}, "failed"},
      {{"", "qualquer"}, "closed"},   // no connection, unknown names rank 0
      {{"closed"}, "closed"},
  };
  for (const auto& c : casos) EXPECT_EQ(melhorConexao(c.estados), QLatin1String(c.esperado)) << c.estados.join(',').toStdString();
  EXPECT_EQ(rankDaConexao(QStringLiteral("connected")), 4);
  EXPECT_EQ(rankDaConexao(QStringLiteral("new")), rankDaConexao(QStringLiteral("connecting")));
}

// The delay is what is left of the current second, rounded to a millisecond: 12.3 leaves 700. On a
// whole second the wait is a full 1000, not 0. 0.0004 leaves 999.6, which rounds up to 1000, while
// 0.0006 leaves 999.4 and gives 999. Below zero the next whole second is 0, so -0.25 waits 250.
TEST(RegrasDaLigacao, PrimeiroTiqueNoProximoSegundoInteiro) {
  const struct {
    double s;
    int ms;
  } casos[] = {{12.3, 700}, {12.0, 1000}, {0, 1000}, {0.0004, 1000}, {0.0006, 999}, {59.999, 1}, {-0.25, 250}};
  for (const auto& c : casos) EXPECT_EQ(atrasoDoPrimeiroTique(c.s), c.ms) << c.s;
}

TEST(RegrasDoModo, AppAlvoDaSala) {
  const struct {
    std::optional<QString> meu;
    QStringList pares;
    std::optional<QString> alvo;
  } casos[] = {
      {QStringLiteral("b"), {"a", "a", "b"}, QStringLiteral("a")},
      {QStringLiteral("b"), {"a"}, QStringLiteral("a")},  // one each: "a" sorts first
      {QStringLiteral("a"), {"b"}, std::nullopt},
      {QStringLiteral("a"), {}, std::nullopt},
      {std::nullopt, {"a", "b"}, std::nullopt},
      {QStringLiteral("c"), {"b", "a", "b", "a"}, QStringLiteral("a")},
      {QStringLiteral("1"), {"1", "2"}, std::nullopt},
  };
  for (const auto& c : casos)
    EXPECT_EQ(appAlvoDaSala(c.meu, c.pares), c.alvo) << c.meu.value_or("-").toStdString() << " / " << c.pares.join(',').toStdString();
}

// The application is the text before the first dot, so "x.y.z" gives "x". A null string and an
// absent session both mean unknown, which differs from a session without a dot.
TEST(RegrasDoModo, AppDaSessao) {
  EXPECT_EQ(appDaSessao(QStringLiteral("b.7f3e")), QStringLiteral("b"));
  EXPECT_EQ(appDaSessao(QStringLiteral("7f3e")), QStringLiteral("1"));
  EXPECT_EQ(appDaSessao(QStringLiteral("x.y.z")), QStringLiteral("x"));
  EXPECT_EQ(appDaSessao(QString()), std::nullopt);
  EXPECT_EQ(appDaSessao(std::nullopt), std::nullopt);
  // A session without a dot is application "1": it joins the majority of "1" sessions.
  EXPECT_EQ(appAlvoDaSala(appDaSessao(QStringLiteral("2.aa")), {*appDaSessao(QStringLiteral("bb")), *appDaSessao(QStringLiteral("1.cc"))}),
            QStringLiteral("1"));
}

// A first value goes out at once. After that it takes a change of at least 5 ms or 15000 ms since
// the last send: from 120 sent at 1000, 125 and 115 go out but 116 does not, and 123 has to wait
// until 16000.
TEST(RegrasDoModo, QuandoALatenciaEEnviada) {
  const LatenciaEnviada nunca;
  EXPECT_TRUE(deveEnviarLatencia(nunca, 120, 1000));
  const LatenciaEnviada l{1000, 120};
  const struct {
    int ms;
    qint64 agora;
    bool envia;
  } casos[] = {{123, 2000, false}, {123, 15999, false}, {123, 16000, true}, {125, 2000, true},
               {115, 2000, true},  {116, 2000, false},  {120, 15999, false}};
  for (const auto& c : casos) EXPECT_EQ(deveEnviarLatencia(l, c.ms, c.agora), c.envia) << c.ms << " at " << c.agora;
}

TEST(RegrasDoModo, IdaEVoltaDoRelatorio) {
  // An invalid QVariant leaves the key out entirely, which tests a pair without the field rather
  // than one with an empty value.
  auto par = [](const char* estado, QVariant rtt) {
    QVariantMap m{{QStringLiteral("type"), QStringLiteral("candidate-pair")}, {QStringLiteral("state"), QLatin1String(estado)}};
    if (rtt.isValid()) m.insert(QStringLiteral("currentRoundTripTime"), rtt);
    return m;
  };
  webrtc::RTCStatsReport r;
  EXPECT_EQ(rttDoRelatorio(r), std::nullopt);
  r.insert(QStringLiteral("a"), par("succeeded", QVariant()));
  r.insert(QStringLiteral("b"), par("in-progress", 0.5));
  r.insert(QStringLiteral("c"), QVariantMap{{QStringLiteral("type"), QStringLiteral("remote-inbound-rtp")},
                                            {QStringLiteral("roundTripTime"), 0.9}});
  // Text is refused even though QVariant could convert "0.2" to a number.
  r.insert(QStringLiteral("d"), par("succeeded", QStringLiteral("0.2")));
  EXPECT_EQ(rttDoRelatorio(r), std::nullopt) << "no succeeded pair with a numeric round trip";
  // Seconds become rounded milliseconds: 0.0424 is 42.4 and gives 42, and 0.0126 below is 12.6 and
  // gives 13.
  r.insert(QStringLiteral("e"), par("succeeded", 0.0424));
  EXPECT_EQ(rttDoRelatorio(r), 42);
  r.insert(QStringLiteral("f"), par("succeeded", 0.0126));
  EXPECT_EQ(rttDoRelatorio(r), 13) << "the last one counts";
}

// Unknown entries leave both the sum and the divisor: 40 and 51 average 45.5, which rounds up to
// 46. With nothing known the result is empty, not 0.
TEST(RegrasDoModo, MediaIgnoraDesconhecidas) {
  EXPECT_EQ(mediaDasLatencias({}), std::nullopt);
  EXPECT_EQ(mediaDasLatencias({std::nullopt, std::nullopt}), std::nullopt);
  EXPECT_EQ(mediaDasLatencias({40, std::nullopt, 51}), 46);
  EXPECT_EQ(mediaDasLatencias({10, 11}), 11);
}

// The gain is the volume times 0.0007, held between 0.0001 and 1: 0.01 would give 0.000007 and is
// raised, 5000 would give 3.5 and is cut. Zero or less gives no gain at all instead of the lower
// bound.
TEST(RegrasDoModo, GanhoDoTomDeRetorno) {
  const struct {
    double volume;
    std::optional<double> ganho;
  } casos[] = {{100, 0.07}, {200, 0.14}, {0, std::nullopt}, {-3, std::nullopt}, {0.01, 0.0001}, {5000, 1.0}};
  for (const auto& c : casos) {
    const auto g = ganhoDoRetorno(c.volume);
    // This has to be an ASSERT: the expected value is dereferenced below on the strength of both
    // sides being present or absent together.
    ASSERT_EQ(g.has_value(), c.ganho.has_value()) << c.volume;
    if (g) {
      EXPECT_NEAR(*g, *c.ganho, 1e-12) << c.volume;
    }
  }
}

}  // namespace
