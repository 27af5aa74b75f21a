// The room's mode against the running site's switch, the SFU application a split room moves to,
// and the latency probe: sent by its thresholds in SFU mode, measured per peer in the mesh.
#include <gtest/gtest.h>

#include "tests/calls/sala_acesso.h"
#include "tests/calls/sala_apoio.h"
#include "tests/calls/sfu_de_teste.h"
#include "tests/support/relogio_falso.h"

using namespace teste;

namespace {

void esperarMs(int ms) { ate([] { return false; }, ms); }

class SalaModo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mundo = new MundoRealtime(MundoRealtime::criar(SiteDeTeste::i())); }
  static MundoRealtime* mundo;

  static void entrar(Sessao& s) {
    s.criar(mundo->sala);
    esperar(s.sala->entrar());
    ASSERT_EQ(s.sala->falha.valor(), std::nullopt);
  }
  static void emSfu(Sessao& s, std::shared_ptr<SfuDeTeste::Estado> sfu) {
    s.ctx.config.sfuAtivo = true;
    s.ctx.criarSfu = [sfu](ContextoSfu, GanchosSfu) { return std::make_unique<SfuDeTeste>(sfu); };
  }
  static QJsonObject estadoDe(const Sessao& s, QJsonObject mais) {
    mais.insert(QStringLiteral("from"), s.ctx.peerId);
    return mais;
  }
};
MundoRealtime* SalaModo::mundo = nullptr;

TEST_F(SalaModo, OutroModoReleNoMaximoA30sESoSaiQuandoOSiteMudou) {
  RelogioFalso relogio;
  Sessao ana(mundo->ana, QStringLiteral("ana"));
  Sessao bia(mundo->bia, QStringLiteral("bia"));
  ana.ctx.relogio = &relogio;
  // The real re-read, from the site this configuration came from.
  definirConfig(ana.ctx.config);
  int releituras = 0;
  std::optional<ConfigSite> adotada;
  ana.ctx.releerConfig = [&releituras] {
    ++releituras;
    return releerConfig();
  };
  ana.ctx.adotarConfig = [&adotada](ConfigSite c) { adotada = c; };
  entrar(ana);
  entrar(bia);
  ASSERT_TRUE(ate([&] { return ana.sala->par(bia.ctx.peerId) != nullptr; }, 10000));

  const QJsonObject sfu{{QStringLiteral("modo"), QStringLiteral("sfu")}};
  SalaTeste::aplicarEstado(*ana.sala, estadoDe(bia, sfu));
  EXPECT_EQ(releituras, 1);
  SalaTeste::aplicarEstado(*ana.sala, estadoDe(bia, sfu));
  EXPECT_EQ(releituras, 1) << "at most one re-read per 30 s";
  esperarMs(1500);  // the re-read's answer: still mesh
  EXPECT_TRUE(ana.saidas.isEmpty());

  relogio.avancar(30000);
  // No "modo" counts as mesh, like ours; a sender that is no presence key is not listened to.
  SalaTeste::aplicarEstado(*ana.sala, estadoDe(bia, {}));
  SalaTeste::aplicarEstado(*ana.sala, QJsonObject{{QStringLiteral("from"), QStringLiteral("estranho")}, {QStringLiteral("modo"), QStringLiteral("sfu")}});
  EXPECT_EQ(releituras, 1);
  SalaTeste::aplicarEstado(*ana.sala, estadoDe(bia, sfu));
  EXPECT_EQ(releituras, 2);
  esperarMs(1500);
  EXPECT_TRUE(ana.saidas.isEmpty());
  EXPECT_TRUE(ana.toasts.isEmpty());

  SiteDeTeste::i().ajustarConfigJs({{QStringLiteral("sfuAtivo"), true}});
  relogio.avancar(30000);
  SalaTeste::aplicarEstado(*ana.sala, estadoDe(bia, sfu));
  EXPECT_EQ(releituras, 3);
  ASSERT_TRUE(ate([&] { return !ana.saidas.isEmpty(); }, 10000));
  SiteDeTeste::i().ajustarConfigJs({{QStringLiteral("sfuAtivo"), false}});
  ASSERT_EQ(ana.saidas.size(), 1);
  EXPECT_EQ(ana.saidas.first().second, QStringLiteral("modo-mudou"));
  ASSERT_EQ(ana.toasts.size(), 1);
  EXPECT_EQ(ana.toasts.first().titulo, QStringLiteral("Chamada"));
  EXPECT_EQ(ana.toasts.first().texto, QStringLiteral("A chamada foi atualizada. Reconectando…"));
  EXPECT_FALSE(ana.toasts.first().erro);
  ASSERT_TRUE(adotada);
  EXPECT_TRUE(adotada->sfuAtivo);
  bool registrou = false;
  for (const Registro& r : ana.registros)
    if (r.mensagem == QLatin1String("Modo da sala mudou; recarregando"))
      registrou = r.nivel == QLatin1String("warn") && r.contexto.value(QLatin1String("de")) == QLatin1String("malha");
  EXPECT_TRUE(registrou);
}

TEST_F(SalaModo, LatenciaDoSfuEnviadaPorMudancaOuA15s) {
  RelogioFalso relogio;
  Sessao ana(mundo->ana, QStringLiteral("ana"));
  Sessao bia(mundo->bia, QStringLiteral("bia"));
  auto sfuAna = std::make_shared<SfuDeTeste::Estado>();
  emSfu(ana, sfuAna);
  emSfu(bia, std::make_shared<SfuDeTeste::Estado>());
  ana.ctx.relogio = &relogio;
  entrar(ana);
  entrar(bia);
  ASSERT_TRUE(ate([&] { return bia.sala->par(ana.ctx.peerId) != nullptr && ana.sala->par(bia.ctx.peerId) != nullptr; }, 10000));
  auto recebida = [&] { return bia.sala->par(ana.ctx.peerId)->latenciaMs; };

  sfuAna->rtt = 120;
  relogio.avancar(3000);
  ASSERT_TRUE(ate([&] { return recebida() == 120; }, 5000));
  EXPECT_EQ(ana.sala->mediaLatenciaPropria(), 120);

  sfuAna->rtt = 123;
  for (int i = 0; i < 4; ++i) relogio.avancar(3000);  // 12 s after the send
  esperarMs(700);
  EXPECT_EQ(ana.sala->minhaLatenciaMs(), 123);
  EXPECT_EQ(recebida(), 120) << "3 ms of change is not sent before 15 s";
  relogio.avancar(3000);
  ASSERT_TRUE(ate([&] { return recebida() == 123; }, 5000));

  sfuAna->rtt = 128;
  relogio.avancar(3000);
  ASSERT_TRUE(ate([&] { return recebida() == 128; }, 5000));

  sfuAna->rtt.reset();
  relogio.avancar(3000);
  EXPECT_EQ(ana.sala->mediaLatenciaPropria(), std::nullopt);
}

TEST_F(SalaModo, SalaRachadaMudaDeAppNoMaximoUmaVezPorMinuto) {
  RelogioFalso relogio;
  Sessao ana(mundo->ana, QStringLiteral("ana"));
  Sessao bia(mundo->bia, QStringLiteral("bia"));
  auto sfu = std::make_shared<SfuDeTeste::Estado>();
  sfu->sessao = QStringLiteral("b.1");
  emSfu(ana, sfu);
  ana.ctx.config.sfuMultiAtivo = true;
  auto sfuBia = std::make_shared<SfuDeTeste::Estado>();
  sfuBia->sessao = QStringLiteral("a.2");
  emSfu(bia, sfuBia);
  ana.ctx.relogio = &relogio;
  entrar(ana);
  entrar(bia);
  // Bia's own "estado" names her session.
  ASSERT_TRUE(ate([&] {
    Par* p = ana.sala->par(bia.ctx.peerId);
    return p && p->sfuSessao == QStringLiteral("a.2");
  }, 10000));
  ASSERT_EQ(sfu->conexoes, 1);

  const QJsonObject noA{{QStringLiteral("modo"), QStringLiteral("sfu")}, {QStringLiteral("sfuSessao"), QStringLiteral("a.2")}};
  for (int i = 0; i < 5; ++i) SalaTeste::aplicarEstado(*ana.sala, estadoDe(bia, noA));
  relogio.avancar(2999);
  EXPECT_TRUE(sfu->apps.isEmpty());
  relogio.avancar(1);
  // One each: "a" sorts first, so this session moves there, once for the five messages.
  ASSERT_TRUE(ate([&] { return sfu->conexoes == 2; }, 5000));
  EXPECT_EQ(sfu->apps, QStringList{QStringLiteral("a")});
  EXPECT_TRUE(ana.registrou(QStringLiteral("Sala rachada entre apps do SFU")));

  // Its session id did not change (the stand-in keeps it): the room still looks split, and the
  // claims keep coming; the next move waits a minute.
  for (int s = 0; s < 57; s += 3) {
    SalaTeste::aplicarEstado(*ana.sala, estadoDe(bia, noA));
    relogio.avancar(3000);
  }
  esperarMs(300);
  EXPECT_EQ(sfu->apps.size(), 1);
  relogio.avancar(3000);
  SalaTeste::aplicarEstado(*ana.sala, estadoDe(bia, noA));
  relogio.avancar(3000);
  ASSERT_TRUE(ate([&] { return sfu->apps.size() == 2; }, 5000));
}

TEST_F(SalaModo, QuemSaiLevaSeuPipTrocadoEUmaSolturaQueFalhaDizSoltar) {
  Sessao ana(mundo->ana, QStringLiteral("ana"));
  Sessao bia(mundo->bia, QStringLiteral("bia"));
  auto sfu = std::make_shared<SfuDeTeste::Estado>();
  sfu->falhaAoSoltar = QStringLiteral("janus caiu");
  emSfu(ana, sfu);
  emSfu(bia, std::make_shared<SfuDeTeste::Estado>());
  entrar(ana);
  entrar(bia);
  const QString pb = bia.ctx.peerId;
  ASSERT_TRUE(ate([&] { return ana.sala->par(pb) != nullptr; }, 10000));
  ana.sala->alternarPipTrocado(pb);
  ASSERT_TRUE(ana.sala->pipTrocados().contains(pb));

  esperar(bia.sala->sair());
  ASSERT_TRUE(ate([&] { return !ana.sala->par(pb) && sfu->soltos.contains(pb); }, 10000));
  EXPECT_FALSE(ana.sala->pipTrocados().contains(pb)) << "a peer that left keeps no mark";
  ASSERT_TRUE(ate([&] { return ana.registrou(QStringLiteral("Falha ao soltar trilhas do SFU")); }, 5000));
  EXPECT_FALSE(ana.registrou(QStringLiteral("Falha ao puxar trilha do SFU")));
}

TEST_F(SalaModo, LatenciaNaMalhaSoOndeHaRtpSaindo) {
  Sessao ana(mundo->ana, QStringLiteral("ana"));
  Sessao bia(mundo->bia, QStringLiteral("bia"), QString());  // no microphone: sends no RTP
  ana.ctx.config.latencyPingMs = bia.ctx.config.latencyPingMs = 500;
  entrar(ana);
  entrar(bia);
  ASSERT_TRUE(ate([&] { return ana.conectadoA(bia.ctx.peerId) && bia.conectadoA(ana.ctx.peerId); }, 20000));
  ASSERT_TRUE(ana.sala->micOn());
  ASSERT_TRUE(ate([&] { return ana.sala->par(bia.ctx.peerId)->latenciaMs.has_value(); }, 15000));
  const int ms = *ana.sala->par(bia.ctx.peerId)->latenciaMs;
  // Loopback measures 0-5 ms, 16 ms at worst with three such tests at once on a loaded machine;
  // a unit slip (seconds, microseconds) or the probe's own period lands far outside.
  EXPECT_GE(ms, 0);
  EXPECT_LE(ms, 50);
  EXPECT_EQ(ana.sala->mediaLatenciaPropria(), ana.sala->par(bia.ctx.peerId)->latenciaMs);
  // A peer with nothing measured yet does not count in the mean.
  SalaTeste::criarPar(*ana.sala, QStringLiteral("sem-conexao"));
  EXPECT_EQ(ana.sala->mediaLatenciaPropria(), ana.sala->par(bia.ctx.peerId)->latenciaMs);
  esperarMs(2000);
  EXPECT_EQ(bia.sala->par(ana.ctx.peerId)->latenciaMs, std::nullopt);
  EXPECT_EQ(bia.sala->mediaLatenciaPropria(), std::nullopt);
}

}  // namespace
