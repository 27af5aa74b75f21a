// Joining a voice room on loopback through the local site: from B's join (the click) until B
// hears A's tone, over 20 joins, with the time of each join step; beside it, in the same run, a
// bare pair of the plug-in's connections negotiating directly and carrying the same tone. Both
// capture as a room does (echo canceller, noise suppression, gain control, the host's
// processor), but through the tests' media seam: the host's device work of a real room (device
// enumeration and choice, pinning the output) is left out, as the figures' names say.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <gst/gst.h>

#include "bench/laco.h"
#include "bench/medidas.h"
#include "bench/voz_da_sala.h"
#include "plugins/webrtc/erro_webrtc.h"
#include "tests/calls/sala_apoio.h"

using namespace teste;

namespace {

using bench::aguardar;
using bench::executar;
using bench::percentil;

constexpr int kJuncoes = 20;
constexpr double kLimiar = 0.05;

webrtc::RTCConfiguration loopback() {
  webrtc::RTCConfiguration c;
  c.enderecosLocais = {QStringLiteral("127.0.0.1")};
  return c;
}

// The bare pair: offer/answer and candidates handed over directly, no site, no room.
QCoro::Task<> negociarNu(webrtc::RTCPeerConnection* a, webrtc::RTCPeerConnection* b) {
  const webrtc::RTCSessionDescriptionInit oferta = co_await a->createOffer();
  co_await a->setLocalDescription(oferta);
  co_await b->setRemoteDescription(oferta);
  const webrtc::RTCSessionDescriptionInit resposta = co_await b->createAnswer();
  co_await b->setLocalDescription(resposta);
  co_await a->setRemoteDescription(resposta);
}

// Candidates wait for the other side's remote description, then go straight in.
struct Candidatos {
  QList<webrtc::RTCIceCandidateInit> pendentes;
  void ligar(webrtc::RTCPeerConnection* de, webrtc::RTCPeerConnection* para) {
    QObject::connect(de, &webrtc::RTCPeerConnection::icecandidate, para, [this, para](const webrtc::RTCIceCandidateInit& c) {
      if (para->remoteDescription().vazia())
        pendentes << c;
      else
        adicionar(para, c);
    });
  }
  static void adicionar(QPointer<webrtc::RTCPeerConnection> pc, webrtc::RTCIceCandidateInit c) {
    [](QPointer<webrtc::RTCPeerConnection> pc, webrtc::RTCIceCandidateInit c) -> QCoro::Task<> {
      try {
        if (pc) co_await pc->addIceCandidate(c);
      } catch (const webrtc::ErroWebrtc&) {
      }
    }(pc, c);
  }
  void entregar(webrtc::RTCPeerConnection* para) {
    for (const auto& c : std::exchange(pendentes, {})) adicionar(para, c);
  }
};

double parNu(webrtc::MotorMidia* ma, webrtc::MotorMidia* mb, webrtc::MediaStream* tom) {
  QElapsedTimer t;
  t.start();
  auto* a = ma->createPeerConnection(loopback());
  auto* b = mb->createPeerConnection(loopback());
  QPointer<webrtc::MediaStreamTrack> ouvida;
  QObject::connect(b, &webrtc::RTCPeerConnection::track, b, [&](const webrtc::RTCTrackEvent& e) { ouvida = e.track; });
  Candidatos deA, deB;
  deA.ligar(a, b);
  deB.ligar(b, a);
  a->addTrack(tom->getAudioTracks().first(), {tom});
  b->addTransceiver(QStringLiteral("audio"), {QStringLiteral("sendrecv"), {}});
  executar(negociarNu(a, b));
  deA.entregar(b);
  deB.entregar(a);
  const bool ok = aguardar([&] { return ouvida && ouvida->audioLevel() > kLimiar; }, 10000);
  const double ms = t.nsecsElapsed() / 1e6;
  a->close();
  b->close();
  delete a;
  delete b;
  return ok ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gst_init(&argc, &argv);
  if (!bench::ligarProcessadorDoHost()) return 1;
  SiteDeTeste& site = SiteDeTeste::i();
  const MundoRealtime mundo = MundoRealtime::criar(site);

  Sessao a(mundo.ana, QStringLiteral("ana"), QStringLiteral("ondrel.tom.440"));
  a.midia->comoASala = true;
  a.criar(mundo.sala);
  executar(a.sala->entrar());
  Sessao b(mundo.bia, QStringLiteral("bia"), QStringLiteral("ondrel.tom.660"));
  b.midia->comoASala = true;

  std::vector<double> ateAudio;
  std::map<QString, std::vector<double>> passos;
  for (int i = 0; i < kJuncoes + 1; ++i) {
    b.ctx.peerId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Sala& sala = b.criar(mundo.sala);
    QElapsedTimer t;
    std::map<QString, double> vistos;
    QObject::connect(&sala.passos, &ObservavelBase::mudou, &sala, [&] { vistos[sala.passos.valor().last()] = t.nsecsElapsed() / 1e6; });
    QObject::connect(&sala.veredito, &ObservavelBase::mudou, &sala, [&] { vistos[QStringLiteral("veredito")] = t.nsecsElapsed() / 1e6; });
    t.start();
    executar(sala.entrar());
    const QString pa = a.ctx.peerId;
    const bool conectou = aguardar([&] { return b.conectadoA(pa); }, 15000);
    vistos[QStringLiteral("conectado")] = t.nsecsElapsed() / 1e6;
    const bool ouviu = conectou && aguardar([&] { return b.nivelDe(pa) > kLimiar; }, 15000);
    const double ms = t.nsecsElapsed() / 1e6;
    if (!ouviu) std::fprintf(stderr, "join %d: no audio (connected %d)\n", i, conectou);
    if (i > 0 && ouviu) {  // the first join warms caches and GStreamer up
      ateAudio.push_back(ms);
      for (const auto& [nome, v] : vistos) passos[nome].push_back(v);
    }
    executar(sala.sair());
    const QString pb = b.ctx.peerId;
    aguardar([&] { return !a.sala->par(pb); }, 10000);
    b.sala.reset();
  }

  std::vector<double> nus;
  {
    webrtc::MotorMidia* ma = executar(webrtc::MotorMidia::criar(nullptr));
    webrtc::MotorMidia* mb = executar(webrtc::MotorMidia::criar(nullptr));
    ma->setOutputDevice(QStringLiteral("ondrel.nulo"));
    mb->setOutputDevice(QStringLiteral("ondrel.nulo"));
    MidiaDeTeste midia(QStringLiteral("ondrel.tom.440"));
    midia.comoASala = true;
    webrtc::MediaStream* tom = executar(ma->getUserMedia(midia.restricoes()));
    for (int i = 0; i < kJuncoes + 1; ++i) {
      const double ms = parNu(ma, mb, tom);
      if (i > 0 && ms >= 0) nus.push_back(ms);
    }
    tom->pararTudo();
    delete ma;
    delete mb;
  }

  std::printf("figure sala_entrar_ate_audio_sem_aparelhos_do_host_ms_p50 %.1f\n", percentil(ateAudio, 0.5));
  std::printf("figure sala_entrar_ate_audio_sem_aparelhos_do_host_ms_p95 %.1f\n", percentil(ateAudio, 0.95));
  for (const auto& [nome, v] : passos) std::printf("figure sala_passo_%s_ms_p50 %.1f\n", qPrintable(nome), percentil(v, 0.5));
  std::printf("figure par_nu_ate_audio_ms_p50 %.1f\n", percentil(nus, 0.5));
  std::printf("figure sala_juncoes_com_audio %zu\n", ateAudio.size());
  executar(a.sala->sair());
  return ateAudio.size() == size_t(kJuncoes) ? 0 : 1;
}
