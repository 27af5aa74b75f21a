#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

#include "app/foundation/armazem_local.h"
#include "app/foundation/prefs.h"
#include "app/foundation/sons.h"
#include "tests/support/relogio_falso.h"

namespace {

quint32 u32(const QByteArray& b, int pos) { return qFromLittleEndian<quint32>(b.constData() + pos); }
quint16 u16(const QByteArray& b, int pos) { return qFromLittleEndian<quint16>(b.constData() + pos); }
qint16 amostra(const QByteArray& wav, int i) { return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i); }
int amostras(const QByteArray& wav) { return (wav.size() - 44) / 2; }

TEST(Sintetizar, CabecalhoEComprimentos) {
  struct Caso {
    const QList<Nota>* notas;
    int amostras;
  };
  for (const Caso& c : {Caso{&Sons::notasMensagem(), 3528}, Caso{&Sons::notasDm(), 8159}, Caso{&Sons::notasToque(), 27343}}) {
    const QByteArray wav = sons::sintetizar(*c.notas, 0.05);
    ASSERT_EQ(wav.size(), 44 + 2 * c.amostras);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(u32(wav, 4), quint32(2 * c.amostras + 36));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(wav, 16), 16u);
    EXPECT_EQ(u16(wav, 20), 1);
    EXPECT_EQ(u16(wav, 22), 1);
    EXPECT_EQ(u32(wav, 24), 44100u);
    EXPECT_EQ(u32(wav, 28), 88200u);
    EXPECT_EQ(u16(wav, 32), 2);
    EXPECT_EQ(u16(wav, 34), 16);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(u32(wav, 40), quint32(2 * c.amostras));
  }
  EXPECT_EQ(sons::sintetizar(Sons::notasDm(), 0.05).size(), 16362);
  EXPECT_EQ(sons::sintetizar(Sons::notasMensagem(), 0.05).size(), 7100);
}

TEST(Sintetizar, SegundaNotaDoDmComecaEm4631) {
  // Both notes of "dm" are equal, so the second is the first moved to its start sample.
  const QByteArray wav = sons::sintetizar(Sons::notasDm(), 0.05);
  for (int i = 0; i < 2646; ++i) ASSERT_EQ(amostra(wav, 4631 + i), amostra(wav, i)) << i;
  for (int i = 2646; i < 4631; ++i) ASSERT_EQ(amostra(wav, i), 0) << i;
  for (int i = 4631 + 2646; i < amostras(wav); ++i) ASSERT_EQ(amostra(wav, i), 0) << i;
  EXPECT_NE(amostra(wav, 4631 + 100), 0);
}

TEST(Sintetizar, PicoNoFimDoAtaque) {
  const QByteArray wav = sons::sintetizar({{441, 0, 0.2, false, 0.05}}, 0.5);
  int pico = 0, ondePico = 0;
  for (int i = 0; i < amostras(wav); ++i)
    if (std::abs(amostra(wav, i)) > pico) pico = std::abs(amostra(wav, i)), ondePico = i;
  EXPECT_NEAR(pico, 0.5 * 32767, 0.5 * 32767 * 0.02);
  EXPECT_NEAR(ondePico, 0.05 * 44100, 100);
  // Overlapping notes add up and are clamped, never wrapped.
  const QByteArray alto = sons::sintetizar({{441, 0, 0.2, false, 0.05}, {441, 0, 0.2, false, 0.05}, {441, 0, 0.2, false, 0.05}}, 1);
  int maior = 0;
  for (int i = 0; i < amostras(alto); ++i) maior = std::max(maior, int(amostra(alto, i)));
  EXPECT_EQ(maior, 32767);
}

TEST(Sintetizar, NotasDegeneradasDaoAmostrasFinitas) {
  // An attack as long as the note, no attack at all, and a frequency that is not a number.
  for (const QList<Nota>& notas : {QList<Nota>{{440, 0, 0.05, false, 0.05}}, QList<Nota>{{440, 0, 0.05, true, 0}},
                                   QList<Nota>{{std::nan(""), 0, 0.05, false, 0.01}}}) {
    const QByteArray wav = sons::sintetizar(notas, 0.3);
    ASSERT_EQ(amostras(wav), int(std::ceil((0.05 + 0.02) * 44100)));
    for (int i = 0; i < amostras(wav); ++i) ASSERT_LE(std::abs(int(amostra(wav, i))), 32767);
  }
  const QByteArray nan = sons::sintetizar({{std::nan(""), 0, 0.05, false, 0.01}}, 0.3);
  for (int i = 0; i < amostras(nan); ++i) ASSERT_EQ(amostra(nan, i), 0);
}

struct JogadorFalso : SaidaAudio {
  struct Registro {
    int paradas = 0, tocadas = 0;
    double volume = -1;
    QByteArray ultimo;
  };
  explicit JogadorFalso(std::shared_ptr<Registro> r) : r(std::move(r)) {}
  void parar() override { ++r->paradas; }
  void definirVolume(double v) override { r->volume = v; }
  void tocar(const QByteArray& wav) override {
    ++r->tocadas;
    r->ultimo = wav;
  }
  std::shared_ptr<Registro> r;
};

class SonsTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    Prefs::i().recarregar();
  }
  std::unique_ptr<Sons> criar() {
    return std::make_unique<Sons>([this] {
      registros.push_back(std::make_shared<JogadorFalso::Registro>());
      return std::make_unique<JogadorFalso>(registros.back());
    });
  }
  int tocadas() const {
    int n = 0;
    for (const auto& r : registros) n += r->tocadas;
    return n;
  }
  std::vector<std::shared_ptr<JogadorFalso::Registro>> registros;
};

TEST_F(SonsTeste, VolumeDeSaidaDefineGanhoEChave) {
  auto s = criar();
  Prefs::i().definir(QStringLiteral("volumeSaida"), 0);
  s->mensagem();
  s->tocarToque();
  s->pararToque();
  EXPECT_TRUE(s->cache().isEmpty());
  EXPECT_EQ(tocadas(), 0);

  Prefs::i().definir(QStringLiteral("volumeSaida"), 200);
  s->tocarToque();
  s->pararToque();
  s->mensagem();
  s->mensagem();
  EXPECT_TRUE(s->cache().contains(QStringLiteral("toque@0.1600")));
  EXPECT_TRUE(s->cache().contains(QStringLiteral("msg@0.1000")));
  EXPECT_EQ(s->cache().size(), 2);
  EXPECT_EQ(s->cache().value(QStringLiteral("msg@0.1000")), sons::sintetizar(Sons::notasMensagem(), 0.1));
  EXPECT_EQ(tocadas(), 3);

  Prefs::i().definir(QStringLiteral("somMensagem"), false);
  s->mensagem();
  s->dm();
  EXPECT_EQ(tocadas(), 3);
}

TEST_F(SonsTeste, QuintoSomReiniciaOPrimeiroJogador) {
  auto s = criar();
  for (int i = 0; i < 5; ++i) s->tocarBytes(QByteArray(1, char('a' + i)));
  ASSERT_EQ(registros.size(), 4u);
  EXPECT_EQ(registros[0]->tocadas, 2);
  EXPECT_EQ(registros[0]->paradas, 2);
  EXPECT_EQ(registros[0]->ultimo, "e");
  EXPECT_EQ(registros[0]->volume, 1.0);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(registros[size_t(i)]->tocadas, 1);
  s->tocarBytes("f");
  EXPECT_EQ(registros[1]->ultimo, "f");
}

TEST_F(SonsTeste, ToqueRepeteACada2400ms) {
  RelogioFalso relogio;
  auto s = criar();
  s->pararToque();  // harmless without a ring
  s->tocarToque();
  EXPECT_EQ(tocadas(), 1);
  relogio.avancar(2399);
  EXPECT_EQ(tocadas(), 1);
  relogio.avancar(1);
  EXPECT_EQ(tocadas(), 2);
  relogio.avancar(4800);
  EXPECT_EQ(tocadas(), 4);
  s->tocarToque();  // a new ring replaces the running one
  EXPECT_EQ(tocadas(), 5);
  relogio.avancar(2400);
  EXPECT_EQ(tocadas(), 6);
  s->pararToque();
  relogio.avancar(10000);
  EXPECT_EQ(tocadas(), 6);
  EXPECT_FALSE(s->tocando());
}

TEST(SaidaAudioQt, SemDispositivoNaoFalha) {
  Sons s;  // the real output: with or without a device, playing never throws or crashes
  s.tocarBytes(sons::sintetizar(Sons::notasMensagem(), 0.05));
  s.tocarBytes(QByteArray("lixo"));
  SUCCEED();
}

}  // namespace
