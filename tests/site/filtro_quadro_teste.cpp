// The row filter of a change binding and the text of the frames the feed writes by hand.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "site/realtime/conexao_realtime.h"
#include "site/realtime/filtro.h"

namespace {

// Two pure text conversions of the change feed are checked here without a server or database. In
// the first test a filter string goes through Filtro::ler, and the resulting filter is asked by
// casa whether one fixed row matches. In the second, strings go through textoJson and are read
// back by Qt's own JSON parser, so the escaping is judged by an independent reader.
TEST(FiltroMudancas, CompararTextoENumero) {
  const QJsonObject linha{{QStringLiteral("id"), QStringLiteral("4a5e0c1d-9f3b-4e2a-8c7d-1b2a3c4d5e6f")},
                          {QStringLiteral("n"), 10},
                          {QStringLiteral("x"), 1.5},
                          {QStringLiteral("s"), QStringLiteral("beta")},
                          {QStringLiteral("b"), true},
                          {QStringLiteral("nada"), QJsonValue::Null}};
  const struct {
    const char* filtro;
    bool casa;
  } casos[] = {
      {"id=eq.4a5e0c1d-9f3b-4e2a-8c7d-1b2a3c4d5e6f", true},
      {"id=eq.4a5e0c1d-9f3b-4e2a-8c7d-1b2a3c4d5e60", false},
      {"id=neq.4a5e0c1d-9f3b-4e2a-8c7d-1b2a3c4d5e60", true},
      {"n=eq.10", true},
      {"n=eq.10.0", true},  // numbers compare as numbers
      {"n=gt.9", true},     // not as text, where "10" < "9"
      {"n=lt.9", false},
      {"x=gte.1.5", true},
      {"x=lt.1e1", true},
      {"s=gt.alfa", true},  // text orders as text
      {"s=lte.alfa", false},
      {"s=in.(alfa,\"beta\")", true},
      {"s=in.(alfa,gama)", false},
      {"b=eq.true", true},
      {"nada=eq.null", false},  // null matches nothing
      {"falta=eq.1", false},
  };
  for (const auto& c : casos) {
    QString erro;
    // Every case must parse, even those that match nothing: a missing column such as falta is a
    // false answer from casa and not a parse error. The assert also guards the dereference of f
    // below.
    const auto f = realtime::Filtro::ler(QString::fromUtf8(c.filtro), &erro);
    ASSERT_TRUE(f) << c.filtro << ": " << erro.toStdString();
    EXPECT_EQ(f->casa(linha), c.casa) << c.filtro;
  }
}

TEST(QuadroMudancas, TextoJsonLidoDeVoltaEOOriginal) {
  for (const QString& t : {QStringLiteral("avisos:abc"), QStringLiteral("com \"aspas\" e \\ barra"), QStringLiteral("linha\nnova\ttab\x01"),
                           QStringLiteral("ação ü 日本")}) {
    const QByteArray j = realtime::textoJson(t);
    // textoJson gives a bare JSON string, so the brackets turn it into an array that QJsonDocument
    // can hold.
    const QJsonDocument d = QJsonDocument::fromJson("[" + j + "]");
    ASSERT_TRUE(d.isArray()) << j.toStdString();
    EXPECT_EQ(d.array().at(0).toString(), t);
  }
}

}  // namespace
