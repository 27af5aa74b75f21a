// The room over the SFU: rooms of 4 and 8 engines in one process through the site's Janus,
// inside the network namespace of tests/support/rede_sfu.sh, beside a mesh room of 4 on
// loopback in the same run. Per room: mouth-to-ear (each engine clicks in turn while the others
// are muted, p50 over every listener; the Opus encoders in the first engine's pipeline while it
// speaks) and, with every microphone on (no DTX: open microphones send all the time), the RTP
// each engine hands to its connections (kbps; over the SFU one upload whatever the room's size)
// and the process's CPU seconds per second per engine. Every engine opens its microphone as a
// room does (echo canceller, noise suppression, gain control, the host's processor), playing to
// its output element (no device). Then joins of a second engine into a room where
// one talks: from the join until its tone is heard (p50), beside the same joins in the mesh.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QUuid>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/boca_ouvido.h"
#include "bench/voz_da_sala.h"
#include "tests/support/elementos_gst.h"
#include "tests/calls/sfu_apoio.h"

using namespace teste;

namespace {

using bench::aguardar;
using bench::executar;
using bench::mediana;
using bench::percentil;

constexpr int kCliqueMs = 500;
constexpr int kTurnoMs = 4000;
constexpr int kJuncoes = 10;
constexpr int kUplinkMs = 5000;

std::unique_ptr<Sessao> sessao(const UsuarioTeste& u, const QString& nome, const QString& fonte, bool sfu) {
  auto s = std::make_unique<Sessao>(u, nome, fonte);
  s->prefs->mapa.insert(QStringLiteral("somChamada"), false);
  s->midia->comoASala = true;
  if (sfu) {
    s->ctx.config.sfuAtivo = true;
    s->ctx.enderecosLocais = {rede_sfu::endereco()};
    s->ctx.criarSfu = [](ContextoSfu c, GanchosSfu g) { return std::make_unique<Sfu>(std::move(c), std::move(g)); };
  }
  return s;
}

// `a` plays `b`'s voice: in the mesh its connection is up; over the SFU its pulled voice arrived.
bool recebe(const Sessao& a, const Sessao& b, bool sfu) {
  if (!sfu) return a.conectadoA(b.ctx.peerId);
  const Par* p = a.sala->par(b.ctx.peerId);
  return p && p->trilhasSfu.value(QStringLiteral("mic")) && a.sala->sfu() && a.sala->sfu()->estado() == QLatin1String("connected");
}

// RTP bytes the engine hands to its connections to send (before SRTP), counted at the sink
// pads of its webrtcbins from now on: over the SFU only the send connection has any.
struct Enviados {
  std::atomic<quint64> bytes{0};
};
void contarEnvio(GstElement* pipeline, Enviados* e) {
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue v = G_VALUE_INIT;
  while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
    GstElement* el = GST_ELEMENT(g_value_get_object(&v));
    GstElementFactory* f = gst_element_get_factory(el);
    if (f && g_str_equal(GST_OBJECT_NAME(f), "webrtcbin")) {
      GstIterator* pads = gst_element_iterate_sink_pads(el);
      GValue p = G_VALUE_INIT;
      while (gst_iterator_next(pads, &p) == GST_ITERATOR_OK) {
        gst_pad_add_probe(
            GST_PAD(g_value_get_object(&p)), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad*, GstPadProbeInfo* info, gpointer d) {
              auto* e = static_cast<Enviados*>(d);
              if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
                e->bytes += gst_buffer_list_calculate_size(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
              else
                e->bytes += gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
              return GST_PAD_PROBE_OK;
            },
            e, nullptr);
        g_value_reset(&p);
      }
      gst_iterator_free(pads);
    }
    g_value_reset(&v);
  }
  gst_iterator_free(it);
}

struct Medida {
  double bocaOuvido = -1;
  double uplinkKbps = -1;
  double cpuTodosMics = -1;
  int opusenc = -1;
};

Medida sala(int n, const QList<UsuarioTeste>& contas, const QString& slug, bool sfu) {
  Medida r;
  std::vector<std::unique_ptr<Sessao>> sessoes;
  for (int i = 0; i < n; ++i) {
    sessoes.push_back(sessao(contas[i], QStringLiteral("p%1").arg(i), QStringLiteral("ondrel.clique.%1").arg(kCliqueMs), sfu));
    sessoes.back()->criar(slug);
    executar(sessoes.back()->sala->entrar());
  }
  const auto todos = [&] {
    for (auto& a : sessoes)
      for (auto& b : sessoes)
        if (a != b && !recebe(*a, *b, sfu)) return false;
    return true;
  };
  std::vector<Sessao*> lista;
  for (auto& s : sessoes) lista.push_back(s.get());
  bench::Turno turno;
  std::vector<bench::Sonda> sondas;
  std::unique_ptr<Enviados[]> enviados;
  if (!aguardar(todos, 60000)) {
    std::fprintf(stderr, "%s room of %d: not everyone receives everyone\n", sfu ? "sfu" : "mesh", n);
    for (auto& s : sessoes) std::fprintf(stderr, "  %s\n", qPrintable(s->sala->diagSfu()));
  } else {
    // Encoders exist only while a track is live: counted while the first engine speaks.
    r.bocaOuvido = mediana(bench::falarEmTurnos(lista, turno, sondas, kTurnoMs, [&](int quem) {
                             if (quem == 0) r.opusenc = contarDaFabrica(lista[0]->sala->motor()->pipeline(), "opusenc");
                           }).atrasosMs);
    for (Sessao* s : lista) executar(s->sala->alternarMic());  // every microphone on
    aguardar([] { return false; }, 1000);
    enviados = std::make_unique<Enviados[]>(lista.size());
    for (size_t i = 0; i < lista.size(); ++i) contarEnvio(lista[i]->sala->motor()->pipeline(), &enviados[i]);
    QElapsedTimer t;
    t.start();
    r.cpuTodosMics = bench::cpuPorSegundo(kUplinkMs) / double(lista.size());
    double soma = 0;
    for (size_t i = 0; i < lista.size(); ++i) soma += double(enviados[i].bytes.load()) * 8 / double(t.elapsed());
    r.uplinkKbps = soma / double(lista.size());
  }
  // The probes point into this frame: the engines go first.
  for (auto& s : sessoes) executar(s->sala->sair());
  sessoes.clear();
  aguardar([] { return false; }, 1000);
  return r;
}

// From B's join until B hears A's tone, A alone in the room before; the first join warms up.
double entrarAteAudio(const UsuarioTeste& ua, const UsuarioTeste& ub, const QString& slug, bool sfu) {
  auto a = sessao(ua, QStringLiteral("ana"), QStringLiteral("ondrel.tom.440"), sfu);
  a->criar(slug);
  executar(a->sala->entrar());
  auto b = sessao(ub, QStringLiteral("bia"), QStringLiteral("ondrel.tom.660"), sfu);
  std::vector<double> ms;
  for (int i = 0; i < kJuncoes + 1; ++i) {
    b->ctx.peerId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Sala& s = b->criar(slug);
    QElapsedTimer t;
    t.start();
    executar(s.entrar());
    const QString pa = a->ctx.peerId;
    const bool ouviu = aguardar([&] { return b->nivelDe(pa) > kComSom; }, 20000);
    if (!ouviu) {
      std::fprintf(stderr, "%s join %d: no audio (%s)\n", sfu ? "sfu" : "mesh", i, qPrintable(s.diagSfu()));
      for (const Registro& r : b->registros)
        if (r.nivel != QLatin1String("info")) std::fprintf(stderr, "  %s %s\n", qPrintable(r.mensagem), QJsonDocument(r.contexto).toJson(QJsonDocument::Compact).constData());
    }
    b->registros.clear();
    if (i > 0 && ouviu) ms.push_back(t.nsecsElapsed() / 1e6);
    executar(s.sair());
    const QString pb = b->ctx.peerId;
    aguardar([&] { return !a->sala->par(pb); }, 10000);
    b->sala.reset();
  }
  executar(a->sala->sair());
  return ms.size() == size_t(kJuncoes) ? percentil(ms, 0.5) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (rede_sfu::semRede()) {
    std::fprintf(stderr, "run inside tests/support/rede_sfu.sh: %s\n", qgetenv("ONDREL_SEM_REDE_SFU").constData());
    return 2;
  }
  qputenv("ONDREL_APARELHOS_FALSOS", "1");
  gst_init(&argc, &argv);
  if (!bench::ligarProcessadorDoHost()) return 1;
  rede_sfu::configurarSite();
  SiteDeTeste& site = SiteDeTeste::i();
  const MundoRealtime mundo = MundoRealtime::criar(site);
  const QList<UsuarioTeste> contas = bench::contasDaSala(site, mundo);
  // "entrar" runs only the joins.
  const bool soEntrar = argc > 1 && qstrcmp(argv[1], "entrar") == 0;
  const Medida malha4 = soEntrar ? Medida{} : sala(4, contas, mundo.sala, false);
  const Medida sfu4 = soEntrar ? Medida{} : sala(4, contas, mundo.sala, true);
  const Medida sfu8 = soEntrar ? Medida{} : sala(8, contas, mundo.sala, true);
  const double entrarSfu = entrarAteAudio(mundo.ana, mundo.bia, mundo.sala, true);
  const double entrarMalha = entrarAteAudio(mundo.ana, mundo.bia, mundo.sala, false);

  std::printf("figure mesh_boca_ouvido_ms_p50_n4 %.1f\n", malha4.bocaOuvido);
  std::printf("figure sfu_boca_ouvido_ms_p50_n4 %.1f\n", sfu4.bocaOuvido);
  std::printf("figure sfu_boca_ouvido_ms_p50_n8 %.1f\n", sfu8.bocaOuvido);
  std::printf("figure sfu_boca_ouvido_razao_n8_mesh_n4 %.3f\n", malha4.bocaOuvido > 0 ? sfu8.bocaOuvido / malha4.bocaOuvido : -1.0);
  std::printf("figure mesh_uplink_kbps_por_motor_n4 %.1f\n", malha4.uplinkKbps);
  std::printf("figure sfu_uplink_kbps_por_motor_n4 %.1f\n", sfu4.uplinkKbps);
  std::printf("figure sfu_uplink_kbps_por_motor_n8 %.1f\n", sfu8.uplinkKbps);
  std::printf("figure sfu_uplink_razao_n8_n4 %.3f\n", sfu4.uplinkKbps > 0 ? sfu8.uplinkKbps / sfu4.uplinkKbps : -1.0);
  std::printf("figure mesh_cpu_s_por_s_por_motor_todos_mics_n4 %.3f\n", malha4.cpuTodosMics);
  std::printf("figure sfu_cpu_s_por_s_por_motor_todos_mics_n4 %.3f\n", sfu4.cpuTodosMics);
  std::printf("figure sfu_cpu_s_por_s_por_motor_todos_mics_n8 %.3f\n", sfu8.cpuTodosMics);
  std::printf("figure sfu_cpu_por_motor_todos_mics_razao_n8_n4 %.3f\n", sfu4.cpuTodosMics > 0 ? sfu8.cpuTodosMics / sfu4.cpuTodosMics : -1.0);
  std::printf("figure mesh_opusenc_por_motor_n4 %d\n", malha4.opusenc);
  std::printf("figure sfu_opusenc_por_motor_n4 %d\n", sfu4.opusenc);
  std::printf("figure sfu_opusenc_por_motor_n8 %d\n", sfu8.opusenc);
  std::printf("figure sfu_entrar_ate_audio_ms_p50 %.1f\n", entrarSfu);
  std::printf("figure mesh_entrar_ate_audio_ms_p50 %.1f\n", entrarMalha);
  return malha4.bocaOuvido < 0 || sfu4.bocaOuvido < 0 || sfu8.bocaOuvido < 0 || entrarSfu < 0 || entrarMalha < 0 ? 1 : 0;
}
