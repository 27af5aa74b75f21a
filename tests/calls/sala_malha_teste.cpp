// Two sessions in one community voice room through the site: the join's steps and verdicts,
// peers both ways, the mesh connected with each one's tone arriving at the other's output (and
// not its own), also when both offer at once and after a rebuild.
#include <gtest/gtest.h>

#include <QThread>

#include "app/calls/protocolo_sala.h"
#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"
#include "tests/support/ferramenta.h"

using namespace teste;

namespace {

class SalaMalha : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SiteDeTeste& site = SiteDeTeste::i();
    mundo = new MundoRealtime(MundoRealtime::criar(site));
    davi = new UsuarioTeste(site.criarUsuario());
    site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'davi' || substr(md5(random()::text), 1, 6))"), {davi->id});
    site.sqlAdmin(QStringLiteral("insert into public.membros (comunidade_id, perfil_id) values ($1, $2)"), {mundo->k1, davi->id});
    som = new SomDasSalas;
    if (!som->iniciar()) {
      delete som;
      som = nullptr;
    }
  }
  // The sound server goes with the suite: a daemon left running would outlive the test program.
  static void TearDownTestSuite() {
    delete som;
    som = nullptr;
  }
  void SetUp() override {
    if (!som) ONDREL_SEM_FERRAMENTA("these tests listen to each engine's output on a PulseAudio server of their own");
  }
  static MundoRealtime* mundo;
  static UsuarioTeste* davi;
  static SomDasSalas* som;

  // A joins, then B; both connected and hearing each other.
  void entrarOsDois(Sessao& a, Sessao& b) {
    a.criar(mundo->sala);
    esperar(a.sala->entrar());
    b.criar(mundo->sala);
    esperar(b.sala->entrar());
    ASSERT_TRUE(ate([&] { return a.conectadoA(b.ctx.peerId) && b.conectadoA(a.ctx.peerId); }, 15000));
  }
  // Each one's track carries sound, and each output plays the others' tones, not its own (a
  // session hearing itself, or noise, fails).
  static bool seOuvem(const QList<Sessao*>& ss) {
    const bool niveis = ate(
        [&] {
          for (Sessao* a : ss)
            for (Sessao* b : ss)
              if (a != b && a->nivelDe(b->ctx.peerId) <= kComSom) return false;
          return true;
        },
        10000);
    std::string detalhe;
    const bool tons = niveis && som->todosOuvem({ss.begin(), ss.end()}, &detalhe);
    EXPECT_TRUE(!niveis || tons) << detalhe;
    return tons;
  }
  static bool ouvemUmAoOutro(Sessao& a, Sessao& b) { return seOuvem({&a, &b}); }
};
MundoRealtime* SalaMalha::mundo = nullptr;
UsuarioTeste* SalaMalha::davi = nullptr;
SomDasSalas* SalaMalha::som = nullptr;

TEST_F(SalaMalha, DuasSessoesEntramSeVeemESeOuvem) {
  Sessao a(mundo->ana, QStringLiteral("ana"), QStringLiteral("ondrel.tom.440"));
  Sessao b(mundo->bia, QStringLiteral("bia"), QStringLiteral("ondrel.tom.660"));
  som->tocarEm(a, 440);
  som->tocarEm(b, 660);
  a.criar(mundo->sala);
  esperar(a.sala->entrar());
  const QStringList passos{QStringLiteral("sessao"), QStringLiteral("perfil"), QStringLiteral("sala"), QStringLiteral("voz")};
  EXPECT_EQ(a.sala->passos.valor(), passos);
  EXPECT_EQ(a.sala->falha.valor(), std::nullopt);
  EXPECT_EQ(a.sala->veredito.valor(), QStringLiteral("sozinho"));
  EXPECT_TRUE(a.sala->temRelay());
  EXPECT_TRUE(a.sala->micOn());

  b.criar(mundo->sala);
  esperar(b.sala->entrar());
  EXPECT_EQ(b.sala->passos.valor(), passos);
  EXPECT_EQ(b.sala->veredito.valor(), QStringLiteral("tudo-certo"));

  ASSERT_TRUE(ate([&] { return a.sala->par(b.ctx.peerId) && b.sala->par(a.ctx.peerId); }, 5000));
  EXPECT_EQ(a.sala->contaDoPar().value(b.ctx.peerId), mundo->bia.id);
  EXPECT_EQ(b.sala->contaDoPar().value(a.ctx.peerId), mundo->ana.id);
  EXPECT_EQ(a.sala->par(b.ctx.peerId)->nome, QStringLiteral("bia"));
  // Distinct sessions of the room channel.
  const auto conexaoA = b.sala->par(a.ctx.peerId)->conexao;
  const auto conexaoB = a.sala->par(b.ctx.peerId)->conexao;
  ASSERT_TRUE(conexaoA && conexaoB);
  EXPECT_NE(*conexaoA, *conexaoB);
  // "estado" went both ways: each knows the other's microphone and camera stream.
  ASSERT_TRUE(ate([&] { return a.sala->par(b.ctx.peerId)->micOn && b.sala->par(a.ctx.peerId)->micOn; }, 5000));
  EXPECT_EQ(a.sala->par(b.ctx.peerId)->cameraStreamId, b.sala->streamDaCamera()->id());

  ASSERT_TRUE(ate([&] { return a.conectadoA(b.ctx.peerId) && b.conectadoA(a.ctx.peerId); }, 15000));
  EXPECT_TRUE(ouvemUmAoOutro(a, b)) << a.nivelDe(b.ctx.peerId) << " " << b.nivelDe(a.ctx.peerId);
  // The camera stream the peer announced is the one its voice arrived on.
  EXPECT_TRUE(a.sala->par(b.ctx.peerId)->streamDaCamera);
  // The join tone on A's first sync; B came in within 5 s of it, so no second one.
  EXPECT_EQ(a.midia->tons, (QList<QList<double>>{{587.33, 880.0}}));

  esperar(b.sala->sair());
  EXPECT_EQ(b.saidas.size(), 1);
  ASSERT_TRUE(ate([&] { return !a.sala->par(b.ctx.peerId); }, 5000));
  EXPECT_EQ(a.midia->tons.last(), (QList<double>{880.0, 587.33}));
}

}  // namespace

namespace {

TEST_F(SalaMalha, ReconstrucaoPedidaPorUmLadoReconectaOsDois) {
  Sessao a(mundo->ana, QStringLiteral("ana"), QStringLiteral("ondrel.tom.440"));
  Sessao b(mundo->bia, QStringLiteral("bia"), QStringLiteral("ondrel.tom.660"));
  som->tocarEm(a, 440);
  som->tocarEm(b, 660);
  entrarOsDois(a, b);
  ASSERT_TRUE(ouvemUmAoOutro(a, b));
  const QString idVelhoEmA = a.sala->par(b.ctx.peerId)->id;
  const QString idVelhoEmB = b.sala->par(a.ctx.peerId)->id;
  // B rebuilds: its offer carries a new "dePc" and no "paraPc", and A rebuilds too.
  Par* novo = esperar(SalaTeste::recriar(b.sala.get(), a.ctx.peerId));
  ASSERT_TRUE(novo);
  EXPECT_NE(novo->id, idVelhoEmB);
  ASSERT_TRUE(ate([&] { return a.sala->par(b.ctx.peerId) && a.sala->par(b.ctx.peerId)->id != idVelhoEmA; }, 10000));
  ASSERT_TRUE(ate([&] { return a.conectadoA(b.ctx.peerId) && b.conectadoA(a.ctx.peerId); }, 15000));
  EXPECT_EQ(a.sala->par(b.ctx.peerId)->pcRemoto, b.sala->par(a.ctx.peerId)->id);
  EXPECT_EQ(b.sala->par(a.ctx.peerId)->pcRemoto, a.sala->par(b.ctx.peerId)->id);
  EXPECT_TRUE(ouvemUmAoOutro(a, b));
  // The account mapping survives a rebuild.
  EXPECT_EQ(b.sala->contaDoPar().value(a.ctx.peerId), mundo->ana.id);

  // A "reiniciar" aimed at B's current connection: B rebuilds, A follows the new "dePc".
  const QString atualEmB = b.sala->par(a.ctx.peerId)->id;
  SalaTeste::receberSinal(*b.sala, protocolo::sinal(b.ctx.peerId, a.ctx.peerId, a.sala->par(b.ctx.peerId)->id, atualEmB,
                                                    {{QStringLiteral("reiniciar"), true}}));
  ASSERT_TRUE(ate([&] { return b.sala->par(a.ctx.peerId) && b.sala->par(a.ctx.peerId)->id != atualEmB; }, 5000));
  ASSERT_TRUE(ate([&] { return a.conectadoA(b.ctx.peerId) && b.conectadoA(a.ctx.peerId); }, 15000));
  EXPECT_TRUE(ate([&] { return a.sala->par(b.ctx.peerId)->pcRemoto == b.sala->par(a.ctx.peerId)->id; }, 5000));
  EXPECT_TRUE(ouvemUmAoOutro(a, b));
}

TEST_F(SalaMalha, DuasSessoesDaMesmaContaFicaAMaisNova) {
  Sessao a(mundo->ana, QStringLiteral("ana"));
  Sessao a2(mundo->ana, QStringLiteral("ana"));
  a.criar(mundo->sala);
  esperar(a.sala->entrar());
  a2.criar(mundo->sala);
  esperar(a2.sala->entrar());
  ASSERT_TRUE(ate([&] { return !a.saidas.isEmpty(); }, 8000));
  EXPECT_EQ(a.saidas.first().second, QStringLiteral("sessao-substituida"));
  EXPECT_TRUE(a.sala->saiu());
  EXPECT_FALSE(a2.sala->saiu());
  EXPECT_TRUE(a2.saidas.isEmpty());
}

}  // namespace

namespace {

TEST_F(SalaMalha, SoPeloReleDoSiteConectaComCandidatoRelay) {
  Sessao a(mundo->ana, QStringLiteral("ana"), QStringLiteral("ondrel.tom.440"));
  Sessao b(mundo->bia, QStringLiteral("bia"), QStringLiteral("ondrel.tom.660"));
  som->tocarEm(a, 440);
  som->tocarEm(b, 660);
  a.ctx.politicaIce = b.ctx.politicaIce = QStringLiteral("relay");
  entrarOsDois(a, b);
  EXPECT_TRUE(a.sala->temRelay());
  EXPECT_NE(b.sala->veredito.valor(), QStringLiteral("sem-relay"));
  // The site's coturn credentials: "<expiry>:<user>".
  const QList<QVariantMap> turn = SalaTeste::servidoresTurn(*a.sala);
  ASSERT_EQ(turn.size(), 1);
  EXPECT_TRUE(turn.first().value(QStringLiteral("username")).toString().endsWith(QLatin1Char(':') + mundo->ana.id));
  EXPECT_TRUE(ouvemUmAoOutro(a, b));
  const webrtc::RTCStatsReport stats = esperar(a.sala->par(b.ctx.peerId)->pc->getStats());
  QString local;
  for (const QVariantMap& r : stats)
    if (r.value(QStringLiteral("type")) == QLatin1String("candidate-pair")) local = r.value(QStringLiteral("localCandidateId")).toString();
  ASSERT_TRUE(stats.contains(local));
  EXPECT_EQ(stats[local].value(QStringLiteral("candidateType")), QStringLiteral("relay"));
}

}  // namespace

namespace {

TEST_F(SalaMalha, TerceiroEntraEscutaOsDoisESaiRemovido) {
  Sessao a(mundo->ana, QStringLiteral("ana"), QStringLiteral("ondrel.tom.440"));
  Sessao b(mundo->bia, QStringLiteral("bia"), QStringLiteral("ondrel.tom.660"));
  som->tocarEm(a, 440);
  som->tocarEm(b, 660);
  Sessao c(*davi, QStringLiteral("davi"), QStringLiteral("ondrel.tom.880"));
  som->tocarEm(c, 880);
  entrarOsDois(a, b);
  c.criar(mundo->sala);
  esperar(c.sala->entrar());
  EXPECT_EQ(c.sala->veredito.valor(), QStringLiteral("tudo-certo"));
  const QString pa = a.ctx.peerId, pb = b.ctx.peerId, pc = c.ctx.peerId;
  ASSERT_TRUE(ate([&] { return a.conectadoA(pc) && b.conectadoA(pc) && c.conectadoA(pa) && c.conectadoA(pb); }, 15000));
  EXPECT_TRUE(seOuvem({&a, &b, &c}));
  // The newcomer's state reached both (it answered their "pedir-estado" or sent its own).
  EXPECT_TRUE(ate([&] { return a.sala->par(pc)->micOn && b.sala->par(pc)->micOn; }, 5000));
  EXPECT_EQ(a.sala->pares().size(), 2);
  esperar(c.sala->sair());
  ASSERT_TRUE(ate([&] { return !a.sala->par(pc) && !b.sala->par(pc); }, 5000));
  EXPECT_EQ(a.sala->contaDoPar().value(pc), QString());
  EXPECT_EQ(b.midia->tons.last(), (QList<double>{880.0, 587.33}));
  // A and B still hear each other.
  EXPECT_TRUE(a.conectadoA(pb) && b.conectadoA(pa));
  EXPECT_TRUE(ouvemUmAoOutro(a, b));
}

}  // namespace

namespace {

TEST_F(SalaMalha, RenovacaoDoTurnReiniciaSoQuemVaiPeloRele) {
  Sessao a(mundo->ana, QStringLiteral("ana"), QStringLiteral("ondrel.tom.440"));
  Sessao b(mundo->bia, QStringLiteral("bia"), QStringLiteral("ondrel.tom.660"));
  som->tocarEm(a, 440);
  som->tocarEm(b, 660);
  a.ctx.politicaIce = QStringLiteral("relay");
  entrarOsDois(a, b);
  const QString pa = a.ctx.peerId, pb = b.ctx.peerId;
  // A's side of the pair is a relay candidate; B's is its own host address.
  const int geracaoA = a.sala->par(pb)->pc->geracao();
  const int geracaoB = b.sala->par(pa)->pc->geracao();
  const QString usuarioAntes = SalaTeste::servidoresTurn(*a.sala).first().value(QStringLiteral("username")).toString();
  QThread::sleep(1);  // a new expiry second, so the renewed credential differs
  // B's own renewal: its pair is direct on its side, so nothing restarts.
  esperar(SalaTeste::renovarTurn(b.sala.get()));
  EXPECT_FALSE(ate([&] { return b.sala->par(pa)->pc->geracao() != geracaoB || a.sala->par(pb)->pc->geracao() != geracaoA; }, 1500));
  // A's renewal: its pair runs through the relay, so it restarts and both reconnect.
  esperar(SalaTeste::renovarTurn(a.sala.get()));
  EXPECT_NE(SalaTeste::servidoresTurn(*a.sala).first().value(QStringLiteral("username")).toString(), usuarioAntes);
  ASSERT_TRUE(ate([&] { return a.sala->par(pb)->pc->geracao() > geracaoA; }, 5000));
  ASSERT_TRUE(ate([&] { return a.conectadoA(pb) && b.conectadoA(pa); }, 15000));
  EXPECT_TRUE(ouvemUmAoOutro(a, b));
  EXPECT_FALSE(a.registrou(QStringLiteral("Falha ao renovar credencial TURN")));
}

}  // namespace
