// The signed-in state's presence and room engine over the real units, without a socket: what
// reaches the presence entry, and who may clear the presence room when a call leaves.
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/calls/presenca.h"
#include "app/calls/presenca_da_sala_real.h"
#include "app/state/presenca_do_lobby_real.h"
#include "app/state/sala_do_lobby_real.h"
#include "tests/support/relogio_falso.h"

namespace {

TEST(PresencaDoLobbyReal, AnuncioChegaInteiroAEntrada) {
  RelogioFalso relogio;
  Presenca p({});
  Presenca* servico = nullptr;
  PresencaDoLobbyReal adaptador([&] { return servico; });
  QSignalSpy mudou(&adaptador, &PresencaDoLobby::mudou);

  // Before the backend client exists there is no service: every call is a no-op.
  adaptador.iniciar(QStringLiteral("eu"));
  adaptador.anunciar({});
  EXPECT_TRUE(adaptador.porPessoa().isEmpty());
  EXPECT_FALSE(p.meuId());

  servico = &p;
  adaptador.iniciar(QStringLiteral("eu"));
  adaptador.definirComunidades({QStringLiteral("k1")});
  EXPECT_EQ(p.topicos(), (QStringList{"presenca:user:eu", "presenca:com:k1"}));
  AnuncioDoLobby a;
  a.nome = QStringLiteral("Eu");
  a.status = QStringLiteral("ausente");
  a.avatar = QStringLiteral("a.png");
  a.sala = QStringLiteral("s1");
  a.desde = relogio.agoraMs() - 5;
  a.midia = MidiaAnunciada{true, false, true, true};
  adaptador.anunciar(a);
  const QJsonObject e = *p.meuPayload();
  EXPECT_EQ(e.value("nome"), "Eu");
  EXPECT_EQ(e.value("status"), "ausente");
  EXPECT_EQ(e.value("avatar"), "a.png");
  EXPECT_EQ(e.value("sala"), "s1");
  EXPECT_EQ(e.value("desde").toDouble(), double(relogio.agoraMs() - 5));
  QJsonObject m = e.value("midia").toObject();
  m.remove("n");
  EXPECT_EQ(m, (QJsonObject{{"voz", true}, {"camera", false}, {"tela", true}, {"surdo", true}}));
  EXPECT_GT(mudou.count(), 0);  // the service's changes reach the Lobby

  adaptador.encerrar();
  EXPECT_FALSE(p.meuPayload());
}

// A Sala on a context without a backend: enough to leave, which is what decides the effects.
FabricaDeSala fabricaSobre(Presenca& p, RelogioFalso& relogio) {
  return fabricaCom([&p, &relogio] {
    ContextoSala c;
    c.peerId = QStringLiteral("peer-eu");
    c.relogio = &relogio;
    c.presenca = std::make_shared<PresencaDaSalaReal>([&p] { return &p; });
    return c;
  });
}

TEST(SalaDoLobbyReal, SoODonoDosEfeitosLimpaASalaDaPresenca) {
  struct Caso {
    bool dono;
    bool salaLimpa;
  };
  for (const Caso& caso : {Caso{true, true}, Caso{false, false}}) {
    SCOPED_TRACE(caso.dono);
    RelogioFalso relogio;
    Presenca p({});
    p.iniciar(QStringLiteral("eu"));
    // The newer call's room, already announced when the older engine is told to leave.
    p.anunciar({QStringLiteral("Eu"), QStringLiteral("sala-nova"), {}, {}, QJsonObject{{"voz", true}}, relogio.agoraMs()});
    ChamadaAtiva chamada;
    chamada.salaSlug = QStringLiteral("sala-velha");
    QPointer<SalaDoLobbyReal> s = new SalaDoLobbyReal(fabricaSobre(p, relogio), chamada, {{"id", "eu"}}, false, false, {});
    ASSERT_EQ(s->sala()->salaSlug(), "sala-velha");
    QList<std::optional<QString>> codigos;
    QObject::connect(s, &SalaDoLobby::saiu, [&](std::optional<QString>, std::optional<QString> c) { codigos << c; });

    s->sair(std::nullopt, QStringLiteral("motivo"), caso.dono);
    s->sair(std::nullopt, QStringLiteral("outra"), caso.dono);
    EXPECT_EQ(codigos, (QList<std::optional<QString>>{QStringLiteral("motivo")}));
    EXPECT_EQ(p.meuPayload()->value("sala").isNull(), caso.salaLimpa);
    // The adapter goes with its engine once the leave was reported.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(s);
  }
}

}  // namespace
