// A private realtime channel lives only as long as the right that opened it: removing a member
// or ending a friendship closes the channels that right held, at once, in both directions. And
// clients of both protocol versions share one room.
#include <QTest>

#include <gtest/gtest.h>

#include "tests/site/realtime_mundo.h"
#include "tests/site/soquete_realtime.h"

namespace {

using teste::SiteDeTeste;
using teste::SoqueteRealtime;

QJsonObject mensagem(const QString& evento) {
  return {{QStringLiteral("type"), QStringLiteral("broadcast")}, {QStringLiteral("event"), evento},
          {QStringLiteral("payload"), QJsonObject{{QStringLiteral("x"), 1}}}};
}

bool aberto(SoqueteRealtime& s, const QString& topico, const QString& token) {
  return s.esperar(s.entrar(topico, token)).value(QStringLiteral("status")).toString() == QStringLiteral("ok");
}

TEST(Revogacao, MembroRemovidoPerdeSalaEPresencaDaComunidade) {
  auto& site = SiteDeTeste::i();
  const auto m = teste::MundoRealtime::criar(site);
  const QString sala = QStringLiteral("sala:") + m.sala, comunidade = QStringLiteral("presenca:com:") + m.k1;
  SoqueteRealtime ana(site), bia(site);
  ASSERT_TRUE(aberto(ana, sala, m.ana.accessToken));
  ASSERT_TRUE(aberto(bia, sala, m.bia.accessToken));
  ASSERT_TRUE(aberto(bia, comunidade, m.bia.accessToken));
  ana.esperar(ana.enviar(sala, QStringLiteral("broadcast"), mensagem(QStringLiteral("antes"))));
  bia.esperar(bia.enviar(sala, QStringLiteral("broadcast"), mensagem(QStringLiteral("dela"))));
  ASSERT_TRUE(teste::ate([&] { return bia.contar(sala, QStringLiteral("broadcast")) == 1 && ana.contar(sala, QStringLiteral("broadcast")) == 1; }));

  site.sqlAdmin(QStringLiteral("delete from public.membros where comunidade_id = $1 and perfil_id = $2"), {m.k1, m.bia.id});
  EXPECT_TRUE(teste::ate([&] { return bia.contar(sala, QStringLiteral("phx_close")) == 1 && bia.contar(comunidade, QStringLiteral("phx_close")) == 1; }, 1000));
  // Nothing more reaches the removed socket, and nothing it sends reaches the room.
  EXPECT_EQ(ana.esperar(ana.enviar(sala, QStringLiteral("broadcast"), mensagem(QStringLiteral("depois")))).value(QStringLiteral("status")).toString(),
            QStringLiteral("ok"));
  bia.enviar(sala, QStringLiteral("broadcast"), mensagem(QStringLiteral("ainda")));
  QTest::qWait(300);
  EXPECT_EQ(bia.contar(sala, QStringLiteral("broadcast")), 1);
  EXPECT_EQ(ana.contar(sala, QStringLiteral("broadcast")), 1);
  EXPECT_EQ(ana.contar(sala, QStringLiteral("phx_close")), 0);
  // And it cannot join again.
  EXPECT_FALSE(aberto(bia, sala, m.bia.accessToken));
}

TEST(Revogacao, FimDaAmizadeFechaAPresencaDoAmigoENaoADoDono) {
  auto& site = SiteDeTeste::i();
  const auto m = teste::MundoRealtime::criar(site);
  const QString deAna = QStringLiteral("presenca:user:") + m.ana.id, sala = QStringLiteral("sala:") + m.sala;
  SoqueteRealtime ana(site), caio(site);
  ASSERT_TRUE(aberto(caio, deAna, m.caio.accessToken));
  ASSERT_TRUE(aberto(ana, deAna, m.ana.accessToken));
  ASSERT_TRUE(aberto(ana, sala, m.ana.accessToken));

  site.sqlAdmin(QStringLiteral("delete from people.amizades where solicitante = $1 and destinatario = $2"), {m.ana.id, m.caio.id});
  EXPECT_TRUE(teste::ate([&] { return caio.contar(deAna, QStringLiteral("phx_close")) == 1; }, 1000));
  // Ana's own channels were asked again too, and stay, with what was sent to them meanwhile.
  QTest::qWait(300);
  EXPECT_EQ(ana.contar(deAna, QStringLiteral("phx_close")), 0);
  EXPECT_EQ(ana.esperar(ana.enviar(sala, QStringLiteral("broadcast"), mensagem(QStringLiteral("ok")))).value(QStringLiteral("status")).toString(),
            QStringLiteral("ok"));
}

// The app speaks vsn 1.0.0 and the web client 2.0.0 in one room: each gets the other's
// broadcasts and presence in its own form.
TEST(Versoes, ClientesDasDuasVersoesNaMesmaSala) {
  auto& site = SiteDeTeste::i();
  const auto m = teste::MundoRealtime::criar(site);
  const QString sala = QStringLiteral("sala:") + m.sala;
  SoqueteRealtime app(site), web(site, true);
  ASSERT_TRUE(aberto(app, sala, m.ana.accessToken));
  ASSERT_TRUE(aberto(web, sala, m.bia.accessToken));
  EXPECT_EQ(app.esperar(app.enviar(sala, QStringLiteral("broadcast"), mensagem(QStringLiteral("do-app")))).value(QStringLiteral("status")).toString(),
            QStringLiteral("ok"));
  EXPECT_EQ(web.esperar(web.enviar(sala, QStringLiteral("broadcast"), mensagem(QStringLiteral("da-web")))).value(QStringLiteral("status")).toString(),
            QStringLiteral("ok"));
  ASSERT_TRUE(teste::ate([&] { return app.contar(sala, QStringLiteral("broadcast")) == 1 && web.contar(sala, QStringLiteral("broadcast")) == 1; }));
  auto evento = [&](SoqueteRealtime& s) {
    for (const QJsonObject& q : s.quadros)
      if (q.value(QStringLiteral("event")).toString() == QStringLiteral("broadcast"))
        return q.value(QStringLiteral("payload")).toObject().value(QStringLiteral("event")).toString();
    return QString();
  };
  EXPECT_EQ(evento(app), QStringLiteral("da-web"));
  EXPECT_EQ(evento(web), QStringLiteral("do-app"));
}

}  // namespace

