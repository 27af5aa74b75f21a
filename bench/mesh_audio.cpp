// The mesh's cost as the room grows: rooms of 2, 4, 6 and 8 engines in one process, joined
// through the local site on loopback, each opening its microphone as a room does (echo
// canceller, noise suppression, gain control and the host's processor), each speaking a click
// in turn while the others are muted. Per size: mouth-to-ear from the speaker's capture to each
// listener's playback element (p50), the process's CPU seconds per second divided by the number
// of engines while they talk in turn and, with every microphone open (there is no DTX: open
// microphones send all the time) and every engine playing to a null sink of a private sound
// server, the same with everyone sending; and the Opus encoders in one engine's pipeline while
// it speaks. The room of 2 is the reference of the others.
#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/boca_ouvido.h"
#include "bench/voz_da_sala.h"
#include "bench/webrtc_audio_aparelho.h"
#include "tests/support/elementos_gst.h"

using namespace teste;

namespace {

using bench::aguardar;
using bench::executar;
using bench::mediana;
using bench::Sonda;
using bench::Turno;

constexpr int kCliqueMs = 500;
constexpr int kTurnoMs = 4000;
constexpr int kTodosMs = 6000;

struct Medida {
  double bocaOuvido = -1;
  double cpuPorMotor = -1;
  double cpuTodosMics = -1;
  int opusenc = -1;
};

Medida sala(int n, const QList<UsuarioTeste>& contas, const QString& slug) {
  Medida r;
  std::vector<std::unique_ptr<Sessao>> sessoes;
  for (int i = 0; i < n; ++i) {
    sessoes.push_back(std::make_unique<Sessao>(contas[i], QStringLiteral("p%1").arg(i), QStringLiteral("ondrel.clique.%1").arg(kCliqueMs)));
    Sessao& s = *sessoes.back();
    s.prefs->mapa.insert(QStringLiteral("somChamada"), false);
    s.midia->comoASala = true;
    s.criar(slug);
    executar(s.sala->entrar());
  }
  const auto todosLigados = [&] {
    for (auto& a : sessoes)
      for (auto& b : sessoes)
        if (a != b && !a->conectadoA(b->ctx.peerId)) return false;
    return true;
  };
  if (!aguardar(todosLigados, 60000)) {
    std::fprintf(stderr, "room of %d: not every pair connected\n", n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        if (i == j) continue;
        Par* p = sessoes[size_t(i)]->sala->par(sessoes[size_t(j)]->ctx.peerId);
        if (!sessoes[size_t(i)]->conectadoA(sessoes[size_t(j)]->ctx.peerId))
          std::fprintf(stderr, "  %d -> %d: %s\n", i, j,
                       !p ? "no peer" : !p->pc ? "no connection" : qPrintable(p->pc->connectionState() + QLatin1Char('/') + p->pc->signalingState()));
      }
    return r;
  }
  std::vector<Sessao*> lista;
  for (auto& s : sessoes) lista.push_back(s.get());
  Turno turno;
  std::vector<Sonda> sondas;
  // Encoders exist only while a track is live: counted while the first engine speaks.
  const bench::Falas f = bench::falarEmTurnos(lista, turno, sondas, kTurnoMs, [&](int quem) {
    if (quem == 0) r.opusenc = contarDaFabrica(sessoes[0]->sala->motor()->pipeline(), "opusenc");
  });
  r.cpuPorMotor = f.cpuPorMotor;
  r.bocaOuvido = mediana(f.atrasosMs);
  // Everyone's microphone open, every engine playing to the device.
  for (auto& s : sessoes) {
    s->sala->motor()->setOutputDevice(QString::fromLatin1(bancada::ServidorSom::nomeSink));
    executar(s->sala->alternarMic());
  }
  aguardar([] { return false; }, 1500);
  r.cpuTodosMics = bench::cpuPorSegundo(kTodosMs) / n;
  // The probes point into this frame: the engines go first.
  for (auto& s : sessoes) executar(s->sala->sair());
  sessoes.clear();
  aguardar([] { return false; }, 500);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qputenv("ONDREL_APARELHOS_FALSOS", "1");
  gst_init(&argc, &argv);
  bancada::ServidorSom som;
  if (!som.iniciar()) {
    std::fprintf(stderr, "no private PulseAudio daemon (scripts/setup installs pulseaudio)\n");
    return 1;
  }
  if (!bench::ligarProcessadorDoHost()) return 1;
  SiteDeTeste& site = SiteDeTeste::i();
  const MundoRealtime mundo = MundoRealtime::criar(site);
  const QList<UsuarioTeste> contas = bench::contasDaSala(site, mundo);
  std::vector<std::pair<int, Medida>> medidas;
  QList<int> tamanhos{2, 4, 6, 8};
  if (argc > 1) tamanhos = {QString::fromLocal8Bit(argv[1]).toInt()};
  for (int n : tamanhos) medidas.emplace_back(n, sala(n, contas, mundo.sala));
  for (const auto& [n, m] : medidas) {
    std::printf("figure mesh_boca_ouvido_ms_p50_n%d %.1f\n", n, m.bocaOuvido);
    std::printf("figure mesh_cpu_s_por_s_por_motor_n%d %.3f\n", n, m.cpuPorMotor);
    std::printf("figure mesh_cpu_s_por_s_por_motor_todos_mics_n%d %.3f\n", n, m.cpuTodosMics);
    std::printf("figure mesh_opusenc_por_motor_n%d %d\n", n, m.opusenc);
  }
  const Medida& de2 = medidas.front().second;
  const Medida& de8 = medidas.back().second;
  std::printf("figure mesh_boca_ouvido_razao_n8_n2 %.3f\n", de2.bocaOuvido > 0 ? de8.bocaOuvido / de2.bocaOuvido : -1.0);
  std::printf("figure mesh_cpu_por_motor_razao_n8_n2 %.3f\n", de2.cpuPorMotor > 0 ? de8.cpuPorMotor / de2.cpuPorMotor : -1.0);
  std::printf("figure mesh_cpu_por_motor_todos_mics_razao_n8_n2 %.3f\n",
              de2.cpuTodosMics > 0 ? de8.cpuTodosMics / de2.cpuTodosMics : -1.0);
  for (const auto& [n, m] : medidas)
    if (m.bocaOuvido < 0) return 1;
  return 0;
}
