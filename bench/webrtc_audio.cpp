// Voice path figures on loopback:
//  - mouth-to-ear as a person hears it: a click captured at A, through A's microphone processor
//    (as the host attaches it, at the default level), until it comes out of B's output device,
//    a null sink of a private sound server, taken at the sink's monitor; beside it a bare
//    webrtcbin pair with the same settings (codec, jitter buffer, output sink, the processor
//    element in its capture, real-time priority on the same threads), and both without the
//    processor (its share);
//  - the same as a room opens the microphone (its own constraints: echo canceller, noise
//    suppression and gain control on) with the processor, beside the bare pair with webrtcdsp
//    at the same settings, an echo probe on each side's playback and the processor;
//  - the sink's underruns over 60 s with a busy thread on every core, for both;
//  - mouth-to-ear to B's output element (the network and decoding path, no device), for the
//    engine and the bare pair, and across jitter buffer sizes;
//  - createOffer until "connected" through the engine.
// All pipelines run on the system clock, so capture and render instants compare directly.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "bench/clique.h"
#include "bench/medidas.h"
#include "bench/par_audio.h"
#include "bench/webrtc_audio_aparelho.h"
#include "app/calls/midia_da_sala_real.h"
#include "host/mic/elemento_mic.h"
#include "host/mic/processador.h"
#include "plugins/webrtc/gancho_captura.h"
#include "plugins/webrtc/saida_audio.h"
#include "tests/plugins/webrtc_apoio.h"

using namespace teste;

namespace {

using bench::mediana;

using namespace bench_audio;

// --- the engine ---

// The host's processor serves one capture at a time: the one that claimed it first. An engine
// torn down a moment ago may still hold it, and the next capture would then run without it.
void esperarProcessadorLivre() {
  static const int eu = 0;
  auto& p = processador_mic::processador();
  if (!ate([&] { return p.reivindicar(&eu); }, 5000)) std::fprintf(stderr, "the microphone processor stayed claimed\n");
  p.soltar(&eu);
}

Resultado bocaOuvidoParNu(int latencia, Escuta e = {}) {
  esperarProcessadorLivre();
  return bench_audio::bocaOuvidoPuro(latencia, e);
}

Resultado bocaOuvidoMotor(int latencia, Escuta e = {}) {
  esperarProcessadorLivre();
  // Before the engines: their streaming threads write into it until they stop.
  Medidor m;
  Dupla d(latencia);
  std::optional<Monitor> monitor;
  if (e.aparelho) {
    d.b.motor->setOutputDevice(QString::fromLatin1(bancada::ServidorSom::nomeSink));
    monitor.emplace(&m);
  }
  const QString clique = QStringLiteral("ondrel.clique.%1").arg(cliqueMs);
  webrtc::MediaStream* mic = nullptr;
  if (e.sala) {
    QVariantMap audio = restricoesDoMicrofone(nullptr);
    audio.insert(QStringLiteral("deviceId"), clique);
    mic = esperar(d.a.motor->getUserMedia({{QStringLiteral("audio"), audio}}));
  } else {
    mic = microfone(*d.a.motor, clique);
  }
  // The capture instant is taken at the source itself.
  if (GstElement* fonte = bench::fonteDoClique(d.a.motor->pipeline())) medirCaptura(fonte, &m);
  if (!e.aparelho) medirRender(d.b.motor->elementoDeSaida(), &m);
  d.a.pc->addTrack(mic->getAudioTracks().first(), {mic});
  d.b.pc->addTransceiver(QStringLiteral("audio"), {QStringLiteral("recvonly"), {}});
  Dupla::negociar(d.a, d.b);
  d.conectados();
  Resultado r;
  r.subexecucoes = escutar(e, e.aparelho ? d.b.motor->elementoDeSaida() : nullptr);
  latenciaSaidaMs = double(gst_base_sink_get_latency(GST_BASE_SINK(d.b.motor->elementoDeSaida()))) / GST_MSECOND;
  monitor.reset();
  r.atrasos = m.atrasosMs();
  return r;
}

std::vector<double> conexaoMotor(int vezes) {
  std::vector<double> r;
  for (int i = 0; i < vezes; ++i) {
    Dupla d;
    d.a.pc->addTransceiver(QStringLiteral("audio"), {QStringLiteral("sendrecv"), {}});
    d.b.pc->addTransceiver(QStringLiteral("audio"), {QStringLiteral("sendrecv"), {}});
    QElapsedTimer t;
    t.start();
    Dupla::negociar(d.a, d.b);
    if (d.conectados()) r.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gst_init(&argc, &argv);
  bancada::Subexecucoes::instalar();
  const int padrao = webrtc::MotorMidia::latenciaJitterPadraoMs;

  // To B's output element.
  const double motor = mediana(bocaOuvidoMotor(padrao).atrasos);
  const double saidaMotor = latenciaSaidaMs;
  const double puro = mediana(bocaOuvidoParNu(padrao).atrasos);
  std::printf("figure webrtc_audio_boca_ouvido_ms_p50 %.1f\n", motor);
  std::printf("figure webrtc_audio_boca_ouvido_par_nu_ms_p50 %.1f\n", puro);
  std::printf("figure webrtc_audio_latencia_saida_ms %.1f\n", saidaMotor);
  std::printf("figure webrtc_audio_latencia_saida_par_nu_ms %.1f\n", latenciaSaidaMs);
  std::printf("figure webrtc_audio_boca_ouvido_razao %.3f\n", puro > 0 ? motor / puro : -1.0);
  for (int l : {40, 60, 100})
    std::printf("figure webrtc_audio_boca_ouvido_latencia_%d_ms_p50 %.1f\n", l, mediana(bocaOuvidoMotor(l).atrasos));
  std::printf("figure webrtc_audio_conexao_ms_p50 %.1f\n", mediana(conexaoMotor(9)));

  // Through the output device.
  bancada::ServidorSom som;
  if (!som.iniciar()) {
    std::fprintf(stderr, "no private PulseAudio daemon (scripts/setup installs pulseaudio)\n");
    return 1;
  }
  const Escuta aparelho{true};
  const Escuta carregado{true, 60000, true};
  const double semProcessador = mediana(bocaOuvidoMotor(padrao, aparelho).atrasos);
  const double semProcessadorPuro = mediana(bocaOuvidoParNu(padrao, aparelho).atrasos);
  std::printf("figure webrtc_audio_boca_ouvido_sem_processador_ms_p50 %.1f\n", semProcessador);
  std::printf("figure webrtc_audio_boca_ouvido_sem_processador_par_nu_ms_p50 %.1f\n", semProcessadorPuro);
  std::printf("figure webrtc_audio_boca_ouvido_sem_processador_razao %.3f\n",
              semProcessadorPuro > 0 ? semProcessador / semProcessadorPuro : -1.0);
  // The host's processor at the default level, attached as the host attaches it.
  if (!elemento_mic::registrar()) {
    std::fprintf(stderr, "the microphone processor element can't be registered\n");
    return 1;
  }
  processador_mic::processador().configurar(1.0, "isolamento", std::nullopt);
  webrtc::definirGanchoCaptura([] { return elemento_mic::criar(); });
  const double comProcessador = mediana(bocaOuvidoMotor(padrao, aparelho).atrasos);
  const double saidaAparelho = latenciaSaidaMs;
  const double puroAparelho = mediana(bocaOuvidoParNu(padrao, aparelho).atrasos);
  std::printf("figure webrtc_audio_boca_ouvido_com_processador_ms_p50 %.1f\n", comProcessador);
  std::printf("figure webrtc_audio_boca_ouvido_com_processador_par_nu_ms_p50 %.1f\n", puroAparelho);
  std::printf("figure webrtc_audio_boca_ouvido_com_processador_razao %.3f\n",
              puroAparelho > 0 ? comProcessador / puroAparelho : -1.0);
  std::printf("figure webrtc_audio_latencia_saida_aparelho_ms %.1f\n", saidaAparelho);
  std::printf("figure webrtc_audio_latencia_saida_aparelho_par_nu_ms %.1f\n", latenciaSaidaMs);
  // As a room opens the microphone.
  Escuta sala{true};
  sala.sala = true;
  const double motorPadrao = mediana(bocaOuvidoMotor(padrao, sala).atrasos);
  const double puroPadrao = mediana(bocaOuvidoParNu(padrao, sala).atrasos);
  std::printf("figure webrtc_audio_boca_ouvido_padrao_ms_p50 %.1f\n", motorPadrao);
  std::printf("figure webrtc_audio_boca_ouvido_padrao_par_nu_ms_p50 %.1f\n", puroPadrao);
  std::printf("figure webrtc_audio_boca_ouvido_padrao_razao %.3f\n", puroPadrao > 0 ? motorPadrao / puroPadrao : -1.0);
  const Resultado motorCarregado = bocaOuvidoMotor(padrao, carregado);
  const Resultado puroCarregado = bocaOuvidoParNu(padrao, carregado);
  std::printf("figure webrtc_audio_subexecucoes_60s %d\n", motorCarregado.subexecucoes);
  std::printf("figure webrtc_audio_subexecucoes_par_nu_60s %d\n", puroCarregado.subexecucoes);
  std::printf("figure webrtc_audio_boca_ouvido_com_carga_ms_p50 %.1f\n", mediana(motorCarregado.atrasos));
  std::printf("figure webrtc_audio_boca_ouvido_com_carga_par_nu_ms_p50 %.1f\n", mediana(puroCarregado.atrasos));
  webrtc::definirGanchoCaptura({});
  return 0;
}
