/*
 * Checks sound at three levels: the WAV bytes that sons::sintetizar makes from notes, the choices
 * Sons makes about volume, cache, players and the repeating ring, and the real Qt output. The
 * first level reads samples straight from the bytes. The second gives Sons a factory of recording
 * players, with preferences held in memory and, for the ring, a simulated clock. The third starts
 * a private sound server and measures the peak that reaches its sink.
 */
#include <QElapsedTimer>
#include <QProcess>
#include <QtEndian>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

#include "app/foundation/armazem_local.h"
#include "app/foundation/prefs.h"
#include "app/foundation/sons.h"
#include "app/foundation/saida_audio_qt.h"
#include "tests/support/pulse_privado.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/relogio_falso.h"

namespace {

// These readers do not check bounds, so a test has to know that the array is long enough before it
// reads a field.
quint32 u32(const QByteArray& b, int pos) { return qFromLittleEndian<quint32>(b.constData() + pos); }
quint16 u16(const QByteArray& b, int pos) { return qFromLittleEndian<quint16>(b.constData() + pos); }
// Samples follow a 44-byte header, two bytes each, so sample 1 starts at byte 46.
qint16 amostra(const QByteArray& wav, int i) { return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i); }
int amostras(const QByteArray& wav) { return (wav.size() - 44) / 2; }

TEST(Sintetizar, CabecalhoEComprimentos) {
  struct Caso {
    const QList<Nota>* notas;
    int amostras;
  };
  for (const Caso& c : {Caso{&Sons::notasMensagem(), 3528}, Caso{&Sons::notasDm(), 8159}, Caso{&Sons::notasToque(), 27343}}) {
    const QByteArray wav = sons::sintetizar(*c.notas, 0.05);
    // Fatal, because the reads below need the whole header. For 3528 samples the file has 44 +
    // 7056 = 7100 bytes, and its RIFF size field says 7092, which leaves out the first eight
    // bytes.
    ASSERT_EQ(wav.size(), 44 + 2 * c.amostras);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(u32(wav, 4), quint32(2 * c.amostras + 36));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(wav, 16), 16u);
    EXPECT_EQ(u16(wav, 20), 1);
    EXPECT_EQ(u16(wav, 22), 1);
    EXPECT_EQ(u32(wav, 24), 44100u);
    // Bytes per second: 44100 samples of two bytes in one channel.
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
  // 2646 samples last 0.06 s. The second note fills samples 4631 to 7276, and the 882 after it,
  // 0.02 s, are a silent tail.
  for (int i = 0; i < 2646; ++i) ASSERT_EQ(amostra(wav, 4631 + i), amostra(wav, i)) << i;
  for (int i = 2646; i < 4631; ++i) ASSERT_EQ(amostra(wav, i), 0) << i;
  for (int i = 4631 + 2646; i < amostras(wav); ++i) ASSERT_EQ(amostra(wav, i), 0) << i;
  // An all-silent result would pass the three loops above, so one sample inside the note must
  // differ from zero.
  EXPECT_NE(amostra(wav, 4631 + 100), 0);
}

TEST(Sintetizar, PicoNoFimDoAtaque) {
  // At 441 Hz a period is exactly 100 samples, so a crest lies within 100 samples of the end of
  // the attack, which is at 0.05 × 44100 = 2205.
  const QByteArray wav = sons::sintetizar({{441, 0, 0.2, false, 0.05}}, 0.5);
  int pico = 0, ondePico = 0;
  for (int i = 0; i < amostras(wav); ++i)
    if (std::abs(amostra(wav, i)) > pico) pico = std::abs(amostra(wav, i)), ondePico = i;
  // A gain of 0.5 puts the peak near 16383, with 2% allowed either way.
  EXPECT_NEAR(pico, 0.5 * 32767, 0.5 * 32767 * 0.02);
  EXPECT_NEAR(ondePico, 0.05 * 44100, 100);
  // Overlapping notes add up and are clamped, never wrapped.
  const QByteArray alto = sons::sintetizar({{441, 0, 0.2, false, 0.05}, {441, 0, 0.2, false, 0.05}, {441, 0, 0.2, false, 0.05}}, 1);
  int maior = 0;
  for (int i = 0; i < amostras(alto); ++i) maior = std::max(maior, int(amostra(alto, i)));
  // Three equal notes at full gain add up to far more than 16 bits hold, so the highest sample
  // must sit exactly on the limit.
  EXPECT_EQ(maior, 32767);
}

TEST(Sintetizar, NotasDegeneradasDaoAmostrasFinitas) {
  // An attack as long as the note, no attack at all, and a frequency that is not a number.
  for (const QList<Nota>& notas : {QList<Nota>{{440, 0, 0.05, false, 0.05}}, QList<Nota>{{440, 0, 0.05, true, 0}},
                                   QList<Nota>{{std::nan(""), 0, 0.05, false, 0.01}}}) {
    const QByteArray wav = sons::sintetizar(notas, 0.3);
    // The length comes from the note's end plus the 0.02 s tail, so a bad frequency or attack must
    // not change it.
    ASSERT_EQ(amostras(wav), int(std::ceil((0.05 + 0.02) * 44100)));
    // Also rules out -32768, the one 16-bit value whose magnitude is above 32767.
    for (int i = 0; i < amostras(wav); ++i) ASSERT_LE(std::abs(int(amostra(wav, i))), 32767);
  }
  // A frequency that is not a number has to come out as silence, not as whatever the conversion to
  // an integer gives.
  const QByteArray nan = sons::sintetizar({{std::nan(""), 0, 0.05, false, 0.01}}, 0.3);
  for (int i = 0; i < amostras(nan); ++i) ASSERT_EQ(amostra(nan, i), 0);
}

// Writes down what it is asked to play. The record is shared with the test, which can read it
// while Sons owns the player. A volume of -1 means that none was set.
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
    // Prefs is one object shared by the tests, so it is told to read again once the empty store is
    // in place; otherwise values from an earlier test could linger.
    dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
    Prefs::i().recarregar();
  }
  std::unique_ptr<Sons> criar() {
    // Runs when Sons wants another player, so registros lists the players in the order of their
    // creation. The lambda holds the fixture, which must outlive the Sons it returns.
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
  // At volume 0 no sound is even synthesised, so the cache stays empty.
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
  // The key holds the gain to four decimals, so another volume makes a new entry instead of
  // reusing bytes of the wrong loudness.
  EXPECT_TRUE(s->cache().contains(QStringLiteral("toque@0.1600")));
  EXPECT_TRUE(s->cache().contains(QStringLiteral("msg@0.1000")));
  EXPECT_EQ(s->cache().size(), 2);
  EXPECT_EQ(s->cache().value(QStringLiteral("msg@0.1000")), sons::sintetizar(Sons::notasMensagem(), 0.1));
  // One ring and two messages. The second message came from the entry of the first, so the cache
  // still holds two.
  EXPECT_EQ(tocadas(), 3);

  // This one preference silences both mensagem and dm.
  Prefs::i().definir(QStringLiteral("somMensagem"), false);
  s->mensagem();
  s->dm();
  EXPECT_EQ(tocadas(), 3);
}

TEST_F(SonsTeste, QuintoSomReiniciaOPrimeiroJogador) {
  auto s = criar();
  // The sounds are single bytes "a" to "e", which shows which player got which. Four players are
  // made, and the fifth sound goes back to the first.
  for (int i = 0; i < 5; ++i) s->tocarBytes(QByteArray(1, char('a' + i)));
  ASSERT_EQ(registros.size(), 4u);
  EXPECT_EQ(registros[0]->tocadas, 2);
  // parar comes before each tocar, even on a new player, so two sounds mean two stops.
  EXPECT_EQ(registros[0]->paradas, 2);
  EXPECT_EQ(registros[0]->ultimo, "e");
  EXPECT_EQ(registros[0]->volume, 1.0);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(registros[size_t(i)]->tocadas, 1);
  // The turn moves on to the second player instead of staying with the first.
  s->tocarBytes("f");
  EXPECT_EQ(registros[1]->ultimo, "f");
}

TEST_F(SonsTeste, ToqueRepeteACada2400ms) {
  // Installed before Sons is made, so the ring's timer comes from it, and destroyed after Sons
  // because it is declared first.
  RelogioFalso relogio;
  auto s = criar();
  s->pararToque();  // harmless without a ring
  s->tocarToque();
  EXPECT_EQ(tocadas(), 1);
  relogio.avancar(2399);
  EXPECT_EQ(tocadas(), 1);
  relogio.avancar(1);
  EXPECT_EQ(tocadas(), 2);
  // Two whole periods in one step must give two rings, not one.
  relogio.avancar(4800);
  EXPECT_EQ(tocadas(), 4);
  s->tocarToque();  // a new ring replaces the running one
  EXPECT_EQ(tocadas(), 5);
  // One more play in 2400 ms shows that the old timer is gone; two running timers would have
  // brought the count to 7.
  relogio.avancar(2400);
  EXPECT_EQ(tocadas(), 6);
  s->pararToque();
  relogio.avancar(10000);
  EXPECT_EQ(tocadas(), 6);
  EXPECT_FALSE(s->tocando());
}

// The peak (full scale 1) of what a sound server's sink plays in the `ms` after `tocar` runs,
// read at its monitor while the event loop runs (the Qt output is fed from it). The recording
// is under way before `tocar`.
double picoAoTocar(const teste::PulsePrivado& pulse, const QString& sink, int ms, const std::function<void()>& tocar) {
  QProcess parec;
  parec.setProcessEnvironment(pulse.ambiente());
  parec.start(QStringLiteral("parec"), {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                                        QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
  // The first bytes prove that the recording runs. A result of -1 means that it did not start
  // within ten seconds.
  if (!teste::ate([&] { return parec.bytesAvailable() > 0; }, 10000)) return -1;
  // Throws away what was recorded before the sound.
  parec.readAllStandardOutput();
  tocar();
  QByteArray dados;
  QElapsedTimer t;
  t.start();
  // Collects output each time the condition is tried, while the event loop runs. Elapsed time ends
  // the wait; the extra second is just a margin.
  teste::ate([&] {
    dados += parec.readAllStandardOutput();
    return t.elapsed() >= ms;
  }, ms + 1000);
  parec.kill();
  parec.waitForFinished();
  int pico = 0;
  // Samples are two bytes, so an odd byte left at the end is skipped.
  for (qsizetype i = 0; i + 1 < dados.size(); i += 2) pico = std::max(pico, std::abs(int(qFromLittleEndian<qint16>(dados.constData() + i))));
  return pico / 32768.0;
}

TEST(SaidaAudioQt, TocaNaSaidaPadraoEIgnoraOQueNaoEWav) {
  // Its own sound server, set before Qt's audio connects to one.
  teste::PulsePrivado pulse;
  ASSERT_TRUE(pulse.iniciar(QStringLiteral("saida_sons"))) << "pulseaudio";
  // Each try starts a new pactl, and exit code 0 means that the server answered. The server may
  // need several tries before it is ready.
  ASSERT_TRUE(teste::ate([&] {
    QProcess info;
    info.setProcessEnvironment(pulse.ambiente());
    info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    return info.waitForFinished(3000) && info.exitCode() == 0;
  }, 15000)) << "the sound server did not open its socket";
  const QString sink = QStringLiteral("saida_sons");
  SaidaAudioQt saida;
  const QByteArray toque = sons::sintetizar(Sons::notasToque(), 0.5);
  // Not a WAV, or not 16-bit PCM: nothing is played.
  QByteArray oitoBits = toque;
  // Byte 34 is the bits-per-sample field. The samples stay as they were, so this tone would be
  // heard if the field were ignored.
  qToLittleEndian<quint16>(8, oitoBits.data() + 34);
  EXPECT_LT(picoAoTocar(pulse, sink, 800, [&] {
    saida.tocar(QByteArray("lixo"));
    saida.tocar(oitoBits);
  }), 0.01);
  // A tone on the default output, then again by the same output (players are reused) at half
  // the volume.
  const double cheio = picoAoTocar(pulse, sink, 1000, [&] { saida.tocar(toque); });
  // The tone is made with a gain of 0.5, so 0.3 leaves room for losses on the way.
  EXPECT_GT(cheio, 0.3);
  const double metade = picoAoTocar(pulse, sink, 1000, [&] {
    saida.definirVolume(0.5);
    saida.tocar(toque);
  });
  // The lower bound rules out silence. The upper one asks for clearly quieter sound without
  // demanding exactly half.
  EXPECT_GT(metade, 0.05);
  EXPECT_LT(metade, cheio * 0.75) << "full " << cheio << ", half volume " << metade;
  // Stopped at once: the rest of a long tone is not played.
  saida.definirVolume(1.0);
  // Three seconds outlast the 800 ms recording, so silence has to come from parar and not from the
  // tone ending.
  const QByteArray longo = sons::sintetizar({{440, 0, 3.0, false, 0.01}}, 0.5);
  EXPECT_LT(picoAoTocar(pulse, sink, 800, [&] {
    saida.tocar(longo);
    saida.parar();
  }), 0.01);
}

}  // namespace
