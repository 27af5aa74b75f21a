// Two sessions through the site: what one hears of the other follows the per-person volume, the
// local mute and the output volume, measured after the playback gain of the arriving track.
#include <gtest/gtest.h>

#include "app/foundation/armazem_local.h"
#include "tests/calls/sala_apoio.h"

using namespace teste;

namespace {

constexpr double kSilencio = 0.005;

class SalaVolumes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mundo = new MundoRealtime(MundoRealtime::criar(SiteDeTeste::i())); }
  static MundoRealtime* mundo;
};
MundoRealtime* SalaVolumes::mundo = nullptr;

TEST_F(SalaVolumes, VolumeMudoESaidaDoOuvinteChegamAoQueEleOuve) {
  Sessao a(mundo->ana, QStringLiteral("ana"), QStringLiteral("ondrel.tom.440"));
  Sessao b(mundo->bia, QStringLiteral("bia"), QStringLiteral("ondrel.tom.660"));
  ArmazemMemoria armazem;
  b.ctx.armazem = &armazem;
  a.criar(mundo->sala);
  esperar(a.sala->entrar());
  b.criar(mundo->sala);
  esperar(b.sala->entrar());
  const QString deAna = a.ctx.peerId;
  const auto ouveAna = [&] { return ate([&] { return b.nivelDe(deAna) > kComSom; }, 10000); };
  const auto naoOuveAna = [&] { return ate([&] { return b.sala->par(deAna) && b.nivelDe(deAna) < kSilencio; }, 5000); };
  ASSERT_TRUE(ouveAna());
  ASSERT_EQ(b.sala->contaDoPar().value(deAna), mundo->ana.id);

  b.sala->definirVolumeDoPar(deAna, QStringLiteral("voz"), 0);
  EXPECT_TRUE(naoOuveAna());
  // Kept for the account, so it follows her into her next session.
  EXPECT_EQ(armazem.ler(QStringLiteral("volume-peer:c:") + mundo->ana.id + QStringLiteral(":voz")), QJsonValue(QStringLiteral("0")));
  b.sala->definirVolumeDoPar(deAna, QStringLiteral("voz"), 100);
  EXPECT_TRUE(ouveAna());
  // Her screen volume is not her voice.
  b.sala->definirVolumeDoPar(deAna, QStringLiteral("tela"), 0);
  EXPECT_TRUE(ouveAna());

  b.sala->definirSilencioDoPar(deAna, true);
  EXPECT_TRUE(naoOuveAna());
  b.sala->definirSilencioDoPar(deAna, false);
  EXPECT_TRUE(ouveAna());

  b.prefs->definir(QStringLiteral("volumeSaida"), 0);
  EXPECT_TRUE(naoOuveAna());
  b.prefs->definir(QStringLiteral("volumeSaida"), 100);
  EXPECT_TRUE(ouveAna());
  // Ana hears Bia throughout: the gains are the listener's alone.
  EXPECT_GT(a.nivelDe(b.ctx.peerId), kComSom);
}

}  // namespace
