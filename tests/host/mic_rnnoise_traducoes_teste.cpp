// The two translations of RNNoise in the binary answer the same (within float rounding: the
// wider one fuses multiply-adds), and the fault guard that replaces the bounds checks traps
// only accesses inside a running instance's memory.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>

#include "host/mic/rnnoise_guarda.h"
#include "host/mic/rnnoise_variantes.h"
#include "tests/host/sinais_mic.h"

extern "C" {
#include "wasm-rt-impl.h"
}

using namespace processador_mic;

TEST(RnnoiseTraducoes, IguaisDentroDoArredondamento) {
  if (!cpuTemV3()) GTEST_SKIP() << "this CPU runs the baseline translation only";
  std::unique_ptr<Denoiser> base = criarRnnoiseBase(), v3 = criarRnnoiseV3();
  ASSERT_TRUE(base && v3);
  // Noise with a tone burst in the middle: both the suppressed and the passed parts.
  constexpr int kQuadros = 300;
  std::vector<float> x = sinais::ruido(480 * kQuadros, 0.05f, 7);
  for (int i = 480 * 100; i < 480 * 200; ++i) x[size_t(i)] += 0.3f * sinais::kFS * std::sin(2 * M_PI * 220 * i / 48000.0);
  std::vector<float> ya(480), yb(480);
  double maxDif = 0, maxSaida = 0, maxDifVoz = 0;
  for (int q = 0; q < kQuadros; ++q) {
    const float va = base->processar(ya.data(), x.data() + q * 480);
    const float vb = v3->processar(yb.data(), x.data() + q * 480);
    maxDifVoz = std::max(maxDifVoz, double(std::fabs(va - vb)));
    for (int i = 0; i < 480; ++i) {
      maxDif = std::max(maxDif, double(std::fabs(ya[size_t(i)] - yb[size_t(i)])));
      maxSaida = std::max(maxSaida, double(std::fabs(ya[size_t(i)])));
    }
  }
  ASSERT_GT(maxSaida, 100);
  EXPECT_LT(maxDif / maxSaida, 1e-3) << maxDif << " of " << maxSaida;
  std::printf("largest difference %.3g of %.3g; voice probability %.3g\n", maxDif, maxSaida, maxDifVoz);
  EXPECT_LT(maxDifVoz, 1e-3);
}

TEST(RnnoiseGuarda, AcessoForaDaMemoriaViraArmadilha) {
  rnnoise_guarda::instalar();
  wasm_rt_memory_t m{};
  wasm_rt_allocate_memory(&m, 1, 16);
  volatile uint8_t* fora = m.data + 65536 * 3;  // reserved, never made accessible
  int r = 0;
  {
    rnnoise_guarda::Execucao g(&m);
    r = wasm_rt_impl_try();
    if (r == 0) {
      m.data[10] = 1;  // inside: fine
      (void)*fora;
    }
  }
  EXPECT_EQ(r, WASM_RT_TRAP_OOB);
  wasm_rt_free_memory(&m);
}

TEST(RnnoiseGuardaDeathTest, OutraFalhaContinuaDerrubando) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        rnnoise_guarda::instalar();
        wasm_rt_memory_t m{};
        wasm_rt_allocate_memory(&m, 1, 16);
        rnnoise_guarda::Execucao g(&m);  // even while an instance runs
        auto* p = static_cast<volatile uint8_t*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        (void)*p;
      },
      testing::KilledBySignal(SIGSEGV), "");
}
