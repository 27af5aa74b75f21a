// The microphone processor's cost per 10 ms block over 60 s of 48 kHz audio, with RNNoise on
// ("isolamento") and off ("forte"), beside the bare RNNoise call measured in the same run and
// the real-time budget of one block (10 000 us). Where the binary has both translations of
// RNNoise, the baseline one is measured too (the processor uses the wider one when the CPU has it).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "host/mic/processador.h"
#ifdef ONDREL_RNNOISE_VARIANTES
#include "host/mic/rnnoise_variantes.h"
#endif

using namespace processador_mic;
using Relogio = std::chrono::steady_clock;

namespace {

constexpr int kBlocos = 6000;  // 60 s

// Speech-like: a voiced tone switching on and off every 300 ms over room noise.
std::vector<float> sinal() {
  std::mt19937 g(5);
  std::normal_distribution<float> ruido(0.f, 0.003f * 32768);
  std::vector<float> x(size_t(kBlocos) * 480);
  for (size_t i = 0; i < x.size(); ++i) {
    const bool voz = (i / 14400) % 2;
    x[i] = ruido(g) + (voz ? 0.1f * 32768 * float(std::sin(2 * M_PI * 180 * double(i) / 48000)) : 0.f);
  }
  return x;
}

struct Medida {
  double p50us, totalS;
};

template <typename F>
Medida medir(const std::vector<float>& x, F&& bloco) {
  std::vector<double> us(kBlocos);
  std::vector<float> b(480);
  const auto inicio = Relogio::now();
  for (int k = 0; k < kBlocos; ++k) {
    std::copy_n(x.data() + size_t(k) * 480, 480, b.data());
    const auto t0 = Relogio::now();
    bloco(b.data());
    us[size_t(k)] = std::chrono::duration<double, std::micro>(Relogio::now() - t0).count();
  }
  const double total = std::chrono::duration<double>(Relogio::now() - inicio).count();
  std::nth_element(us.begin(), us.begin() + kBlocos / 2, us.end());
  return {us[kBlocos / 2], total};
}

}  // namespace

int main() {
  const std::vector<float> x = sinal();
  std::unique_ptr<Denoiser> nu = criarRnnoise();
  if (!nu) {
    std::fprintf(stderr, "this build has no RNNoise\n");
    return 1;
  }
  std::vector<float> saida(480);
  const Medida bare = medir(x, [&](float* b) { nu->processar(saida.data(), b); });

  Processador comRnn;
  comRnn.configurar(1.0, "isolamento", std::nullopt);
  const Medida com = medir(x, [&](float* b) { comRnn.processar(1, 480, 480, b); });

  Processador semRnn;
  semRnn.configurar(1.0, "forte", std::nullopt);
  const Medida sem = medir(x, [&](float* b) { semRnn.processar(1, 480, 480, b); });

  std::printf("figure mic_orcamento_bloco_us 10000\n");
  std::printf("figure rnnoise_quadro_us_p50 %.2f\n", bare.p50us);
  std::printf("figure mic_bloco_us_p50 %.2f\n", com.p50us);
  std::printf("figure mic_bloco_sem_rnnoise_us_p50 %.2f\n", sem.p50us);
  std::printf("figure mic_tempo_real_x %.1f\n", 60.0 / com.totalS);
  std::printf("figure mic_tempo_real_sem_rnnoise_x %.1f\n", 60.0 / sem.totalS);
  std::printf("figure rnnoise_tempo_real_x %.1f\n", 60.0 / bare.totalS);
  std::printf("figure mic_acrescimo_sobre_rnnoise_pct %.1f\n", 100.0 * (com.p50us - bare.p50us) / bare.p50us);
#ifdef ONDREL_RNNOISE_VARIANTES
  std::unique_ptr<Denoiser> base = criarRnnoiseBase();
  const Medida b = medir(x, [&](float* q) { base->processar(saida.data(), q); });
  std::printf("figure rnnoise_base_tempo_real_x %.1f\n", 60.0 / b.totalS);
  std::printf("figure rnnoise_traducao_larga %d\n", cpuTemV3() ? 1 : 0);
#endif
  return 0;
}
