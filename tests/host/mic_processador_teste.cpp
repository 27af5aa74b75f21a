// The microphone processor through the offline harness: presets, the block pipeline and its
// statistics, with synthetic signals whose expected output can be worked out by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/mic/configuracao.h"
#include "tests/host/fala_espeak.h"
#include "tests/host/sinais_mic.h"
#include "tests/support/ferramenta.h"

using namespace processador_mic;
using sinais::kFS;

namespace {

// A stand-in for RNNoise: halves the signal and answers a chosen voice probability.
struct DenoiserFalso : Denoiser {
  float v;
  std::atomic<int>* chamadas;
  DenoiserFalso(float v, std::atomic<int>* c) : v(v), chamadas(c) {}
  float processar(float* saida, const float* entrada) override {
    chamadas->fetch_add(1);
    for (int i = 0; i < kQuadroRnnoise; ++i) saida[i] = 0.5f * entrada[i];
    return v;
  }
};

struct ComFalso {
  std::atomic<int> criados{0}, chamadas{0};
  float v = 0.9f;
  Processador p{[this] {
    criados++;
    return std::make_unique<DenoiserFalso>(v, &chamadas);
  }};
};

Processador::FabricaDenoiser semDenoiser() {
  return [] { return std::unique_ptr<Denoiser>(); };
}

double dB(double x) { return 20 * std::log10(x); }

// Least-squares gain of `y` against `x` over [de, ate) and the relative residual.
std::pair<double, double> ganhoEntre(const std::vector<float>& y, const std::vector<float>& x, size_t de, size_t ate) {
  double xy = 0, xx = 0;
  for (size_t i = de; i < ate; ++i) {
    xy += double(x[i]) * y[i];
    xx += double(x[i]) * x[i];
  }
  const double g = xy / xx;
  double r = 0;
  for (size_t i = de; i < ate; ++i) r += std::pow(y[i] - g * x[i], 2);
  return {g, std::sqrt(r / (g * g * xx))};
}

}  // namespace

TEST(ConfiguracaoMic, NiveisESensibilidade) {
  struct Caso {
    const char* nivel;
    std::optional<double> sens;
    bool porta, voz, rnn;
    float fator, limiarVoz, segura, atraso;
  };
  const Caso casos[] = {
      {"forte", std::nullopt, true, false, false, 5.0f, 0, 200, 35},
      {"leve", -50.0, true, true, false, 0, 0.0031623f, 400, 20},  // the "padrao" voice gate
      {"isolamento", -50.0, true, true, true, 0, 0.0031623f, 420, 15},
      {"desligado", 10.0, true, true, false, 0, 1.0f, 400, 20},  // clamped to 0 dB
      {"xyz", std::nullopt, false, false, false, 0, 0, 200, 0},
      {"desligado", std::nullopt, false, false, false, 0, 0, 200, 0},
      {"padrao", std::nan(""), true, true, false, 0, 0.005f, 400, 20},  // NaN: no sensitivity
      {"medio", -120.0, true, true, false, 0, 1e-5f, 400, 20},          // clamped to -100 dB
  };
  for (const Caso& c : casos) {
    ComFalso f;
    Configuracao cfg(f.p, [] { return true; });
    cfg.configurar(1.0, c.nivel, c.sens);
    const PresetMic a = f.p.ajustes();
    SCOPED_TRACE(c.nivel);
    EXPECT_EQ(f.p.estatisticas().porta, c.porta);
    EXPECT_EQ(a.portaDeVoz, c.voz);
    EXPECT_EQ(a.usaRnnoise, c.rnn);
    EXPECT_EQ(f.criados.load(), c.rnn ? 1 : 0);
    EXPECT_FLOAT_EQ(a.fatorRuido, c.fator);
    EXPECT_NEAR(a.limiarVoz, c.limiarVoz, 1e-6);
    EXPECT_FLOAT_EQ(a.seguraMs, c.segura);
    EXPECT_FLOAT_EQ(a.atrasoMs, c.atraso);
    EXPECT_EQ(cfg.nivel(), c.nivel);
  }
}

TEST(ConfiguracaoMic, GanhoNaoFinitoContaComoAusente) {
  Processador p(semDenoiser());
  for (double g : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    p.configurar(g, "desligado", std::nullopt);
    EXPECT_EQ(p.estatisticas().ganho, 1.0);
  }
  p.configurar(1.5, "desligado", std::nullopt);
  EXPECT_EQ(p.estatisticas().ganho, 1.5);
}

TEST(ConfiguracaoMic, AnexaUmaVezERetentaSemMotor) {
  Processador p(semDenoiser());
  int tentativas = 0;
  bool motor = false;
  Configuracao cfg(p, [&] {
    ++tentativas;
    return motor;
  });
  EXPECT_FALSE(cfg.configurar(1.0, "forte", std::nullopt));
  EXPECT_EQ(p.ajustes().fatorRuido, 5.0f) << "settings are kept without an engine";
  motor = true;
  EXPECT_TRUE(cfg.configurar(1.0, "leve", std::nullopt));
  EXPECT_TRUE(cfg.configurar(1.0, "desligado", std::nullopt));
  EXPECT_EQ(tentativas, 2);
  EXPECT_TRUE(cfg.anexado());
}

TEST(ConfiguracaoMic, DenoiserCriadoUmaVezEAntesDaFlagComBlocosCorrendo) {
  ComFalso f;
  std::atomic<bool> fim{false};
  std::thread audio([&] {
    std::vector<float> bloco = sinais::ruido(480, 0.05f);
    while (!fim.load()) {
      std::vector<float> b = bloco;
      f.p.processar(1, 480, 480, b.data());
    }
  });
  for (int i = 0; i < 200; ++i) f.p.configurar(1.0, i % 2 ? "isolamento" : "forte", std::nullopt);
  fim = true;
  audio.join();
  EXPECT_EQ(f.criados.load(), 1);
  EXPECT_TRUE(f.p.temDenoiser());
}

TEST(PipelineMic, DesligadoSobeOGanhoA006DbPorBlocoAteRms02) {
  Processador p(semDenoiser());
  p.configurar(1.0, "desligado", std::nullopt);
  const float amp = 0.0316f * std::sqrt(2.f);  // -30 dBFS RMS
  const std::vector<float> x = sinais::tom(480 * 500, 1000, amp);
  const std::vector<float> y = sinais::processar(p, x);
  for (int k = 2; k < 200; ++k) {
    const double passo = dB(sinais::rms(y, k * 480, (k + 1) * 480) / sinais::rms(y, (k - 1) * 480, k * 480));
    ASSERT_NEAR(passo, 0.06, 0.005) << "block " << k;
  }
  EXPECT_NEAR(sinais::rms(y, 480 * 400, 480 * 500), 0.2, 0.005);
  EXPECT_NEAR(p.estatisticas().ganhoAuto, 0.2 / 0.0316, 0.1);

  Processador q(semDenoiser());
  sinais::processar(q, sinais::tom(480 * 500, 1000, 0.0158f * std::sqrt(2.f)));
  EXPECT_FLOAT_EQ(q.estatisticas().ganhoAuto, 8.0f) << "the gain stops at 8";
}

TEST(PipelineMic, DesligadoAbaixoDe0005NaoMudaNadaNemAtrasa) {
  Processador p(semDenoiser());
  const std::vector<float> x = sinais::tom(480 * 200, 1000, 0.00316f * std::sqrt(2.f));  // -50 dBFS
  const std::vector<float> y = sinais::processar(p, x);
  for (size_t i = 0; i < x.size(); i += 97) ASSERT_FLOAT_EQ(y[i], x[i]);
  EXPECT_FLOAT_EQ(p.estatisticas().ganhoAuto, 1.0f);
}

TEST(PipelineMic, ForteAbreDepoisDoAtrasoSaiAtrasadaESeguraAntesDeSoltar) {
  Processador p(semDenoiser());
  p.configurar(1.0, "forte", std::nullopt);
  constexpr int kAtraso = 35 * 48;  // samples
  // A room at 0.001 for 3 s, half a second of loud broadband sound, then the room again.
  std::vector<float> x = sinais::tom(48000 * 3, 1000, 0.001f * std::sqrt(2.f));
  const size_t inicio = x.size();
  sinais::juntar(x, sinais::ruido(24000, 0.05f));
  const size_t fim = x.size();
  sinais::juntar(x, sinais::tom(48000 * 2 - 24000, 1000, 0.001f * std::sqrt(2.f), 48000, int(fim)));

  std::vector<float> y(x);
  int aberturas = 0;
  for (size_t b = 0; b < y.size() / 480; ++b) {
    p.processar(1, 480, 480, y.data() + b * 480);
    if (b % 100 == 99) aberturas += p.estatisticas().aberturas;
    if (b == 299) {
      EXPECT_NEAR(p.estatisticas().ruidoDb, dB(0.001), 0.5);
      EXPECT_NEAR(p.estatisticas().limiarDb, dB(0.0089), 0.1);
    }
  }
  EXPECT_EQ(aberturas, 1);
  // Closed until the level has lasted 35 ms.
  EXPECT_LT(sinais::rms(y, inicio, inicio + kAtraso - 48), 1e-5);
  // Open: the input 35 ms late (one output block, where the automatic gain is constant).
  const size_t de = inicio + 4800 - kAtraso;
  const auto [g, resto] = ganhoEntre({y.begin() + kAtraso, y.end()}, x, de, de + 480);
  EXPECT_GT(g, 0.99);
  EXPECT_LT(g, 1.5);
  EXPECT_LT(resto, 1e-3);
  // Still open through the hold after the sound ends, silent once the release has run.
  const double sala = 0.001;
  EXPECT_GT(sinais::rms(y, fim + kAtraso + 2400, fim + kAtraso + 7200), 0.8 * sala);
  EXPECT_LT(sinais::rms(y, y.size() - 4800, y.size()), 0.03 * sala);
}

TEST(PipelineMic, LeveFechadaAindaPassa15PorCento) {
  Processador p(semDenoiser());
  p.configurar(1.0, "leve", std::nullopt);
  const std::vector<float> x = sinais::tom(48000 * 4, 1000, 0.0015f * std::sqrt(2.f));
  const std::vector<float> y = sinais::processar(p, x);
  const auto [g, resto] = ganhoEntre({y.begin() + 15 * 48, y.end()}, x, 48000 * 3, 48000 * 4 - 15 * 48);
  EXPECT_NEAR(g, 0.15, 0.002);
  EXPECT_LT(resto, 0.01);
  EXPECT_GT(p.estatisticas().fechada, 0.99);
}

TEST(PipelineMic, PttFazFadeCom3ms) {
  Processador p(semDenoiser());
  p.definirPttLigado(true);
  // A quiet DC level: no gate, no automatic gain, so only the fade shapes it.
  std::vector<float> y(480 * 3, 100.f);
  p.processar(1, 480, 480, y.data());
  const double k = std::exp(-1.0 / 144), fim = std::pow(k, 480);
  EXPECT_NEAR(y[143], 100 * std::exp(-1.0), 0.01);  // one time constant
  EXPECT_NEAR(y[479], 100 * fim, 0.01);
  p.definirPttApertado(true);
  p.processar(1, 480, 480, y.data() + 480);
  EXPECT_NEAR(y[480 + 143], 100 * (1 - (1 - fim) * std::exp(-1.0)), 0.01);
  p.definirPttApertado(false);
  p.processar(1, 480, 480, y.data() + 960);
  EXPECT_LT(y[960 + 479], 100 * 1.01 * fim);
  EXPECT_EQ(p.estatisticas().ganhoAuto, 1.0);
}

TEST(PipelineMic, LimitadorENaoFinitos) {
  struct Caso {
    float entrada, saida;
  };
  for (const Caso c : {Caso{40000, 29296}, Caso{-40000, -29296}, Caso{20000, 20000}, Caso{1e30f, 32767}}) {
    Processador p(semDenoiser());
    std::vector<float> b(480, c.entrada);
    p.processar(1, 480, 480, b.data());
    EXPECT_NEAR(b[100], c.saida, 1.0) << c.entrada;
    EXPECT_LT(std::fabs(b[100]), 32767.f);
  }

  Processador p(semDenoiser());
  p.configurar(8.0, "desligado", std::nullopt);
  std::vector<float> quadrada(48000);
  for (size_t i = 0; i < quadrada.size(); ++i) quadrada[i] = (i / 24) % 2 ? 32767.f : -32768.f;
  for (float v : sinais::processar(p, quadrada)) ASSERT_LT(std::fabs(v), 32767.f);

  // NaN and infinities become silence and leave no trace: the rest matches a clean run.
  Processador sujo(semDenoiser()), limpo(semDenoiser());
  sujo.configurar(1.0, "forte", std::nullopt);
  limpo.configurar(1.0, "forte", std::nullopt);
  std::vector<float> x = sinais::ruido(48000, 0.05f), z = x;
  for (size_t i : {10u, 500u, 7000u}) {
    x[i] = i == 500 ? std::nan("") : (i == 10 ? HUGE_VALF : -HUGE_VALF);
    z[i] = 0;
  }
  const std::vector<float> ys = sinais::processar(sujo, x), yl = sinais::processar(limpo, z);
  for (size_t i = 0; i < ys.size(); ++i) ASSERT_EQ(ys[i], yl[i]) << i;
}

TEST(PipelineMic, EstadoEnvenenadoRecomeca) {
  Processador p(semDenoiser());
  p.configurar(1.0, "padrao", std::nullopt);
  std::vector<float> b(480, 3e38f);
  p.processar(1, 480, 480, b.data());
  const std::vector<float> y = sinais::processar(p, sinais::ruido(48000, 0.05f));
  for (float v : y) ASSERT_TRUE(std::isfinite(v));
  EXPECT_GT(sinais::rms(y, 24000, 48000), 0.01);
  EXPECT_TRUE(std::isfinite(p.estatisticas().vozDb));
}

TEST(PipelineMic, CaminhosDoRnnoise) {
  {
    ComFalso f;
    f.p.configurar(1.0, "isolamento", std::nullopt);
    sinais::processar(f.p, sinais::ruido(48000, 0.01f));
    EXPECT_EQ(f.chamadas.load(), 100);
    EXPECT_EQ(f.p.estatisticas().rnnoiseQuadros, 100);
    EXPECT_NEAR(f.p.estatisticas().vadMedio, 0.9, 1e-6);
    EXPECT_GT(f.p.estatisticas().rnnoiseUs, 0.0);
  }
  {
    // 44.1 kHz: RNNoise can't run, every block is "forte" with the level gate.
    ComFalso f;
    f.p.configurar(1.0, "isolamento", std::nullopt);
    sinais::processar(f.p, sinais::ruido(44100, 0.001f), 44100);
    EXPECT_EQ(f.chamadas.load(), 0);
    EXPECT_EQ(f.p.estatisticas().rnnoiseQuadros, 0);
    EXPECT_NEAR(f.p.estatisticas().limiarDb, dB(0.0089), 0.1);
  }
  for (float v : {0.2f, 0.9f}) {
    // "avancado" needs the voice probability: a loud noise RNNoise calls non-voice never opens.
    ComFalso f;
    f.v = v;
    f.p.configurar(1.0, "avancado", std::nullopt);
    std::vector<float> x(48000, 0.f);
    sinais::juntar(x, sinais::ruido(48000, 0.1f));
    std::vector<float> y(x);
    int aberturas = 0;
    for (size_t b = 0; b < 200; ++b) {
      f.p.processar(1, 480, 480, y.data() + b * 480);
      if (b % 100 == 99) aberturas += f.p.estatisticas().aberturas;
    }
    if (v < 0.5f) {
      EXPECT_EQ(aberturas, 0);
      EXPECT_LT(sinais::rms(y, 48000, 96000), 1e-3);
    } else {
      EXPECT_EQ(aberturas, 1);
      EXPECT_GT(sinais::rms(y, 60000, 96000), 0.03);
    }
  }
}

TEST(PipelineMic, EstereoViraMonoUmaVezECopiado) {
  Processador est(semDenoiser()), mono(semDenoiser());
  est.inicializar(48000, 2);
  est.configurar(1.0, "forte", std::nullopt);
  mono.configurar(1.0, "forte", std::nullopt);
  const std::vector<float> l = sinais::ruido(48000, 0.05f, 1), r = sinais::tom(48000, 440, 0.1f);
  for (int b = 0; b < 100; ++b) {
    std::vector<float> buf(960), m(480);
    for (int i = 0; i < 480; ++i) {
      buf[size_t(i)] = l[size_t(b * 480 + i)];
      buf[size_t(480 + i)] = r[size_t(b * 480 + i)];
      m[size_t(i)] = (buf[size_t(i)] + buf[size_t(480 + i)]) / 2;
    }
    est.processar(1, 480, 960, buf.data());
    mono.processar(1, 480, 480, m.data());
    for (int i = 0; i < 480; ++i) {
      ASSERT_EQ(buf[size_t(i)], m[size_t(i)]);
      ASSERT_EQ(buf[size_t(480 + i)], m[size_t(i)]);
    }
  }
  EXPECT_EQ(est.estatisticas().tamanho, 960);

  // Two channels announced but a mono buffer: only `tamanho` floats are touched.
  Processador p(semDenoiser());
  p.inicializar(48000, 2);
  std::vector<float> curto(480 + 8, 7.f);
  p.processar(1, 480, 480, curto.data());
  for (size_t i = 480; i < curto.size(); ++i) EXPECT_EQ(curto[i], 7.f);
  std::vector<float> pouco(100, 1000.f);
  p.processar(1, 480, 100, pouco.data());  // frames beyond the buffer
  EXPECT_EQ(p.estatisticas().quadros, 480);
}

TEST(PipelineMic, CadaCapturaNovaComecaDoZero) {
  // The test's capture after the call's (and the call's again after the test): the gain raised
  // on a quiet stream, the delay line's last samples and the denoiser's state are the old
  // stream's, and the new one must sound as it would in a fresh processor.
  struct DenoiserContado : DenoiserFalso {
    std::atomic<int>* reinicios;
    DenoiserContado(std::atomic<int>* c, std::atomic<int>* r) : DenoiserFalso(0.9f, c), reinicios(r) {}
    void reiniciar() override { reinicios->fetch_add(1); }
  };
  std::atomic<int> chamadas{0}, reinicios{0};
  const auto fabrica = [&] { return std::make_unique<DenoiserContado>(&chamadas, &reinicios); };
  for (const char* nivel : {"padrao", "isolamento", "desligado"}) {
    SCOPED_TRACE(nivel);
    Processador usado(fabrica), novo(fabrica);
    for (Processador* p : {&usado, &novo}) {
      p->inicializar(48000, 1);
      p->configurar(1.0, nivel, std::nullopt);
    }
    int dono1 = 0, dono2 = 0;
    ASSERT_TRUE(usado.reivindicar(&dono1));
    sinais::processar(usado, sinais::tom(48000 * 5, 440, 0.02f));
    ASSERT_GT(usado.estatisticas().ganhoAuto, 4.0);
    usado.soltar(&dono1);
    reinicios = 0;
    ASSERT_TRUE(usado.reivindicar(&dono2));
    ASSERT_TRUE(novo.reivindicar(&dono2));
    const std::vector<float> x = sinais::tom(48000, 550, 0.1f);
    std::vector<float> yu = x, yn = x;
    for (size_t b = 0; b < 100; ++b) {
      // The owner claiming again mid-stream changes nothing.
      if (b == 50) {
        ASSERT_TRUE(usado.reivindicar(&dono2));
      }
      usado.processar(1, 480, 480, yu.data() + b * 480);
      novo.processar(1, 480, 480, yn.data() + b * 480);
    }
    ASSERT_EQ(yu, yn);
    EXPECT_EQ(reinicios.load(), std::string_view(nivel) == "isolamento" ? 2 : 0);
  }

  // Push-to-talk on with the key up: a new capture is closed from its first sample.
  Processador p(semDenoiser());
  p.definirPttLigado(true);
  int dono = 0;
  ASSERT_TRUE(p.reivindicar(&dono));
  std::vector<float> y = sinais::tom(480, 550, 0.5f);
  p.processar(1, 480, 480, y.data());
  EXPECT_EQ(sinais::rms(y, 0, y.size()), 0.0);
}

TEST(PipelineMic, MudancaDeTaxaRefazFiltrosEGuardaOGanho) {
  Processador p(semDenoiser());
  sinais::processar(p, sinais::tom(16000, 1000, 0.0316f * std::sqrt(2.f), 16000), 16000);
  const double g1 = p.estatisticas().ganhoAuto;
  EXPECT_NEAR(g1, std::pow(10, 0.003 * 99), 0.02);
  sinais::processar(p, sinais::tom(48000, 1000, 0.0316f * std::sqrt(2.f)));
  EXPECT_NEAR(p.estatisticas().ganhoAuto, g1 * std::pow(10, 0.003 * 100), 0.04);
  EXPECT_EQ(p.estatisticas().quadros, 480);
  EXPECT_NEAR(p.estatisticas().rmsEntrada, 0.0316, 0.001);
}

TEST(EstatisticasMic, UmaJanelaDeSinalConhecido) {
  Processador p(semDenoiser());
  EstatisticasMic e = p.estatisticas();
  EXPECT_EQ(e.blocos, 0);
  EXPECT_EQ(e.taxa, 0);
  EXPECT_EQ(e.canais, 1);
  EXPECT_EQ(e.ruidoDb, -120);
  EXPECT_EQ(e.vozDb, -120);
  EXPECT_EQ(e.ganhoAuto, 1.0);

  p.inicializar(48000, 0);
  sinais::processar(p, sinais::tom(48000, 1000, 0.00316f * std::sqrt(2.f)));
  e = p.estatisticas();
  EXPECT_EQ(e.taxa, 48000);
  EXPECT_EQ(e.canais, 1);
  EXPECT_EQ(e.blocos, 100);
  EXPECT_EQ(e.bandas, 1);
  EXPECT_NEAR(e.rmsEntrada, 0.00316, 1e-4);
  EXPECT_NEAR(e.rmsSaida, 0.00316, 1e-4);
  EXPECT_NEAR(e.picoSaida, 0.00447, 1e-4);
  EXPECT_EQ(e.fechada, 0);
  EXPECT_FALSE(e.porta);
  EXPECT_EQ(e.atrasoMs, 0);
  EXPECT_EQ(e.limiarDb, -120);
  EXPECT_NEAR(e.vozMaxDb, dB(0.00316), 1.0);
  EXPECT_EQ(e.rnnoiseQuadros, 0);
  EXPECT_EQ(e.vadMedio, 0);
}

// The voice-band gate of the default levels on real speech: open while someone speaks (over a
// steady noise 10 dB below), shut on the same noise alone. "isolamento" runs the real RNNoise.
TEST(PortaDeVoz, AbreNaFalaEFechaNoRuido) {
  const std::vector<float> voz = fala::falar(QStringLiteral("Bom dia, pessoal. Vamos começar a reunião agora."));
  if (voz.empty()) ONDREL_SEM_FERRAMENTA("espeak-ng is not installed (scripts/setup installs it)");
  double pico = 0;
  for (float v : voz) pico = std::max(pico, double(std::fabs(v)));
  // Speech peaking at -6 dBFS, each utterance after 2 s of noise alone.
  std::vector<float> limpa;
  for (int i = 0; i < 2; ++i) {
    limpa.resize(limpa.size() + 96000, 0.f);
    for (float v : voz) limpa.push_back(float(v * 0.5 * sinais::kFS / pico));
  }
  limpa.resize((limpa.size() + 96000) / 480 * 480, 0.f);
  const size_t quadros = limpa.size() / 480;
  std::vector<double> energia(quadros, 0);
  double maior = 0, soma = 0;
  int n = 0;
  for (size_t q = 0; q < quadros; ++q) {
    for (size_t i = 0; i < 480; ++i) energia[q] += double(limpa[q * 480 + i]) * limpa[q * 480 + i];
    maior = std::max(maior, energia[q]);
  }
  for (size_t q = 0; q < quadros; ++q)
    if (energia[q] > maior * 1e-2) soma += energia[q], ++n;
  const float rmsFala = float(std::sqrt(soma / n / 480)) / sinais::kFS;
  const std::vector<float> ruido = sinais::ruido(int(limpa.size()), rmsFala / std::sqrt(10.f), 11);
  std::vector<float> x(limpa.size());
  for (size_t i = 0; i < x.size(); ++i) x[i] = limpa[i] + ruido[i];

  struct Caso {
    const char* nivel;
    bool rnnoise;
    int atrasoMs;
  };
  for (const Caso& c : {Caso{"padrao", false, 30}, Caso{"isolamento", true, 25}}) {
    SCOPED_TRACE(c.nivel);
    Processador p(c.rnnoise ? Processador::FabricaDenoiser(criarRnnoise) : semDenoiser());
    p.configurar(1.0, c.nivel, std::nullopt);
    const std::vector<float> y = sinais::processar(p, x);
    const size_t D = size_t(c.atrasoMs) * 48;
    // Output against input, over the blocks of loud speech and over noise far from any speech.
    double falaEntra = 0, falaSai = 0, ruidoEntra = 0, ruidoSai = 0;
    for (size_t q = 0; (q + 1) * 480 + D <= y.size(); ++q) {
      bool longe = q > 50;  // the first half second settles the filters
      // ... and past the hold and the release after speech.
      for (size_t k = q > 120 ? q - 120 : 0; k < std::min(quadros, q + 10); ++k) longe &= energia[k] == 0;
      const bool alta = energia[q] > maior * 1e-2;
      if (!alta && !longe) continue;
      double e = 0, s = 0;
      for (size_t i = q * 480; i < q * 480 + 480; ++i) {
        e += double(x[i]) * x[i];
        s += double(y[i + D]) * y[i + D];
      }
      (alta ? falaEntra : ruidoEntra) += e;
      (alta ? falaSai : ruidoSai) += s;
    }
    ASSERT_GT(ruidoEntra, 0);
    EXPECT_GT(falaSai / falaEntra, 0.3) << "the gate must open on speech";
    EXPECT_LT(ruidoSai / ruidoEntra, 0.01) << "the gate must close on noise";
  }
}
