// Playback gains, stored volumes and where per-person settings are kept.
#include <gtest/gtest.h>

#include "app/calls/volumes_pares.h"
#include "app/foundation/armazem_local.h"

using namespace volumes;

// Checks the arithmetic behind playback gains, the parsing of stored volumes, and which key a
// person's volume and mute are kept under. The gain and parsing tests are tables run against pure
// calls. The later tests build a key with chaveDaPessoa and pass it to VolumesDosPares, which
// writes to the store it was given or, with a null one, keeps values only in the object.
TEST(Ganhos, Tabela) {
  struct Caso {
    int volume, saida;
    bool silencioso;
    double voz, tela;
  };
  const Caso casos[] = {
      {100, 100, false, 1.25, 1.0},  // defaults
      {200, 100, false, 2.0, 2.0},   // 2.5 capped
      {200, 200, false, 2.0, 2.0},
      {80, 150, false, 1.5, 1.2},
      {0, 100, false, 0.0, 0.0},
      {100, 0, false, 0.0, 0.0},
      {100, 100, true, 0.0, 0.0},  // deafened, microphone test or muted
      {300, -20, false, 0.0, 0.0},
  };
  // Both gains multiply the two percentages, and voice gets a further 1.25: for 80 and 150, 0.8 *
  // 1.5 = 1.2 on the screen and 1.2 * 1.25 = 1.5 for the voice. Results stop at 2.0, and a
  // negative output volume gives 0, not a negative gain.
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << c.volume << " " << c.saida << " " << c.silencioso);
    EXPECT_DOUBLE_EQ(ganhoVoz(c.volume, c.saida, c.silencioso), c.voz);
    EXPECT_DOUBLE_EQ(ganhoTela(c.volume, c.saida, c.silencioso), c.tela);
  }
  EXPECT_DOUBLE_EQ(ganhoDosSons(100, 100), 0.7);
  // 0.5 * 2.0 * 0.7: the halves and doubles cancel out, so the base of 0.7 remains.
  EXPECT_DOUBLE_EQ(ganhoDosSons(50, 200), 0.7);
  EXPECT_DOUBLE_EQ(ganhoDosSons(100, 0), 0.0);
}

// Only text holding a whole number counts; anything else falls back to 100. Numbers out of range
// are clamped to 0..200, even one too large for a 32-bit int, which gives 200 and not the default.
TEST(VolumeGuardado, Tabela) {
  const std::pair<QJsonValue, int> casos[] = {
      {QJsonValue(), 100},           {QStringLiteral("abc"), 100}, {QStringLiteral("250"), 200},
      {QStringLiteral("-5"), 0},     {QStringLiteral("75"), 75},   {QStringLiteral("12.5"), 100},
      {QStringLiteral(""), 100},     {QStringLiteral("99999999999"), 200},
      {QJsonValue(50), 100},  // not text
  };
  for (const auto& [guardado, esperado] : casos) {
    SCOPED_TRACE(guardado.toVariant().toString().toStdString());
    EXPECT_EQ(volumeGuardado(guardado), esperado);
  }
}

TEST(VolumesDosPares, ContaSegueOPeerIdNao) {
  ArmazemMemoria armazem;
  const QString semConta = chaveDaPessoa(QStringLiteral("peer-1"), QString());
  const QString comConta = chaveDaPessoa(QStringLiteral("peer-1"), QStringLiteral("conta-a"));
  EXPECT_EQ(semConta, QStringLiteral("p:peer-1"));
  EXPECT_EQ(comConta, QStringLiteral("c:conta-a"));
  {
    // This object ends with the block, so the values found by the second one below must have come
    // through the store.
    VolumesDosPares sala(&armazem);
    EXPECT_EQ(sala.volume(comConta, QStringLiteral("voz")), 100);
    sala.definirVolume(comConta, QStringLiteral("voz"), 250);
    EXPECT_EQ(sala.volume(comConta, QStringLiteral("voz")), 200);
    EXPECT_EQ(sala.volume(comConta, QStringLiteral("tela")), 100);
    sala.definirSilenciado(semConta, true);
    EXPECT_TRUE(sala.silenciado(semConta));
    EXPECT_FALSE(sala.silenciado(comConta)) << "a mute by peer id does not follow the account";
    sala.definirSilenciado(comConta, true);
  }
  EXPECT_EQ(armazem.ler(QStringLiteral("volume-peer:c:conta-a:voz")), QJsonValue(QStringLiteral("200")));
  EXPECT_EQ(armazem.ler(QStringLiteral("silenciado-peer:c:conta-a")), QJsonValue(QStringLiteral("1")));

  // Another room, the same person from a new process (new peer id).
  VolumesDosPares outra(&armazem);
  // The account wins over the peer id, so this is again "c:conta-a" although the peer changed.
  const QString depois = chaveDaPessoa(QStringLiteral("peer-2"), QStringLiteral("conta-a"));
  EXPECT_EQ(outra.volume(depois, QStringLiteral("voz")), 200);
  EXPECT_TRUE(outra.silenciado(depois));
  EXPECT_FALSE(outra.silenciado(chaveDaPessoa(QStringLiteral("peer-2"), QString())));
  outra.definirSilenciado(depois, false);
  EXPECT_FALSE(armazem.chaves().contains(QStringLiteral("silenciado-peer:c:conta-a"))) << "unmuting removes the key";
}

TEST(VolumesDosPares, SemArmazemValemPelaSala) {
  VolumesDosPares sala(nullptr);
  const QString p = chaveDaPessoa(QStringLiteral("peer-1"), QString());
  sala.definirVolume(p, QStringLiteral("voz"), 40);
  sala.definirSilenciado(p, true);
  EXPECT_EQ(sala.volume(p, QStringLiteral("voz")), 40);
  EXPECT_TRUE(sala.silenciado(p));
  // Without an account the key is the peer id's, so one guest's mute leaves another's alone.
  EXPECT_FALSE(sala.silenciado(chaveDaPessoa(QStringLiteral("peer-2"), QString())));
  sala.definirSilenciado(p, false);
  EXPECT_FALSE(sala.silenciado(p));
}
