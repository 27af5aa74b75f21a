// The microphone test as the voice settings run it: a click every second from the chosen
// microphone (the click device), through the host's microphone processor at the default
// settings (attached as the host attaches it), two local peer connections and the chosen output,
// a null sink of a private sound server, taken at that sink's monitor; 8 clicks a run, three runs.
// Beside it in the same run, alternating: the bare webrtcbin pair with the same codec, jitter
// buffer, echo canceller, noise suppressor and gain control, processor element and output sink
// (bench/par_audio.h), to the same monitor.
//   figure teste_mic_boca_ouvido_ms_p50   figure teste_mic_par_nu_ms_p50   figure teste_mic_razao
// The settings panel's opening is bench/configuracoes.
#include <QCoreApplication>
#include <QPointer>
#include <cstdio>

#include "app/foundation/armazem_local.h"
#include "app/foundation/dados.h"
#include "app/foundation/prefs.h"
#include "app/screens/community/teste_mic.h"
#include "bench/par_audio.h"
#include "host/mic/processador.h"
#include "plugins/webrtc/motor_midia.h"

using namespace bench_audio;

namespace {

// The delays of the clicks heard; empty when the test did not start or nothing was heard.
std::vector<double> pelaTela() {
  Medidor m;
  std::optional<Monitor> monitor;
  monitor.emplace(&m);
  QPointer<webrtc::MotorMidia> motor;
  configuracoes::DependenciasTesteMic d;
  d.criarMotor = [&motor](QObject* dono) -> QCoro::Task<webrtc::MotorMidia*> {
    webrtc::MotorMidia* mm = co_await webrtc::MotorMidia::criar(dono);
    motor = mm;
    co_return mm;
  };
  configuracoes::TesteMic teste(nullptr, {}, d);
  if (!QCoro::waitFor(teste.iniciar()) || !motor) {
    std::fprintf(stderr, "the microphone test did not start\n");
    return {};
  }
  // The capture instant is taken at the source itself.
  if (GstElement* fonte = bench::fonteDoClique(motor->pipeline())) medirCaptura(fonte, &m);
  esperarMs(cliqueMs * cliques);
  QCoro::waitFor(teste.parar());
  monitor.reset();
  return m.atrasosMs();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("ONDREL_APARELHOS_FALSOS", "1");
  QCoreApplication app(argc, argv);
  gst_init(&argc, &argv);
  bancada::Subexecucoes::instalar();
  bancada::ServidorSom som;
  if (!som.iniciar()) {
    std::fprintf(stderr, "no private PulseAudio daemon (scripts/setup installs pulseaudio)\n");
    return 1;
  }
  if (!elemento_mic::registrar()) {
    std::fprintf(stderr, "the microphone processor element can't be registered\n");
    return 1;
  }
  // What the host sets from the default preferences (volume 100, "isolamento", automatic
  // sensitivity); without a host here the test's own request to it goes unanswered.
  processador_mic::processador().configurar(1.0, "isolamento", std::nullopt);
  webrtc::definirGanchoCaptura([] { return elemento_mic::criar(); });
  dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
  Prefs::i().recarregar();
  Prefs::i().definir(QStringLiteral("micId"), QStringLiteral("ondrel.clique.%1").arg(cliqueMs));
  Prefs::i().definir(QStringLiteral("saidaId"), QString::fromLatin1(bancada::ServidorSom::nomeSink));

  Escuta comoNoTeste{true};
  comoNoTeste.dsp = true;
  std::vector<double> tela, nu;
  for (int rodada = 0; rodada < 3; ++rodada) {
    const std::vector<double> t = pelaTela();
    if (t.empty()) {
      std::fprintf(stderr, "the microphone test did not play\n");
      return 1;
    }
    tela.insert(tela.end(), t.begin(), t.end());
    const std::vector<double> n = bocaOuvidoPuro(webrtc::MotorMidia::latenciaJitterPadraoMs, comoNoTeste).atrasos;
    nu.insert(nu.end(), n.begin(), n.end());
  }
  std::fprintf(stderr, "clicks heard: %zu through the test, %zu through the bare pair (of about %d each)\n", tela.size(),
               nu.size(), 3 * cliques);
  const double t = bench::mediana(tela), n = bench::mediana(nu);
  std::printf("figure teste_mic_boca_ouvido_ms_p50 %.1f\n", t);
  std::printf("figure teste_mic_par_nu_ms_p50 %.1f\n", n);
  std::printf("figure teste_mic_razao %.3f\n", n > 0 ? t / n : -1.0);
  return 0;
}
