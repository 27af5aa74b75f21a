// RNNoise through its binding alone: speech from espeak-ng, resampled to 48 kHz and buried in
// white noise at 10 dB SNR, must come out with its speech-free stretches at least 10 dB
// quieter, and the voice probability must tell the speech from the noise.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>

#include "host/mic/denoiser.h"
#include "tests/host/fala_espeak.h"
#include "tests/host/sinais_mic.h"
#include "tests/support/ferramenta.h"

using namespace processador_mic;

TEST(Rnnoise, SuprimeRuidoEReconheceVoz) {
  std::unique_ptr<Denoiser> d = criarRnnoise();
  ASSERT_TRUE(d) << "this build has no RNNoise (see host/mic/CMakeLists.txt)";
  const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
  if (espeak.isEmpty()) ONDREL_SEM_FERRAMENTA("espeak-ng is not installed (scripts/setup installs it)");

  QTemporaryDir dir;
  const QString wav = dir.filePath(QStringLiteral("fala.wav"));
  ASSERT_EQ(QProcess::execute(espeak, {QStringLiteral("-w"), wav,
                                       QStringLiteral("The microphone keeps your voice and removes the noise around "
                                                      "you. Testing one, two, three.")}),
            0);
  int taxa = 0;
  const std::vector<float> bruta = fala::lerWav(wav, taxa);
  ASSERT_GT(bruta.size(), 10000u);

  // Noise alone for 1 s, the speech, 1 s of noise alone, the speech again, 1 s of noise.
  const std::vector<float> voz = fala::para48k(bruta, taxa);
  std::vector<float> limpa(48000, 0.f);
  sinais::juntar(limpa, voz);
  limpa.resize(limpa.size() + 48000, 0.f);
  sinais::juntar(limpa, voz);
  limpa.resize((limpa.size() / 480 + 100) * 480, 0.f);

  const size_t quadros = limpa.size() / 480;
  std::vector<double> energiaLimpa(quadros);
  double maior = 0;
  for (size_t q = 0; q < quadros; ++q) {
    for (size_t i = 0; i < 480; ++i) energiaLimpa[q] += double(limpa[q * 480 + i]) * limpa[q * 480 + i];
    maior = std::max(maior, energiaLimpa[q]);
  }
  // Speech frames: within 30 dB of the loudest; speech-free: no speech within 50 ms either side.
  std::vector<int> tipo(quadros, 0);  // 1 speech, -1 speech-free
  double energiaFala = 0;
  int nFala = 0;
  for (size_t q = 0; q < quadros; ++q) {
    if (energiaLimpa[q] > maior * 1e-3) {
      tipo[q] = 1;
      energiaFala += energiaLimpa[q];
      ++nFala;
    }
  }
  for (size_t q = 50; q < quadros; ++q) {  // the first 0.5 s lets the model settle
    bool longe = true;
    for (size_t k = q > 5 ? q - 5 : 0; k < std::min(quadros, q + 6); ++k) longe &= energiaLimpa[k] < maior * 1e-6;
    if (longe) tipo[q] = -1;
  }
  const float rmsFala = float(std::sqrt(energiaFala / nFala / 480)) / sinais::kFS;
  const std::vector<float> ruido = sinais::ruido(int(limpa.size()), rmsFala / std::sqrt(10.f), 7);  // 10 dB SNR

  double entradaQuieta = 0, saidaQuieta = 0, vadFala = 0, vadRuido = 0;
  int nVadFala = 0, nVadRuido = 0;
  std::vector<float> entrada(480), saida(480);
  for (size_t q = 0; q < quadros; ++q) {
    for (size_t i = 0; i < 480; ++i) entrada[i] = limpa[q * 480 + i] + ruido[q * 480 + i];
    const float v = d->processar(saida.data(), entrada.data());
    ASSERT_GE(v, 0.f);
    if (tipo[q] == -1) {
      for (size_t i = 0; i < 480; ++i) {
        entradaQuieta += double(entrada[i]) * entrada[i];
        saidaQuieta += double(saida[i]) * saida[i];
      }
      vadRuido += v;
      ++nVadRuido;
    } else if (tipo[q] == 1) {
      vadFala += v;
      ++nVadFala;
    }
  }
  ASSERT_GT(nVadRuido, 100);
  const double reducaoDb = 10 * std::log10(entradaQuieta / saidaQuieta);
  EXPECT_GE(reducaoDb, 10.0);
  vadFala /= nVadFala;
  vadRuido /= nVadRuido;
  EXPECT_GT(vadFala, vadRuido + 0.3) << "speech " << vadFala << ", noise " << vadRuido;
  std::printf("noise reduction %.1f dB; voice probability %.2f over speech, %.2f over noise\n", reducaoDb, vadFala,
              vadRuido);
}

TEST(Rnnoise, EstadosIndependentes) {
  // Two states fed the same frames answer the same: nothing is shared between instances.
  std::unique_ptr<Denoiser> a = criarRnnoise(), b = criarRnnoise();
  ASSERT_TRUE(a && b);
  const std::vector<float> x = sinais::ruido(480 * 50, 0.05f, 3);
  std::vector<float> ya(480), yb(480), outro(480, 0.f);
  for (int q = 0; q < 50; ++q) {
    a->processar(ya.data(), x.data() + q * 480);
    // b alone sees a different frame at 20.
    b->processar(yb.data(), q == 20 ? outro.data() : x.data() + q * 480);
    if (q < 20) {
      ASSERT_EQ(ya, yb) << q;
    }
  }
  EXPECT_NE(ya, yb);
}

TEST(Rnnoise, ReiniciarVoltaAoEstadoNovo) {
  // A state that heard another stream and was started over answers as a new one.
  std::unique_ptr<Denoiser> usado = criarRnnoise(), novo = criarRnnoise();
  ASSERT_TRUE(usado && novo);
  const std::vector<float> antes = sinais::ruido(480 * 100, 0.1f, 5), x = sinais::tom(480 * 50, 550, 0.15f);
  std::vector<float> yu(480), yn(480);
  for (int q = 0; q < 100; ++q) usado->processar(yu.data(), antes.data() + q * 480);
  usado->reiniciar();
  for (int q = 0; q < 50; ++q) {
    const float vu = usado->processar(yu.data(), x.data() + q * 480);
    const float vn = novo->processar(yn.data(), x.data() + q * 480);
    ASSERT_EQ(vu, vn) << q;
    ASSERT_EQ(yu, yn) << q;
  }
}
