#pragma once
// The microphone processor: for every 10 ms capture block, mono mix, recording tap, RNNoise,
// a level or voice-band gate behind a short delay line, automatic gain, the user's gain, the
// push-to-talk fade and a soft limiter, in place, on the capture (audio) thread.
//
// Threads: the UI thread writes the settings and the push-to-talk flags, the audio thread runs
// `processar` and publishes the statistics; every value one writes and the other reads is a
// single atomic word, so a block may mix old and new settings of one change, never a torn
// value. The audio thread never allocates, locks or makes a system call (the clock read around
// RNNoise is vDSO). One thread at a time may run the pipeline: capture elements claim the
// processor with `reivindicar` and the others pass their audio through untouched. Each claim is
// a new stream: its first block starts the pipeline and the denoiser over, so nothing learnt
// from the last capture (gate, gain, delay line, RNNoise's state) carries into the next.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/mic/denoiser.h"
#include "host/mic/preset_mic.h"

namespace processador_mic {

// One recording of the mono input (see gravacao.h). The audio thread fills it through the
// processor's slot and marks it full after its last write; only then may the writer free it.
struct Gravacao {
  Gravacao(std::unique_ptr<float[]> amostras, int capacidade, int taxa)
      : amostras(std::move(amostras)), capacidade(capacidade), taxa(taxa) {}
  const std::unique_ptr<float[]> amostras;
  const int capacidade;
  const int taxa;
  std::atomic<int> posicao{0};
  std::atomic<bool> cheia{false};
};

// The statistics of the last 100-block window and the current format, read atomically.
struct EstatisticasMic {
  bool porta = false;
  double ganho = 1.0;
  int taxa = 0, bandas = 0, quadros = 0, tamanho = 0, canais = 1;
  int64_t blocos = 0;
  double rmsEntrada = 0, rmsSaida = 0, picoSaida = 0, fechada = 0;
  double ruidoDb = -120, limiarDb = -120, vozMaxDb = -120;
  int aberturas = 0;
  double atrasoMs = 0;
  int rnnoiseQuadros = 0;
  double vadMedio = 0, rnnoiseUs = 0, ganhoAuto = 1.0, vozDb = -120;
};

class Processador {
 public:
  using FabricaDenoiser = std::function<std::unique_ptr<Denoiser>()>;
  // `fabrica` makes the denoiser the first time a level wants one (RNNoise by default).
  explicit Processador(FabricaDenoiser fabrica = criarRnnoise);
  ~Processador();
  Processador(const Processador&) = delete;
  Processador& operator=(const Processador&) = delete;

  // --- UI thread ---
  // Stores gain, level and sensitivity (dB, clamped to -100..0; non-finite counts as absent).
  void configurar(double ganho, std::string_view nivel, std::optional<double> sensibilidadeDb);
  void definirPttLigado(bool ligado) { _pttLigado.store(ligado); }
  void definirPttApertado(bool apertado) { _pttApertado.store(apertado); }
  bool pttLigado() const { return _pttLigado.load(); }
  bool pttApertado() const { return _pttApertado.load(); }
  EstatisticasMic estatisticas() const;
  // The settings now in force (for diagnostics): the row with the voice threshold in use.
  PresetMic ajustes() const;
  bool temDenoiser() const { return _denoiser.load() != nullptr; }
  // True once RNNoise failed inside the audio thread (it is then off for good).
  bool rnnoiseFalhou() const { return _rnnoiseFalhou.load(std::memory_order_relaxed); }

  // --- the capture engine's thread ---
  void inicializar(int taxa, int canais);
  void redefinir(int taxa);
  bool inicializado() const { return _inicializado.load(); }
  // Runs the pipeline in place on `tamanho` floats: channels one after another, `quadros` each.
  void processar(int bandas, int quadros, int tamanho, float* buf);

  // Single owner among concurrent captures; the claim is released by the same owner. A new
  // claim (not the owner's own again) makes the next block start over.
  bool reivindicar(const void* dono);
  void soltar(const void* dono);

  // --- recording slot (gravacao.h) ---
  Gravacao* gravacaoAtual() const { return _gravacao.load(); }
  bool publicarGravacao(Gravacao* g);
  // Takes `g` out of the slot when it is still there; then waits until no block still uses it.
  void retirarGravacao(Gravacao* g);

 private:
  struct Pipeline;
  struct Ajustes {
    std::atomic<float> fatorRuido{0}, limiarMin{0}, ganhoFechado{1}, ataqueMs{5}, soltarMs{300}, seguraMs{200},
        atrasoMs{0};
    std::atomic<bool> usaRnnoise{false}, exigeVoz{false}, portaDeVoz{false};
    std::atomic<float> limiarVoz{0}, atrasoVozMs{0};
  };
  struct Publicado {
    std::atomic<float> rmsEntrada{0}, rmsSaida{0}, picoSaida{0}, fechada{0};
    std::atomic<float> ruidoDb{-120}, limiarDb{-120}, vozMaxDb{-120}, vadMedio{0}, rnnoiseUs{0}, ganhoAuto{1};
    std::atomic<int> aberturas{0}, rnnoiseQuadros{0};
  };

  void gravarTap(const float* mono, int n);
  void amostras(float* x, int n, bool& fechou);

  FabricaDenoiser _fabrica;
  std::atomic<float> _ganho{1};
  std::atomic<bool> _portaAtiva{false};
  Ajustes _aj;
  std::atomic<bool> _pttLigado{false}, _pttApertado{false};
  std::atomic<float> _vozDb{-120};
  std::unique_ptr<Denoiser> _denoiserDono;  // UI thread; kept for the life of the processor
  std::atomic<Denoiser*> _denoiser{nullptr};
  std::atomic<bool> _rnnoiseFalhou{false};
  std::atomic<Gravacao*> _gravacao{nullptr};
  std::atomic<uint64_t> _epocaTap{0};  // odd while a block is inside the recording tap
  std::atomic<int> _taxa{0}, _bandas{0}, _quadros{0}, _tamanho{0}, _canais{1};
  std::atomic<bool> _inicializado{false};
  Publicado _pub;
  std::atomic<uint64_t> _blocos{0};
  std::atomic<const void*> _dono{nullptr};
  std::atomic<bool> _recomecar{false};
  std::unique_ptr<Pipeline> _p;  // audio thread only
};

// The process-wide processor the capture element and the audio channel use.
Processador& processador();

}  // namespace processador_mic
