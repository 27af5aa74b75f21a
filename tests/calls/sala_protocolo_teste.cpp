// The room channel as the web client sees it: the frames two engines put on the wire, captured
// by a third member of the room and held against hand-written models (exact keys, null versus
// missing, the envelope); and hostile input that a member of the room can send.
#include <gtest/gtest.h>

#include <QSet>

#include "app/calls/protocolo_sala.h"
#include "tests/calls/quadro_modelo.h"
#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"

using namespace teste;

namespace {

// A member of the room listening to every broadcast, tracking no presence.
struct Ouvinte {
  // One Realtime client per listener, apart from the sessions' own, so what it captures has gone
  // over the wire.
  std::unique_ptr<supabase::Realtime> rt;
  // Whole envelopes (type, event, payload) in arrival order; nothing is removed, so a frame found
  // once can be looked up again later.
  QList<QJsonObject> quadros;
  // Returns once the channel is subscribed, or records a failure after 10 seconds. The handler is
  // registered before subscribing so that no early frame is missed. It captures `this`, so the
  // object must stay at the address where it was built.
  explicit Ouvinte(const UsuarioTeste& u, const QString& sala) {
    SiteDeTeste& site = SiteDeTeste::i();
    rt = std::make_unique<supabase::Realtime>(site.origem(), site.anonKey());
    rt->definirToken(u.accessToken);
    supabase::CanalRealtime* c = rt->canal(QStringLiteral("sala:") + sala, {true, QStringLiteral("ouvinte"), false, false});
    c->aoBroadcast(QStringLiteral("*"), [this](const QJsonObject& m) { quadros << m; });
    bool inscrito = false;
    c->assinar([&inscrito](supabase::StatusCanal s, const QString&) { inscrito = inscrito || s == supabase::StatusCanal::subscribed; });
    EXPECT_TRUE(ate([&] { return inscrito; }, 10000));
  }
  // Exact match on the event name, arrival order kept; an event not yet seen gives an empty list.
  QList<QJsonObject> de(const QString& evento) const {
    QList<QJsonObject> r;
    for (const QJsonObject& q : quadros)
      if (q.value(QStringLiteral("event")) == evento) r << q;
    return r;
  }
  // The fields of the first "sinal" of `from` that has `chave`.
  std::optional<QJsonObject> sinal(const QString& from, const QString& chave) const {
    // Tests that the key is present, not what it holds, so a field sent as null still counts.
    // Callers poll this until it has a value.
    for (const QJsonObject& q : de(protocolo::kSinal)) {
      const QJsonObject c = q.value(QStringLiteral("payload")).toObject();
      if (c.value(QStringLiteral("from")) == from && c.contains(chave)) return c;
    }
    return std::nullopt;
  }
};

// The world and the listening user are created once for the suite and shared, so the tests enter
// the same room. Each test builds its own sessions.
class SalaProtocolo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SiteDeTeste& site = SiteDeTeste::i();
    mundo = new MundoRealtime(MundoRealtime::criar(site));
    ouvinte = new UsuarioTeste(site.criarUsuario());
    // The six characters cut from a random md5 make the nickname differ from one run to the next.
    site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'ouvinte' || substr(md5(random()::text), 1, 6))"),
                  {ouvinte->id});
    // Membership of k1 is what lets this third user stand in the room's channel beside ana and
    // bia.
    site.sqlAdmin(QStringLiteral("insert into public.membros (comunidade_id, perfil_id) values ($1, $2)"), {mundo->k1, ouvinte->id});
  }
  static MundoRealtime* mundo;
  static UsuarioTeste* ouvinte;
};
MundoRealtime* SalaProtocolo::mundo = nullptr;
UsuarioTeste* SalaProtocolo::ouvinte = nullptr;

TEST_F(SalaProtocolo, QuadrosNoFio) {
  // Must come before either session enters: the first offers and "estado" frames are sent during
  // entry, and the checks below need them in the capture.
  Ouvinte o(*ouvinte, mundo->sala);
  Sessao a(mundo->ana, QStringLiteral("ana"));
  Sessao b(mundo->bia, QStringLiteral("bia"));
  a.criar(mundo->sala);
  esperar(a.sala->entrar());
  b.criar(mundo->sala);
  esperar(b.sala->entrar());
  ASSERT_TRUE(ate([&] { return a.conectadoA(b.ctx.peerId) && b.conectadoA(a.ctx.peerId); }, 15000));
  // A separate wait, because the listener's copies travel on its own connection and may arrive
  // after the two peers are already connected. It also makes the dereferences of `sinal` below
  // valid.
  ASSERT_TRUE(ate([&] { return o.sinal(a.ctx.peerId, QStringLiteral("candidatos")) && o.sinal(b.ctx.peerId, QStringLiteral("descricao")); }, 5000));

  // A's "estado" with the microphone open, every value.
  std::optional<QJsonObject> estadoDeA;
  // Runs to the end without breaking, so the latest matching frame wins. Comparing with
  // QJsonValue(true) is strict on type: a 1 or a "true" would not match.
  for (const QJsonObject& q : o.de(protocolo::kEstado)) {
    const QJsonObject c = q.value(QStringLiteral("payload")).toObject();
    if (c.value(QStringLiteral("from")) == a.ctx.peerId && c.value(QStringLiteral("micOn")) == QJsonValue(true)) estadoDeA = c;
  }
  ASSERT_TRUE(estadoDeA);
  // Compared as a whole object: an extra key, a missing key, or a null where a value is due makes
  // it unequal. With no screen shared `telaStreamId` is an explicit null, whereas `sfuTrilhas` is
  // an empty array.
  const QJsonObject esperado{{QStringLiteral("from"), a.ctx.peerId},
                             {QStringLiteral("sharing"), false},
                             {QStringLiteral("cameraOn"), false},
                             {QStringLiteral("micOn"), true},
                             {QStringLiteral("deafened"), false},
                             {QStringLiteral("telaStreamId"), QJsonValue::Null},
                             {QStringLiteral("cameraStreamId"), a.sala->streamDaCamera()->id()},
                             {QStringLiteral("assistindo"), QJsonValue::Null},
                             {QStringLiteral("sfuSessao"), QJsonValue::Null},
                             {QStringLiteral("sfuTrilhas"), QJsonArray{}},
                             {QStringLiteral("modo"), QStringLiteral("malha")}};
  EXPECT_EQ(*estadoDeA, esperado);
  EXPECT_TRUE(a.sala->streamDaCamera()->id().startsWith(QLatin1String("cam-")));

  const QJsonObject descricao = *o.sinal(b.ctx.peerId, QStringLiteral("descricao"));
  EXPECT_EQ(descricao.value(QStringLiteral("to")), a.ctx.peerId);
  EXPECT_TRUE(descricao.value(QStringLiteral("dePc")).isString());
  const QJsonObject candidatos = *o.sinal(a.ctx.peerId, QStringLiteral("candidatos"));
  for (const QJsonValue& c : candidatos.value(QStringLiteral("candidatos")).toArray())
    EXPECT_TRUE(c.toObject().value(QStringLiteral("candidate")).toString().startsWith(QLatin1String("candidate:")));
  // The first offer a side makes knows no connection of the other yet.
  bool algumaSemParaPc = false;
  // `isNull` holds for an explicit null only; a missing "paraPc" reads as undefined and would not
  // count. So this also pins that the key is sent.
  for (const QJsonObject& q : o.de(protocolo::kSinal)) {
    const QJsonObject c = q.value(QStringLiteral("payload")).toObject();
    if (c.value(QStringLiteral("descricao")).toObject().value(QStringLiteral("type")) == QLatin1String("offer") &&
        c.value(QStringLiteral("paraPc")).isNull())
      algumaSemParaPc = true;
  }
  EXPECT_TRUE(algumaSemParaPc);
  // Both built their connection at once and both offered (glare); one connection resulted.
  for (const QString& quem : {a.ctx.peerId, b.ctx.peerId}) {
    // Looked up per sender, since one side's offer must not stand in for the other's.
    bool ofereceu = false;
    for (const QJsonObject& q : o.de(protocolo::kSinal)) {
      const QJsonObject c = q.value(QStringLiteral("payload")).toObject();
      ofereceu = ofereceu || (c.value(QStringLiteral("from")) == quem &&
                              c.value(QStringLiteral("descricao")).toObject().value(QStringLiteral("type")) == QLatin1String("offer"));
    }
    EXPECT_TRUE(ofereceu) << quem.toStdString();
  }

  // An offer aimed at a connection B no longer has gets "reiniciar" with the offer's "dePc".
  SalaTeste::receberSinal(*b.sala, protocolo::sinal(b.ctx.peerId, a.ctx.peerId, QStringLiteral("pc-de-a"),
                                                    QStringLiteral("pc-que-ja-nao-existe"),
                                                    {{QStringLiteral("descricao"), QJsonObject{{QStringLiteral("type"), QStringLiteral("offer")},
                                                                                               {QStringLiteral("sdp"), QStringLiteral("v=0")}}}}));
  // The offer was handed straight to B's engine and A never sent it, but B's reply goes through
  // the channel, where the listener picks it up.
  ASSERT_TRUE(ate([&] { return o.sinal(b.ctx.peerId, QStringLiteral("reiniciar")).has_value(); }, 5000));
  const QJsonObject reiniciar = *o.sinal(b.ctx.peerId, QStringLiteral("reiniciar"));
  // The two ids swap roles in the reply: "pc-de-a", the offer's sender, becomes "paraPc", and
  // "dePc" names the connection B holds now, not the stale one the offer asked for.
  EXPECT_EQ(reiniciar, (QJsonObject{{QStringLiteral("to"), a.ctx.peerId},
                                    {QStringLiteral("from"), b.ctx.peerId},
                                    {QStringLiteral("dePc"), b.sala->par(a.ctx.peerId)->id},
                                    {QStringLiteral("paraPc"), QStringLiteral("pc-de-a")},
                                    {QStringLiteral("reiniciar"), true}}));

  // "falando" (the test tones make both sides speak on their own too: look for A's frame).
  SalaTeste::enviar(*a.sala, protocolo::kFalando, protocolo::falando(a.ctx.peerId, true));
  // The full envelope, so the search also pins "type" and "event" and that nothing else surrounds
  // the payload.
  const QJsonObject falandoDeA{
      {QStringLiteral("type"), QStringLiteral("broadcast")},
      {QStringLiteral("event"), QStringLiteral("falando")},
      {QStringLiteral("payload"), QJsonObject{{QStringLiteral("from"), a.ctx.peerId}, {QStringLiteral("on"), true}}}};
  ASSERT_TRUE(ate([&] { return o.de(protocolo::kFalando).contains(falandoDeA); }, 5000));
  ASSERT_TRUE(ate([&] { return b.sala->par(a.ctx.peerId)->falando; }, 5000));

  // Every frame either engine sent fits the model of its kind, sender and addressee among the two.
  const QJsonObject modelos = quadros::modelos();
  ASSERT_FALSE(modelos.isEmpty());
  QSet<QString> vistos;
  for (const QJsonObject& q : o.quadros) {
    const QString evento = q.value(QStringLiteral("event")).toString();
    // The model is named after the event, except that a "sinal" is split by the field it carries:
    // one with "candidatos" is held against "sinal-candidatos".
    QString modelo = evento;
    if (evento == protocolo::kSinal)
      for (const char* k : {"descricao", "candidatos", "reiniciar"})
        if (q.value(QStringLiteral("payload")).toObject().contains(QLatin1String(k))) modelo = evento + u'-' + QLatin1String(k);
    ASSERT_TRUE(modelos.contains(modelo)) << quadros::detalhe::json(q).toStdString();
    // Filled by `diferenca` with the names the model binds in this frame. Declared inside the loop
    // so that a sender bound in one frame cannot carry over to the next.
    QHash<QString, QString> nomes;
    EXPECT_EQ(quadros::diferenca(modelos.value(modelo), q, nomes).toStdString(), "") << quadros::detalhe::json(q).toStdString();
    // An unbound "de" reads as an empty string, which equals neither peer id; only "pedir-estado"
    // may pass that way.
    EXPECT_TRUE(nomes.value(QStringLiteral("de")) == a.ctx.peerId || nomes.value(QStringLiteral("de")) == b.ctx.peerId ||
                evento == protocolo::kPedirEstado);
    // Only kinds whose model binds an addressee are checked here; the others go to the whole room.
    if (nomes.contains(QStringLiteral("para"))) {
      EXPECT_NE(nomes.value(QStringLiteral("para")), nomes.value(QStringLiteral("de")));
    }
    vistos << modelo;
  }
  // Guards against a loop that passes because a kind never turned up. The "reiniciar" and
  // "falando" provoked above make sure of those two.
  for (const char* m : {"estado", "pedir-estado", "falando", "sinal-descricao", "sinal-candidatos", "sinal-reiniciar"}) EXPECT_TRUE(vistos.contains(QLatin1String(m))) << m;

}

TEST_F(SalaProtocolo, EntradaHostilNaoDerrubaOsPares) {
  Sessao a(mundo->ana, QStringLiteral("ana"), QStringLiteral("ondrel.tom.440"));
  Sessao b(mundo->bia, QStringLiteral("bia"), QStringLiteral("ondrel.tom.660"));
  a.criar(mundo->sala);
  esperar(a.sala->entrar());
  b.criar(mundo->sala);
  esperar(b.sala->entrar());
  ASSERT_TRUE(ate([&] { return a.conectadoA(b.ctx.peerId) && b.conectadoA(a.ctx.peerId); }, 15000));
  const QString pa = a.ctx.peerId;
  const QString pb = b.ctx.peerId;
  // A signal from A to B carrying both current connection ids, so that B judges the content and
  // not the address. The ids are read at each call, so a connection replaced by an earlier case is
  // still named correctly.
  auto deA = [&](const QJsonObject& conteudo) {
    return protocolo::sinal(pb, pa, a.sala->par(pb)->id, b.sala->par(pa)->id, conteudo);
  };
  QJsonArray muitos;
  // The candidates all differ, and the address octets stay valid: i = 9999 gives 9999 / 250 = 39
  // and 9999 % 250 = 249, hence 10.9.39.249.
  for (int i = 0; i < 10000; ++i)
    muitos << QJsonObject{{QStringLiteral("candidate"), QStringLiteral("candidate:%1 1 udp 1 10.9.%2.%3 9 typ host").arg(i).arg(i / 250).arg(i % 250)},
                          {QStringLiteral("sdpMid"), QStringLiteral("audio0")},
                          {QStringLiteral("sdpMLineIndex"), 0}};

  // The lambdas hold references to the sessions and locals of this test. An ASSERT inside one
  // leaves only the lambda, so the common checks in the loop still run after it.
  struct Caso {
    const char* nome;
    std::function<void()> injetar;
  };
  const QList<Caso> casos{
      {"sinal de outra chave", [&] {
         // "intruso" never entered the room; the loop then checks that no peer was created for it.
         SalaTeste::receberSinal(*b.sala, protocolo::sinal(pb, QStringLiteral("intruso"), QStringLiteral("x"), std::nullopt,
                                                           {{QStringLiteral("reiniciar"), true}}));
       }},
      {"SDP ilegivel", [&] {
         SalaTeste::receberSinal(*b.sala, deA({{QStringLiteral("descricao"), QJsonObject{{QStringLiteral("type"), QStringLiteral("answer")},
                                                                                        {QStringLiteral("sdp"), QStringLiteral("isto não é SDP")}}}}));
       }},
      {"10000 candidatos", [&] { SalaTeste::receberSinal(*b.sala, deA({{QStringLiteral("candidatos"), muitos}})); }},
      {"enxurrada de estado", [&] {
         // 2000 different senders, so no state replaces another; the loop's limit of 64 shows that
         // B does not keep them all.
         for (int i = 0; i < 2000; ++i)
           SalaTeste::aplicarEstado(*b.sala, {{QStringLiteral("from"), QStringLiteral("falso-%1").arg(i)}, {QStringLiteral("micOn"), true}});
       }},
      {"reiniciar para uma conexão que não é a atual", [&] {
         const QString antes = b.sala->par(pa)->id;
         SalaTeste::receberSinal(*b.sala, protocolo::sinal(pb, pa, a.sala->par(pb)->id, QStringLiteral("outra"),
                                                           {{QStringLiteral("reiniciar"), true}}));
         // The queue has to be empty before comparing: while the signal is still waiting, the id
         // would be unchanged whatever B does with it.
         ASSERT_TRUE(ate([&] { return SalaTeste::filas(*b.sala) == 0; }, 5000));
         EXPECT_EQ(b.sala->par(pa)->id, antes);
       }},
      {"resposta para uma conexão que já não existe", [&] {
         // Counts B's log lines, not frames.
         const int quadros = int(b.registros.size());
         SalaTeste::receberSinal(*b.sala, protocolo::sinal(pb, pa, a.sala->par(pb)->id, QStringLiteral("velha"),
                                                           {{QStringLiteral("descricao"), QJsonObject{{QStringLiteral("type"), QStringLiteral("answer")},
                                                                                                      {QStringLiteral("sdp"), QStringLiteral("v=0")}}}}));
         ASSERT_TRUE(ate([&] { return SalaTeste::filas(*b.sala) == 0; }, 5000));
         EXPECT_EQ(b.registros.size(), quadros);  // dropped without a word
       }},
      {"falando de quem não está", [&] {
         // Compared right after the call, with no wait between.
         const int antes = b.sala->versaoDeFala.valor();
         SalaTeste::aplicarFalando(*b.sala, {{QStringLiteral("from"), QStringLiteral("falso-1")}, {QStringLiteral("on"), true}});
         EXPECT_EQ(b.sala->versaoDeFala.valor(), antes);
       }},
  };
  // The cases share one pair of sessions and run in order, so each meets the room as the previous
  // ones left it.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    c.injetar();
    // Handled (or dropped) without taking the room down.
    ASSERT_TRUE(ate([&] { return SalaTeste::filas(*b.sala) == 0; }, 10000));
    EXPECT_EQ(b.sala->pares().size(), 1);
    EXPECT_TRUE(b.sala->par(pa));
    EXPECT_FALSE(b.sala->par(QStringLiteral("intruso")));
    EXPECT_LE(b.sala->estadosPendentes(), 64);
    // Polled because a case may make the pair reconnect; what counts is that both sides end up
    // connected.
    EXPECT_TRUE(ate([&] { return a.conectadoA(pb) && b.conectadoA(pa); }, 15000));
  }
  // One such line from the whole run is enough; it is not tied to a particular case.
  EXPECT_TRUE(b.registrou(QStringLiteral("Falha ao processar sinal")));
  // A connected state alone does not show that media flows, so sound is measured in both
  // directions after the last case.
  EXPECT_TRUE(ate([&] { return a.nivelDe(pb) > kComSom && b.nivelDe(pa) > kComSom; }, 10000));
}

}  // namespace
