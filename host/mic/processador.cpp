/*
 * Turns each capture block into processed mono, in place, on samples scaled to 32768. A caller
 * claims the processor and then calls processar, which mixes the channels down, feeds the
 * recording tap, runs amostras and copies the result back over the mixed channels. amostras
 * denoises, gates, applies the gains and limits, then updates the noise floor and automatic gain
 * for the next block. Settings arrive from configurar through atomics and statistics leave the
 * same way; the signal state lives in Pipeline, rebuilt after a new claim.
 */
#include "host/mic/processador.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

namespace processador_mic {
namespace {

constexpr std::memory_order kLivre = std::memory_order_relaxed;
constexpr float kEscala = 32768.f;
constexpr int kAtrasoMax = 4095;  // 85 ms at 48 kHz
// A power of two, so `& (kAnel - 1)` wraps the positions. kAtrasoMax is one less because a delay
// of 4096 would read the sample just written.
constexpr int kAnel = 4096;
constexpr int kBlocosJanela = 100;
constexpr int kBlocosMinimo = 10;  // one noise-floor entry per 100 ms
constexpr int kMinimos = 20;       // ... over the last 2 s
constexpr float kJoelho = 23200.f, kVao = 9567.f;
const float kTeto = std::nextafter(32767.f, 0.f);

// Floors the level at 1e-6, so silence reads -120 dB instead of minus infinity.
float db(double nivel) { return float(20.0 * std::log10(std::max(nivel, 1e-6))); }

struct Biquad {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  // The divisor 1.4142 gives a Butterworth response (Q about 0.707). The history is cleared too,
  // so a redesigned filter starts from silence.
  void projetar(bool passaAltas, float f, float fs) {
    const double w = 2.0 * M_PI * f / fs, c = std::cos(w), alfa = std::sin(w) / 1.4142, a0 = 1.0 + alfa;
    if (passaAltas) {
      b0 = b2 = float((1 + c) / 2 / a0);
      b1 = float(-(1 + c) / a0);
    } else {
      b0 = b2 = float((1 - c) / 2 / a0);
      b1 = float((1 - c) / a0);
    }
    a1 = float(-2 * c / a0);
    a2 = float((1 - alfa) / a0);
    limpar();
  }
  void limpar() { x1 = x2 = y1 = y2 = 0; }
  float operator()(float x) {
    const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Per-sample smoothing factor for a time constant: 8 ms at 48 kHz is 384 samples, giving
// exp(-1/384), about 0.9974. `ms` must be above zero; amostras uses a factor of 0 for zero times,
// which jumps straight to the target.
float coef(float ms, float fs) { return std::exp(-1.f / (ms * fs / 1000.f)); }
float suavizar(float k, float antigo, float z) { return k * antigo + (1 - k) * z; }

// Soft knee: up to 23200 a sample passes unchanged, above it the excess is compressed towards
// 32767. An input of 32767 has acima = 1 and comes out as 23200 + 9567 / 2 = 27983.5. Non-finite
// input becomes silence.
float limitar(float y) {
  if (!std::isfinite(y)) return 0;
  const float a = std::fabs(y);
  if (a <= kJoelho) return y;
  const float acima = (a - kJoelho) / kVao;
  // For absurd inputs the curve rounds to 32767 in float; it must stay below.
  return std::copysign(std::min(kJoelho + kVao * acima / (acima + 1), kTeto), y);
}

}  // namespace

// Everything the audio thread keeps between blocks.
struct Processador::Pipeline {
  float taxa = 0;
  Biquad pa150, pb4000, pa100, pa250, pb3800, pb250, pb1500;
  float k8 = 0, k2 = 0, k3 = 0, k20 = 0;
  float envolt = 0;
  float ganhoPorta = 1, agc = 1, nivelAgc = 0;
  float r = 0, baixa = 0, banda = 0, baixaVoz = 0;
  int64_t inicioVoz = -1;
  float ganhoPtt = 1;
  bool aberta = true;
  int64_t contador = 0, seguraAte = 0, nivelContador = 0;
  float atraso[kAnel] = {};
  int escrita = 0;
  float saidaRnn[kQuadroRnnoise] = {};
  float piso = 0.003f, minJanela = 1e9f;
  // The floor is the minimum of these entries, so it can drop after 100 ms but can't rise above
  // the initial 0.003 until all 20 have been replaced, 2 s in.
  float minimos[kMinimos];
  int idxMinimo = 0, blocosMinimo = 0;
  float ultimoA = 0;
  bool usouLimiar = false;
  // Window accumulators.
  int blocos = 0;
  int64_t amostras = 0;
  double energiaEntrada = 0, energiaSaida = 0;
  float pico = 0, envMax = 0;
  int64_t fechadas = 0;
  int aberturas = 0, quadrosRnn = 0;
  double somaVad = 0;
  int64_t nsRnn = 0;

  Pipeline() { std::fill(std::begin(minimos), std::end(minimos), 0.003f); }

  void projetar(float fs) {
    taxa = fs;
    pa150.projetar(true, 150, fs);
    // The cap keeps the corner under half the sample rate: at 8 kHz, 4000 becomes 3600.
    pb4000.projetar(false, std::min(4000.f, 0.45f * fs), fs);
    pa100.projetar(true, 100, fs);
    pa250.projetar(true, 250, fs);
    pb3800.projetar(false, std::min(3800.f, 0.45f * fs), fs);
    pb250.projetar(false, 250, fs);
    pb1500.projetar(false, 1500, fs);
    k8 = coef(8, fs);
    k2 = coef(2, fs);
    k3 = coef(3, fs);
    k20 = coef(20, fs);
  }

  // A state that a huge or broken input made non-finite starts over rather than stay poisoned.
  void sanear() {
    // A NaN or infinity in any term makes the sum non-finite, so one test covers them all.
    float soma = envolt + r + baixa + banda + baixaVoz + nivelAgc + ganhoPorta + ganhoPtt;
    for (Biquad* b : {&pa150, &pb4000, &pa100, &pa250, &pb3800, &pb250, &pb1500}) soma += b->y1 + b->y2;
    if (std::isfinite(soma)) return;
    for (Biquad* b : {&pa150, &pb4000, &pa100, &pa250, &pb3800, &pb250, &pb1500}) b->limpar();
    envolt = r = baixa = banda = baixaVoz = 0;
    nivelAgc = 0;
    agc = 1;
    if (!std::isfinite(ganhoPorta)) ganhoPorta = 1;
    if (!std::isfinite(ganhoPtt)) ganhoPtt = 1;
    std::fill(std::begin(atraso), std::end(atraso), 0.f);
  }
};

Processador::Processador(FabricaDenoiser fabrica) : _fabrica(std::move(fabrica)), _p(std::make_unique<Pipeline>()) {}
Processador::~Processador() = default;

Processador& processador() {
  static Processador p;
  return p;
}

// An unknown level leaves the gate off unless a sensitivity is given, which forces the voice gate.
// A level that already has a voice gate then keeps its row and denoiser and changes only the
// threshold; any other is replaced by the "padrao" row without denoising.
void Processador::configurar(double ganho, std::string_view nivel, std::optional<double> sensibilidadeDb) {
  if (sensibilidadeDb && !std::isfinite(*sensibilidadeDb)) sensibilidadeDb.reset();
  _ganho.store(std::isfinite(ganho) ? float(std::clamp(ganho, 0.0, 100.0)) : 1.f);

  const PresetMic* achado = presetDe(nivel);
  PresetMic linha = achado ? *achado : kPresetPadrao;
  float limiarVoz = linha.limiarVoz;
  bool querRnn = linha.usaRnnoise;
  bool porta = achado != nullptr;
  if (sensibilidadeDb) {
    if (!linha.portaDeVoz) {
      linha = presetPadraoVoz();
      querRnn = false;
    }
    // -46 dB gives 10^-2.3, about 0.005, the "padrao" row's own threshold.
    limiarVoz = float(std::pow(10.0, std::clamp(*sensibilidadeDb, -100.0, 0.0) / 20.0));
    porta = true;
  }

  _aj.fatorRuido.store(linha.fatorRuido);
  _aj.limiarMin.store(linha.limiarMin);
  _aj.ganhoFechado.store(linha.ganhoFechado);
  _aj.ataqueMs.store(linha.ataqueMs);
  _aj.soltarMs.store(linha.soltarMs);
  _aj.seguraMs.store(linha.seguraMs);
  _aj.atrasoMs.store(linha.atrasoMs);
  _aj.portaDeVoz.store(linha.portaDeVoz);
  _aj.limiarVoz.store(limiarVoz);
  _aj.atrasoVozMs.store(linha.atrasoVozMs);
  // Once built, the denoiser is kept. A factory that returned null is asked again at the next call
  // that wants one; until then the audio thread runs the "forte" row.
  if (querRnn && !_denoiserDono && _fabrica) {
    _denoiserDono = _fabrica();
    // Published before the flag that lets the audio thread use it.
    if (_denoiserDono) _denoiser.store(_denoiserDono.get(), std::memory_order_release);
  }
  _aj.exigeVoz.store(linha.exigeVoz);
  _aj.usaRnnoise.store(querRnn, std::memory_order_release);
  _portaAtiva.store(porta);
}

void Processador::inicializar(int taxa, int canais) {
  _taxa.store(taxa);
  _canais.store(canais <= 0 ? 1 : canais);
  _inicializado.store(true);
}

void Processador::redefinir(int taxa) { _taxa.store(taxa); }

// A failed exchange leaves the present owner in `livre`, so an owner claiming again gets true
// without a restart and anyone else gets false.
bool Processador::reivindicar(const void* dono) {
  const void* livre = nullptr;
  if (_dono.compare_exchange_strong(livre, dono)) {
    _recomecar.store(true, std::memory_order_release);
    return true;
  }
  return livre == dono;
}

void Processador::soltar(const void* dono) {
  const void* esperado = dono;
  _dono.compare_exchange_strong(esperado, nullptr);
}

bool Processador::publicarGravacao(Gravacao* g) {
  Gravacao* livre = nullptr;
  return _gravacao.compare_exchange_strong(livre, g, std::memory_order_acq_rel);
}

void Processador::retirarGravacao(Gravacao* g) {
  Gravacao* esperado = g;
  _gravacao.compare_exchange_strong(esperado, nullptr);
  // A block that loaded `g` before it left the slot is inside the tap until the epoch moves on.
  const uint64_t epoca = _epocaTap.load();
  // Even: no block is inside the tap, and a later one won't find `g`. Odd: any change of the epoch
  // is enough, since the block that was inside has then left.
  if (epoca % 2 == 0) return;
  while (_epocaTap.load() == epoca) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Processador::gravarTap(const float* mono, int n) {
  // Must come before the slot is loaded: a pointer loaded earlier could be in use while
  // retirarGravacao still sees an even epoch.
  _epocaTap.fetch_add(1);
  Gravacao* g = _gravacao.load();
  if (g && !g->cheia.load(kLivre)) {
    const int pos = g->posicao.load(kLivre);
    // The last block is cut to what fits: capacity 1000 at position 960 takes 40 of 480 samples.
    const int k = std::min(n, g->capacidade - pos);
    if (k > 0) std::memcpy(g->amostras.get() + pos, mono, size_t(k) * sizeof(float));
    g->posicao.store(pos + k, std::memory_order_release);
    if (pos + k >= g->capacidade) {
      // Out of the slot first, so no later block finds it; after "full" the writer owns it.
      Gravacao* esperado = g;
      _gravacao.compare_exchange_strong(esperado, nullptr);
      g->cheia.store(true, std::memory_order_release);
    }
  }
  _epocaTap.fetch_add(1);
}

void Processador::processar(int bandas, int quadros, int tamanho, float* buf) {
  _bandas.store(bandas, kLivre);
  _quadros.store(quadros, kLivre);
  _tamanho.store(tamanho, kLivre);
  _blocos.fetch_add(1, kLivre);
  if (!buf || quadros < 1 || tamanho < 1) return;
  if (_recomecar.exchange(false, std::memory_order_acq_rel)) {
    // In place: the state is large and this is the audio thread.
    _p->~Pipeline();
    // Built at the same address, so `_p` still owns it. Its zero `taxa` makes amostras design the
    // filters again.
    new (_p.get()) Pipeline();
    // Push-to-talk with the key up stays closed from the first sample.
    _p->ganhoPtt = !_pttLigado.load(kLivre) || _pttApertado.load(kLivre) ? 1.f : 0.f;
    if (Denoiser* d = _denoiser.load(std::memory_order_acquire)) d->reiniciar();
  }

  // Never more than `tamanho` floats, whatever the channel count given at initialise.
  const int n = std::min(quadros, tamanho);
  // An exact multiple reveals the channel count: 960 floats at 480 per channel are two channels.
  // The configured count may raise it, but never past tamanho / n, which keeps the indexing inside
  // the buffer.
  const int propria = (tamanho >= 2 * n && tamanho % n == 0) ? tamanho / n : 1;
  const int d = std::min(std::max(propria, _canais.load(kLivre)), std::max(1, tamanho / n));
  if (d > 1) {
    for (int i = 0; i < n; ++i) {
      float s = 0;
      // Channel 0 is also the output; buf[i] is overwritten only after its own value has been
      // summed.
      for (int c = 0; c < d; ++c) s += buf[c * n + i];
      buf[i] = s / float(d);
    }
  }
  gravarTap(buf, n);

  bool fechou = false;
  amostras(buf, n, fechou);
  _vozDb.store(db(std::sqrt(double(_p->r))), kLivre);
  for (int c = 1; c < d; ++c) std::memcpy(buf + c * n, buf, size_t(n) * sizeof(float));
  if (fechou) {
    Pipeline& p = *_p;
    const double amostras = double(p.amostras);
    _pub.rmsEntrada.store(float(std::sqrt(p.energiaEntrada / amostras) / kEscala), kLivre);
    _pub.rmsSaida.store(float(std::sqrt(p.energiaSaida / amostras) / kEscala), kLivre);
    _pub.picoSaida.store(p.pico / kEscala, kLivre);
    _pub.fechada.store(float(double(p.fechadas) / amostras), kLivre);
    _pub.ruidoDb.store(db(p.piso), kLivre);
    _pub.limiarDb.store(p.usouLimiar ? db(p.ultimoA) : -120.f, kLivre);
    _pub.vozMaxDb.store(db(std::sqrt(double(p.envMax))), kLivre);
    _pub.aberturas.store(p.aberturas, kLivre);
    _pub.rnnoiseQuadros.store(p.quadrosRnn, kLivre);
    _pub.vadMedio.store(p.quadrosRnn ? float(p.somaVad / p.quadrosRnn) : 0.f, kLivre);
    _pub.rnnoiseUs.store(p.quadrosRnn ? float(double(p.nsRnn) / 1000.0 / p.quadrosRnn) : 0.f, kLivre);
    _pub.ganhoAuto.store(p.agc, kLivre);
    p.blocos = 0;
    p.amostras = 0;
    p.energiaEntrada = p.energiaSaida = 0;
    p.pico = p.envMax = 0;
    p.fechadas = 0;
    p.aberturas = p.quadrosRnn = 0;
    p.somaVad = 0;
    p.nsRnn = 0;
  }
}

void Processador::amostras(float* x, int n, bool& fechou) {
  Pipeline& p = *_p;
  // Blocks are taken as 10 ms, so the length gives the rate: 480 samples mean 48000 Hz. A change
  // of length redesigns the filters.
  const float fs = 100.f * float(n);
  if (fs != p.taxa) p.projetar(fs);

  // The settings, once for the block.
  PresetMic s{_aj.fatorRuido.load(kLivre), _aj.limiarMin.load(kLivre), _aj.ganhoFechado.load(kLivre),
              _aj.ataqueMs.load(kLivre),   _aj.soltarMs.load(kLivre),  _aj.seguraMs.load(kLivre),
              _aj.atrasoMs.load(kLivre),   false,                      _aj.exigeVoz.load(kLivre),
              _aj.portaDeVoz.load(kLivre), _aj.limiarVoz.load(kLivre), _aj.atrasoVozMs.load(kLivre)};
  // Pairs with the release store in configurar: seeing the flag set also means seeing the denoiser
  // pointer stored before it.
  const bool usaRnn = _aj.usaRnnoise.load(std::memory_order_acquire);
  Denoiser* denoiser = usaRnn ? _denoiser.load(std::memory_order_acquire) : nullptr;
  const float ganhoUsuario = _ganho.load(kLivre);
  const bool portaAtiva = _portaAtiva.load(kLivre);
  const bool pttAberto = !_pttLigado.load(kLivre) || _pttApertado.load(kLivre);

  for (int i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) x[i] = 0;

  // Denoise; RNNoise only runs on 10 ms at 48 kHz, every other block takes the "forte" row.
  float v = 1;
  const float* fonte = x;
  bool rodou = false;
  if (usaRnn && denoiser && n == kQuadroRnnoise && !_rnnoiseFalhou.load(kLivre)) {
    const auto t0 = std::chrono::steady_clock::now();
    v = denoiser->processar(p.saidaRnn, x);
    const auto t1 = std::chrono::steady_clock::now();
    if (v >= 0) {
      rodou = true;
      fonte = p.saidaRnn;
      p.quadrosRnn++;
      p.somaVad += v;
      p.nsRnn += std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
    } else {
      // A negative result turns the denoiser off for later blocks too; this one goes on from the
      // undenoised `x`.
      _rnnoiseFalhou.store(true, kLivre);
      v = 1;
    }
  }
  if (usaRnn && !rodou) s = presetForte();

  // With "forte" and a floor of 0.003 this is max(0.0089, 5 * 0.003) = 0.015; with a floor of
  // 0.001 the minimum 0.0089 wins.
  const float A = std::max(s.limiarMin, s.fatorRuido * p.piso);
  const float kAtk = s.ataqueMs > 0 ? coef(s.ataqueMs, fs) : 0.f;
  const float kRel = s.soltarMs > 0 ? coef(s.soltarMs, fs) : 0.f;
  const int64_t segura = int64_t(s.seguraMs * fs / 1000.f);
  const int64_t vozMinima = int64_t(s.atrasoMs * fs / 1000.f);
  const bool portaVoz = portaAtiva && s.portaDeVoz;
  const bool portaNivel = portaAtiva && !s.portaDeVoz;
  int D = 0;
  if (portaAtiva) {
    const float ms = portaVoz ? std::min(s.atrasoVozMs, 50.f) : s.atrasoMs;
    // The level gate's delay equals the time it needs to open, 35 ms or 1680 samples at 48 kHz in
    // "forte", so the onset that opens it is still in the line at that moment.
    D = int(std::clamp(ms * fs / 1000.f, 0.f, float(kAtrasoMax)));
  }
  const float T2 = s.limiarVoz * s.limiarVoz;
  const bool vozOk = !s.exigeVoz || v >= 0.5f;
  const float agc = p.agc;

  const float A2 = A * A;
  // Block sums in float (480 terms), window sums in double.
  float energiaBanda = 0, energiaPortada = 0, entrada = 0, saida = 0;
  for (int i = 0; i < n; ++i) {
    const float g = x[i];
    float amostra = std::isfinite(fonte[i]) ? fonte[i] : 0.f;
    if (portaVoz) amostra = p.pa100(amostra);

    // The envelope h = sqrt(envolt) is compared squared: no square root per sample.
    const float e = p.pb4000(p.pa150(amostra)) / kEscala;
    energiaBanda += e * e;
    p.envolt = suavizar(p.k8, p.envolt, e * e);
    p.envMax = std::max(p.envMax, p.envolt);

    p.atraso[p.escrita] = amostra;
    float dd = p.atraso[(p.escrita - D) & (kAnel - 1)];
    p.escrita = (p.escrita + 1) & (kAnel - 1);

    if (portaVoz) {
      const float u = amostra / kEscala;
      const float vb = p.pb3800(p.pa250(u));
      p.r = suavizar(p.k2, p.r, vb * vb);
      const float lb = p.pb250(u), lv = p.pb1500(vb);
      p.baixa = suavizar(p.k20, p.baixa, lb * lb);
      p.banda = suavizar(p.k20, p.banda, vb * vb);
      p.baixaVoz = suavizar(p.k20, p.baixaVoz, lv * lv);
      // Speech test on smoothed energies: the voice band must hold at least a quarter of the
      // energy found below 250 Hz, which rejects rumble, and at least half of its own energy must
      // lie below 1500 Hz, which rejects hiss.
      const bool razoes = p.banda >= 0.25f * p.baixa && p.baixaVoz >= 0.5f * p.banda;
      // Opening needs voice for vozMinima samples, 960 for 20 ms at 48 kHz. A gate already open
      // has its hold extended from the first voiced sample.
      if (p.r >= T2 && razoes) {
        if (p.inicioVoz < 0) p.inicioVoz = p.contador;
        if (p.contador - p.inicioVoz >= vozMinima) {
          if (!p.aberta) {
            p.aberta = true;
            p.aberturas++;
          }
          p.seguraAte = p.contador + segura;
        } else if (p.aberta) {
          p.seguraAte = p.contador + segura;
        }
      } else if (p.r < 0.36f * T2 || !razoes) {
        // Reached below 0.6 of the threshold level (0.36 squared) or when the ratios fail. Between
        // 0.6 and 1 with good ratios nothing changes, so a wavering level neither resets the voice
        // start nor closes the gate.
        p.inicioVoz = -1;
        if (p.aberta && p.contador > p.seguraAte) p.aberta = false;
      }
    } else if (portaNivel) {
      if (p.envolt >= A2 && vozOk)
        p.nivelContador++;
      else
        p.nivelContador = p.nivelContador <= 2 ? 0 : p.nivelContador - 2;
      if (p.nivelContador > D) {
        if (!p.aberta) {
          p.aberta = true;
          p.aberturas++;
        }
        p.seguraAte = p.contador + segura;
      } else if (p.aberta && !(p.envolt >= 0.25f * A2 || p.contador <= p.seguraAte)) {
        // Needs both the envelope under half the threshold (a quarter squared) and the hold used
        // up.
        p.aberta = false;
      }
    }

    if (portaAtiva) {
      const float alvo = p.aberta ? 1.f : s.ganhoFechado;
      const float kk = alvo > p.ganhoPorta ? kAtk : kRel;
      p.ganhoPorta = kk * p.ganhoPorta + (1 - kk) * alvo;
      dd *= p.ganhoPorta;
      if (!p.aberta) p.fechadas++;
      p.contador++;
    } else {
      p.ganhoPorta = 1;
      p.nivelContador = 0;
      // Counts as open, so the automatic gain below still works without a gate.
      p.aberta = true;
    }
    energiaPortada += dd * dd;

    // Gliding with a 3 ms time constant avoids the click of a hard switch.
    p.ganhoPtt = suavizar(p.k3, p.ganhoPtt, pttAberto ? 1.f : 0.f);
    const float y = limitar(dd * agc * ganhoUsuario * p.ganhoPtt);
    x[i] = y;
    entrada += g * g;
    saida += y * y;
    p.pico = std::max(p.pico, std::fabs(y));
  }
  p.energiaEntrada += entrada;
  p.energiaSaida += saida;

  // Noise floor: the quietest 100 ms of the last 2 s.
  const float b = std::sqrt(energiaBanda / float(n));
  p.minJanela = std::min(p.minJanela, b);
  if (++p.blocosMinimo == kBlocosMinimo) {
    p.blocosMinimo = 0;
    p.minimos[p.idxMinimo] = p.minJanela;
    p.idxMinimo = (p.idxMinimo + 1) % kMinimos;
    p.minJanela = 1e9f;
    p.piso = *std::min_element(std::begin(p.minimos), std::end(p.minimos));
  }

  // Automatic gain: 6 dB/s up, quickly down, towards RMS 0.2 while the gate is open.
  const float limiarAgc = portaVoz ? s.limiarVoz : (portaNivel ? A : 0.005f);
  // Quieter blocks leave the gain where it was, so pauses don't pull up the noise.
  if (p.aberta && b >= limiarAgc) {
    // Measured after the gate but before the gains, so the user's gain doesn't steer the automatic
    // one.
    const float r = std::sqrt(energiaPortada / float(n)) / kEscala;
    if (r > 1e-5f) {
      p.nivelAgc = p.nivelAgc == 0 ? r : 0.03f * r + 0.97f * p.nivelAgc;
      // A level of 0.05 asks for gain 4; 0.4 would ask for 0.5 but gets 1, as this stage never
      // attenuates.
      const float quer = std::clamp(0.2f / p.nivelAgc, 1.f, 8.f);
      // Down: gain 4 with 2 wanted goes to 2 + 0.8 * 2 = 3.6. Up: 1.0069316 per block doubles in
      // 100 blocks. The sample loop has already used the old value, so the new one applies from
      // the next block.
      p.agc = p.agc > quer ? quer + 0.8f * (p.agc - quer) : std::min(p.agc * 1.0069316f, quer);
    }
  }
  p.ultimoA = A;
  p.usouLimiar = portaNivel;
  p.sanear();

  p.blocos++;
  p.amostras += n;
  fechou = p.blocos >= kBlocosJanela;
}

// usaRnnoise here is what the level asked for; it stays true after the denoiser has failed.
PresetMic Processador::ajustes() const {
  return {_aj.fatorRuido.load(), _aj.limiarMin.load(), _aj.ganhoFechado.load(), _aj.ataqueMs.load(),
          _aj.soltarMs.load(),   _aj.seguraMs.load(),  _aj.atrasoMs.load(),     _aj.usaRnnoise.load(),
          _aj.exigeVoz.load(),   _aj.portaDeVoz.load(), _aj.limiarVoz.load(),   _aj.atrasoVozMs.load()};
}

// Loads field by field, so a call made while a window is being published can mix two windows.
EstatisticasMic Processador::estatisticas() const {
  EstatisticasMic e;
  e.porta = _portaAtiva.load();
  e.ganho = _ganho.load();
  e.taxa = _taxa.load();
  e.bandas = _bandas.load();
  e.quadros = _quadros.load();
  e.tamanho = _tamanho.load();
  e.canais = _canais.load();
  e.blocos = int64_t(_blocos.load());
  e.rmsEntrada = _pub.rmsEntrada.load();
  e.rmsSaida = _pub.rmsSaida.load();
  e.picoSaida = _pub.picoSaida.load();
  e.fechada = _pub.fechada.load();
  e.ruidoDb = _pub.ruidoDb.load();
  e.limiarDb = _pub.limiarDb.load();
  e.vozMaxDb = _pub.vozMaxDb.load();
  e.aberturas = _pub.aberturas.load();
  e.atrasoMs = e.porta ? _aj.atrasoMs.load() : 0.0;
  e.rnnoiseQuadros = _pub.rnnoiseQuadros.load();
  e.vadMedio = _pub.vadMedio.load();
  e.rnnoiseUs = _pub.rnnoiseUs.load();
  e.ganhoAuto = _pub.ganhoAuto.load();
  e.vozDb = _vozDb.load();
  return e;
}

}  // namespace processador_mic
