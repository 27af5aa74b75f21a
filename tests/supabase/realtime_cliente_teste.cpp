// The realtime client against ondrel-site: a private room (broadcast, presence, identity
// checks), row changes with filters and rules, and refusals by the rules.
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <memory>

#include "supabase/realtime/realtime.h"
#include "tests/site/realtime_mundo.h"
#include "tests/support/qcoro_teste.h"

namespace {

using supabase::CanalRealtime;
using supabase::ResultadoEnvio;
using supabase::StatusCanal;

// Used as a negative check: a refusal by the rules must not match, so that it can be told apart
// from a bad or expired token.
const QRegularExpression kErroDeToken(QStringLiteral("unauthorized|do not have permissions|invalidjwt|token has expired|jwt"),
                                      QRegularExpression::CaseInsensitiveOption);

// Keeps each reported status with its error text in order of arrival, so a later status does not
// hide an earlier one.
struct Statuses {
  QList<QPair<StatusCanal, QString>> vistos;
  bool tem(StatusCanal s) const {
    for (const auto& v : vistos)
      if (v.first == s) return true;
    return false;
  }
  // Text of the first channelError, or an empty string if none came; the assertions print it to
  // show why a join failed.
  QString erro() const {
    for (const auto& v : vistos)
      if (v.first == StatusCanal::channelError) return v.second;
    return {};
  }
};

class RealtimeCliente : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share the same users, rooms and
  // channels, while each test opens its own clients.
  static void SetUpTestSuite() { mundo = new teste::MundoRealtime(teste::MundoRealtime::criar(teste::SiteDeTeste::i())); }

  // The token is set before the client is handed out, so channels opened from it are judged by the
  // rules as user u.
  std::unique_ptr<supabase::Realtime> cliente(const teste::UsuarioTeste& u) {
    auto& site = teste::SiteDeTeste::i();
    auto rt = std::make_unique<supabase::Realtime>(site.origem(), site.anonKey());
    rt->definirToken(u.accessToken);
    return rt;
  }

  // Subscribes and waits for the first status.
  std::shared_ptr<Statuses> assinar(CanalRealtime* c) {
    // Shared with the callback, which holds its own reference: statuses that arrive after this
    // method returns, such as closed, still land in the object the test holds.
    auto s = std::make_shared<Statuses>();
    c->assinar([s](StatusCanal st, const QString& erro) { s->vistos.append({st, erro}); });
    // Any first status ends the wait, a refusal included, so callers must check for subscribed or
    // channelError themselves.
    EXPECT_TRUE(teste::ate([&] { return !s->vistos.isEmpty(); }, 10000)) << c->nome().toStdString();
    return s;
  }

  static teste::MundoRealtime* mundo;
};
teste::MundoRealtime* RealtimeCliente::mundo = nullptr;

// Follows two users through one private room: broadcasts, forged senders, presence, leaving and
// joining again. The steps build on each other, as later checks count messages received earlier.
TEST_F(RealtimeCliente, SalaPrivadaBroadcastEPresenca) {
  auto ana = cliente(mundo->ana);
  auto bia = cliente(mundo->bia);
  const QString topico = QStringLiteral("sala:") + mundo->sala;
  QList<QJsonObject> paraAna, paraBia;
  QStringList entradasVistasPorAna, saidasVistasPorAna;
  int sincronizacoesAna = 0;
  CanalRealtime* ca = ana->canal(topico, {true, QStringLiteral("peer-ana"), false, false});
  // The handlers are attached before the subscription starts, so the first messages and presence
  // updates find them in place. The event "*" takes broadcasts of every name.
  ca->aoBroadcast(QStringLiteral("*"), [&](const QJsonObject& m) { paraAna << m; })
      .aoSincronizarPresenca([&] { ++sincronizacoesAna; })
      .aoEntrarPresenca([&](const QString& chave, const auto&, const auto&) { entradasVistasPorAna << chave; })
      .aoSairPresenca([&](const QString& chave, const auto&, const auto&) { saidasVistasPorAna << chave; });
  // The last two flags are both on for Bia and both off for Ana: Bia gets her own broadcasts back
  // and her sends are acknowledged, so only her results can show a refusal by the server.
  CanalRealtime* cb = bia->canal(topico, {true, QStringLiteral("peer-bia"), true, true});
  // Registered as ESTADO but sent as estado below: the event name has to match without regard to
  // case.
  cb->aoBroadcast(QStringLiteral("ESTADO"), [&](const QJsonObject& m) { paraBia << m; })
      .aoBroadcast(QStringLiteral("falando"), [&](const QJsonObject& m) { paraBia << m; });
  auto sa = assinar(ca);
  auto sb = assinar(cb);
  // Both must have joined before anything is sent, as a broadcast reaches only those already in
  // the room.
  ASSERT_TRUE(sa->tem(StatusCanal::subscribed)) << sa->erro().toStdString();
  ASSERT_TRUE(sb->tem(StatusCanal::subscribed)) << sb->erro().toStdString();

  // Right after the join, before any presence track: still delivered. Self off for Ana, on for Bia.
  const QJsonObject estado{{QStringLiteral("payload"), QJsonObject{{QStringLiteral("from"), QStringLiteral("peer-ana")},
                                                                    {QStringLiteral("micOn"), true}}}};
  EXPECT_EQ(teste::esperar(ca->enviarBroadcast(QStringLiteral("estado"), estado)), ResultadoEnvio::ok);
  // Ana's send is not acknowledged, and frames of two sockets have no order between them: Bia
  // speaks once Ana's frame reached her.
  ASSERT_TRUE(teste::ate([&] { return paraBia.size() == 1; }));
  const QJsonObject falando{{QStringLiteral("payload"), QJsonObject{{QStringLiteral("from"), QStringLiteral("peer-bia")},
                                                                     {QStringLiteral("on"), true}}}};
  EXPECT_EQ(teste::esperar(cb->enviarBroadcast(QStringLiteral("falando"), falando)), ResultadoEnvio::ok);
  // Ana counts one message, Bia's, since her own does not come back. Bia counts two: Ana's estado
  // and the echo of her own falando.
  ASSERT_TRUE(teste::ate([&] { return paraAna.size() == 1 && paraBia.size() == 2; }));
  EXPECT_EQ(paraAna[0].value(QStringLiteral("event")).toString(), QStringLiteral("falando"));
  EXPECT_EQ(paraBia[0].value(QStringLiteral("payload")).toObject(), estado.value(QStringLiteral("payload")).toObject());

  // A sender naming another presence key, flat or wrapped, is dropped (Bia's ack reports it).
  EXPECT_EQ(teste::esperar(cb->enviarBroadcast(QStringLiteral("falando"),
                                               {{QStringLiteral("payload"), QJsonObject{{QStringLiteral("from"), QStringLiteral("peer-ana")}}}})),
            ResultadoEnvio::error);
  // Ana gets no acknowledgement, so this result says nothing about the forged sender and is not
  // checked.
  teste::esperar(ca->enviarBroadcast(QStringLiteral("estado"), {{QStringLiteral("from"), QStringLiteral("peer-bia")}}));
  // Names no sender and is let through. Sent after the forged one on the same socket, it serves as
  // a marker: the count goes from 2 to 3, not to 4.
  teste::esperar(ca->enviarBroadcast(QStringLiteral("estado"), {{QStringLiteral("payload"), QJsonObject{}}}));
  ASSERT_TRUE(teste::ate([&] { return paraBia.size() == 3; }));
  EXPECT_FALSE(paraBia[2].value(QStringLiteral("payload")).toObject().contains(QStringLiteral("from")));
  // Still one: Bia's forged falando was refused and did not reach Ana.
  EXPECT_EQ(paraAna.size(), 1);

  // Presence: own entries only.
  EXPECT_EQ(teste::esperar(ca->rastrear({{QStringLiteral("userId"), mundo->ana.id}, {QStringLiteral("nome"), QStringLiteral("Ana")}})),
            ResultadoEnvio::ok);
  // The presence key is Bia's own, but the entry carries Ana's userId, and that alone gets it
  // refused. The channel stays usable, as the next call shows.
  EXPECT_EQ(teste::esperar(cb->rastrear({{QStringLiteral("userId"), mundo->ana.id}, {QStringLiteral("nome"), QStringLiteral("Bia?")}})),
            ResultadoEnvio::error);
  EXPECT_EQ(teste::esperar(cb->rastrear({{QStringLiteral("userId"), mundo->bia.id}, {QStringLiteral("nome"), QStringLiteral("Bia")}})),
            ResultadoEnvio::ok);
  ASSERT_TRUE(teste::ate([&] { return ca->estadoPresenca().size() == 2 && cb->estadoPresenca().size() == 2; }));
  // Each key maps to a list of entries. Reading "Bia" and not "Bia?" shows that the refused entry
  // left no trace.
  EXPECT_EQ(ca->estadoPresenca().value(QStringLiteral("peer-bia")).value(0).value(QStringLiteral("nome")).toString(),
            QStringLiteral("Bia"));
  // phx_ref is Phoenix's internal reference for an entry; the client strips it before handing the
  // entry out.
  EXPECT_FALSE(ca->estadoPresenca().value(QStringLiteral("peer-bia")).value(0).contains(QStringLiteral("phx_ref")));
  EXPECT_TRUE(entradasVistasPorAna.contains(QStringLiteral("peer-bia")));
  // A lower bound, because the number of syncs depends on how the server groups the updates.
  EXPECT_GE(sincronizacoesAna, 2);

  // Re-tracking replaces the key's entry.
  EXPECT_EQ(teste::esperar(cb->rastrear({{QStringLiteral("userId"), mundo->bia.id}, {QStringLiteral("nome"), QStringLiteral("Bia 2")}})),
            ResultadoEnvio::ok);
  // Size and name are checked together: the old entry also has size 1, so size alone would pass
  // before the update arrived, and a second entry would mean it was added, not replaced.
  ASSERT_TRUE(teste::ate([&] {
    const auto metas = ca->estadoPresenca().value(QStringLiteral("peer-bia"));
    return metas.size() == 1 && metas[0].value(QStringLiteral("nome")).toString() == QStringLiteral("Bia 2");
  }));

  // Bia leaves: Ana sees the leave, Bia's channel reports "closed".
  teste::esperar(bia->removerCanal(cb));
  // No wait is needed, since closed has been reported by the time removerCanal completes.
  EXPECT_TRUE(sb->tem(StatusCanal::closed));
  // The leave reaches Ana on her own socket, in no order with Bia's reply.
  ASSERT_TRUE(teste::ate([&] { return !ca->estadoPresenca().contains(QStringLiteral("peer-bia")); }));
  EXPECT_TRUE(saidasVistasPorAna.contains(QStringLiteral("peer-bia")));

  // The same topic removed and joined again at once on one socket.
  teste::esperar(ana->removerCanal(ca));
  // A late reply to the old join or leave must not be taken for one to the new channel on the same
  // topic.
  CanalRealtime* de_novo = ana->canal(topico, {true, QStringLiteral("peer-ana"), false, false});
  auto sn = assinar(de_novo);
  EXPECT_TRUE(sn->tem(StatusCanal::subscribed)) << sn->erro().toStdString();
}

// Row changes must pass two gates: the filter of the binding and the read rules for the subscribed
// user. Ana writes, Caio listens, and one channel carries both bindings.
TEST_F(RealtimeCliente, MudancasDeLinhaPeloFiltroEPelasRegras) {
  auto& site = teste::SiteDeTeste::i();
  auto caio = cliente(mundo->caio);
  QList<supabase::MudancaLinha> vistas, deCanais;
  CanalRealtime* c = caio->canal(QStringLiteral("avisos:") + mundo->caio.id);
  c->aoMudar({QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("mensagens"), QStringLiteral("autor=eq.") + mundo->ana.id},
             [&](const supabase::MudancaLinha& m) { vistas << m; })
      .aoMudar({QStringLiteral("INSERT"), QStringLiteral("public"), QStringLiteral("canais"),
                QStringLiteral("comunidade_id=in.(") + mundo->k1 + QLatin1Char(',') + mundo->k2 + QLatin1Char(')')},
               [&](const supabase::MudancaLinha& m) { deCanais << m; });
  auto s = assinar(c);
  ASSERT_TRUE(s->tem(StatusCanal::subscribed)) << s->erro().toStdString();

  // Writes over REST as Ana and returns the first row of the reply; return=representation makes
  // the server send it. An empty corpo sends no body at all, as the DELETE needs.
  auto rest = [&](const QByteArray& metodo, const QString& caminho, const QJsonObject& corpo = {}) {
    const auto r = site.http(metodo, caminho, corpo.isEmpty() ? QByteArray() : QJsonDocument(corpo).toJson(),
                             mundo->ana.accessToken, {{"Prefer", "return=representation"}});
    EXPECT_LT(r.status, 300) << r.corpo.toStdString();
    return r.json().array().at(0).toObject();
  };
  // Hidden from Caio (K1), then visible (K2).
  rest("POST", QStringLiteral("/rest/v1/mensagens"),
       {{QStringLiteral("canal_id"), mundo->texto1}, {QStringLiteral("autor"), mundo->ana.id}, {QStringLiteral("conteudo"), QStringLiteral("só K1")}});
  // The generated id is kept to aim the update and delete at this row and to recognise it in the
  // DELETE event.
  const QString id = rest("POST", QStringLiteral("/rest/v1/mensagens"),
                          {{QStringLiteral("canal_id"), mundo->texto2}, {QStringLiteral("autor"), mundo->ana.id},
                           {QStringLiteral("conteudo"), QStringLiteral("oi")}})
                         .value(QStringLiteral("id"))
                         .toString();
  rest("PATCH", QStringLiteral("/rest/v1/mensagens?id=eq.") + id, {{QStringLiteral("conteudo"), QStringLiteral("editada")}});
  rest("DELETE", QStringLiteral("/rest/v1/mensagens?id=eq.") + id);
  // A row outside the filter of the second binding, then one inside.
  site.sqlAdmin(QStringLiteral("insert into public.canais (comunidade_id, tipo, nome) values ($1::uuid, 'texto', 'novo')"), {mundo->k2});

  ASSERT_TRUE(teste::ate([&] { return vistas.size() >= 3 && deCanais.size() >= 1; }));
  // Three and not four: the K1 message matches the filter on autor, but the rules hide it from
  // Caio. It was written first, so if delivered it would also take the place of "oi" at index 0.
  ASSERT_EQ(vistas.size(), 3);
  EXPECT_EQ(vistas[0].tipo, QStringLiteral("INSERT"));
  EXPECT_EQ(vistas[0].novo.value(QStringLiteral("conteudo")).toString(), QStringLiteral("oi"));
  EXPECT_EQ(vistas[0].tabela, QStringLiteral("mensagens"));
  EXPECT_FALSE(vistas[0].commitTimestamp.isEmpty());
  EXPECT_EQ(vistas[1].tipo, QStringLiteral("UPDATE"));
  EXPECT_EQ(vistas[1].novo.value(QStringLiteral("conteudo")).toString(), QStringLiteral("editada"));
  // An update carries the row before and after the change, so velho still has the text "oi".
  EXPECT_EQ(vistas[1].velho.value(QStringLiteral("conteudo")).toString(), QStringLiteral("oi"));
  EXPECT_EQ(vistas[2].tipo, QStringLiteral("DELETE"));
  // After a delete just the old row has content; novo stays empty.
  EXPECT_EQ(vistas[2].velho.value(QStringLiteral("id")).toString(), id);
  EXPECT_TRUE(vistas[2].novo.isEmpty());
  EXPECT_EQ(deCanais.size(), 1);
  EXPECT_EQ(deCanais[0].novo.value(QStringLiteral("nome")).toString(), QStringLiteral("novo"));
}

// Covers refusal at the join and refusal of a write after a successful join, which the server
// decides separately.
TEST_F(RealtimeCliente, RecusasPelasRegras) {
  auto caio = cliente(mundo->caio);
  // Not a member of K1: its room is closed to him, with a reason that is not a token problem.
  auto s = assinar(caio->canal(QStringLiteral("sala:") + mundo->sala, {true, QStringLiteral("peer-caio"), false, false}));
  ASSERT_TRUE(s->tem(StatusCanal::channelError));
  EXPECT_TRUE(s->erro().contains(QStringLiteral("You may not read from this Channel topic: sala:") + mundo->sala))
      << s->erro().toStdString();
  EXPECT_FALSE(kErroDeToken.match(s->erro()).hasMatch()) << s->erro().toStdString();

  // A friend reads Ana's presence topic but may not write to it.
  CanalRealtime* amigo = caio->canal(QStringLiteral("presenca:user:") + mundo->ana.id, {true, QStringLiteral("peer-caio"), false, false});
  auto sa = assinar(amigo);
  ASSERT_TRUE(sa->tem(StatusCanal::subscribed)) << sa->erro().toStdString();
  // Joining worked, so this error concerns writing alone, even though Caio names his own id.
  EXPECT_EQ(teste::esperar(amigo->rastrear({{QStringLiteral("id"), mundo->caio.id}})), ResultadoEnvio::error);
  // Bia is no friend of Ana.
  auto bia = cliente(mundo->bia);
  auto sb = assinar(bia->canal(QStringLiteral("presenca:user:") + mundo->ana.id, {true, QStringLiteral("peer-bia"), false, false}));
  EXPECT_TRUE(sb->tem(StatusCanal::channelError));

  // Own topic: the entry must name its own user in "id".
  CanalRealtime* meu = caio->canal(QStringLiteral("presenca:user:") + mundo->caio.id, {true, QStringLiteral("peer-caio"), false, false});
  // The temporary returned by assinar may go at the end of this statement, as the callback keeps
  // its own reference to the statuses.
  ASSERT_TRUE(assinar(meu)->tem(StatusCanal::subscribed));
  EXPECT_EQ(teste::esperar(meu->rastrear({{QStringLiteral("id"), mundo->ana.id}})), ResultadoEnvio::error);
  // Sent on the same channel right after the refusal: a rejected entry must not close the channel,
  // and extra fields beside id are accepted.
  EXPECT_EQ(teste::esperar(meu->rastrear({{QStringLiteral("id"), mundo->caio.id}, {QStringLiteral("cliente"), QStringLiteral("app")}})),
            ResultadoEnvio::ok);
}

}  // namespace
