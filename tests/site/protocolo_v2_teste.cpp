// Realtime protocol vsn 2.0.0 frames, against frames written from the protocol's serializer:
// text arrays [join_ref, ref, topic, event, payload] and the binary user broadcast push.
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "site/realtime/protocolo_v2.h"

namespace {

using namespace realtime;

// Text that doesn't parse to an object gives an empty QJsonObject, with no failure reported here,
// so a typo in an expected literal shows up only as a mismatch in the comparison.
QJsonObject json(const char* s) { return QJsonDocument::fromJson(s).object(); }

// kind 3, then the byte lengths of join_ref, ref, topic, user event, metadata, then the encoding.
QByteArray empurrao(const QByteArray& joinRef, const QByteArray& ref, const QByteArray& topico, const QByteArray& evento,
                    const QByteArray& meta, quint8 codificacao, const QByteArray& corpo) {
  QByteArray b;
  b += char(3);
  // Each length takes one byte and counts UTF-8 bytes, not characters, so a field passed here must
  // stay within 255 bytes. With the kind and the encoding the header is 7 bytes.
  for (const QByteArray* c : {&joinRef, &ref, &topico, &evento, &meta}) b += char(c->size());
  b += char(codificacao);
  // The fields follow in the order of their lengths. The body has no length of its own: it is
  // whatever remains of the frame.
  return b + joinRef + ref + topico + evento + meta + corpo;
}

TEST(ProtocoloV2, LeTextoEmArray) {
  auto q = v2::lerTexto(R"(["1","2","realtime:sala:x","phx_join",{"config":{"private":true}}])");
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, json(R"({"join_ref":"1","ref":"2","topic":"realtime:sala:x","event":"phx_join","payload":{"config":{"private":true}}})"));
  q = v2::lerTexto(R"([null,"7","phoenix","heartbeat",{}])");
  ASSERT_TRUE(q);
  // The null join_ref must leave no key behind, since the whole objects are compared.
  EXPECT_EQ(*q, json(R"({"ref":"7","topic":"phoenix","event":"heartbeat","payload":{}})"));

  // In turn: an object instead of an array, four elements instead of five, a topic that is a
  // number, a null event, a numeric join_ref, cut JSON and empty text.
  for (const char* ruim : {R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"1"})", R"([null,"1","phoenix","heartbeat"])",
                           R"([null,"1",5,"heartbeat",{}])", R"([null,"1","phoenix",null,{}])", R"([1,"1","phoenix","heartbeat",{}])",
                           "[", ""}) {
    SCOPED_TRACE(ruim);
    EXPECT_FALSE(v2::lerTexto(ruim));
  }
}

TEST(ProtocoloV2, LeEmpurraoDeBroadcastBinario) {
  QString erro;
  auto q = v2::lerBinario(empurrao("3", "4", "realtime:sala:x", "sinal", R"({"persist":false})", 1, R"({"from":"p1","sdp":"v=0"})"), &erro);
  ASSERT_TRUE(q) << erro.toStdString();
  // The metadata leaves no trace in the result, and the body arrives parsed, nested under the user
  // event's name.
  EXPECT_EQ(*q, json(R"({"join_ref":"3","ref":"4","topic":"realtime:sala:x","event":"broadcast",
                         "payload":{"type":"broadcast","event":"sinal","payload":{"from":"p1","sdp":"v=0"}}})"));
  // Without refs (no ack asked): null ref, no join ref.
  q = v2::lerBinario(empurrao("", "", "realtime:t", "ação", "", 1, "{}"), &erro);
  ASSERT_TRUE(q) << erro.toStdString();
  // A missing key would read as Undefined, which differs from Null, so this also proves that ref
  // is present.
  EXPECT_EQ(q->value(QStringLiteral("ref")), QJsonValue(QJsonValue::Null));
  EXPECT_FALSE(q->contains(QStringLiteral("join_ref")));
  // "ação" has 4 characters but 6 bytes, so a length taken as characters would cut it.
  EXPECT_EQ(q->value(QStringLiteral("payload")).toObject().value(QStringLiteral("event")).toString(), QStringLiteral("ação"));

  struct Caso {
    const char* nome;
    QByteArray quadro;
  };
  QByteArray curto = empurrao("1", "2", "realtime:t", "e", "", 1, "{}");
  // Ten bytes keep the 7 of the header and 3 of the 13 that its lengths announce.
  curto.truncate(10);
  const QList<Caso> ruins{
      {"header cut", QByteArray("\x03\x01\x01", 3)},
      {"fields shorter than the lengths", curto},
      {"unknown kind", QByteArray("\x04") + empurrao("1", "2", "realtime:t", "e", "", 1, "{}").mid(1)},
      {"binary payload", empurrao("1", "2", "realtime:t", "e", "", 0, "\x01\x02")},
      {"payload not JSON", empurrao("1", "2", "realtime:t", "e", "", 1, "{")},
      {"topic of invalid UTF-8", empurrao("1", "2", "\xff\xfe", "e", "", 1, "{}")},
      {"empty event", empurrao("1", "2", "realtime:t", "", "", 1, "{}")},
  };
  for (const Caso& c : ruins) {
    SCOPED_TRACE(c.nome);
    // Emptied each round, so that a message left by the previous case can't satisfy the check
    // below.
    erro.clear();
    EXPECT_FALSE(v2::lerBinario(c.quadro, &erro));
    EXPECT_FALSE(erro.isEmpty());
  }
}

TEST(ProtocoloV2, EscreveArray) {
  const QJsonObject resposta = json(R"({"topic":"realtime:sala:x","event":"phx_reply","payload":{"status":"ok","response":{}},"ref":"2","join_ref":"1"})");
  // Both sides are parsed first, so spacing in the written text doesn't matter.
  EXPECT_EQ(QJsonDocument::fromJson(v2::escrever(resposta)),
            QJsonDocument::fromJson(R"(["1","2","realtime:sala:x","phx_reply",{"status":"ok","response":{}}])"));
  // No join_ref key and a null ref: both must still fill their places as null, or the topic would
  // shift position.
  const QJsonObject difusao = json(R"({"topic":"realtime:sala:x","event":"broadcast","payload":{"type":"broadcast","event":"estado","payload":{"from":"p1"}},"ref":null})");
  EXPECT_EQ(QJsonDocument::fromJson(v2::escrever(difusao)),
            QJsonDocument::fromJson(R"([null,null,"realtime:sala:x","broadcast",{"type":"broadcast","event":"estado","payload":{"from":"p1"}}])"));
}

}  // namespace
