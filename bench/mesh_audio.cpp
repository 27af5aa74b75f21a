// The mesh's cost as the room grows: rooms of 2, 4, 6 and 8 engines in one process, joined
// through the local site on loopback, each speaking a click in turn while the others are muted.
// Per size: mouth-to-ear from the speaker's capture to each listener's playback element (p50),
// the process's CPU seconds per second divided by the number of engines while they talk, and
// the Opus encoders in one engine's pipeline. The room of 2 is the reference of the others.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <gst/gst.h>
#include <sys/resource.h>
#include <time.h>

#include "bench/clique.h"
#include "bench/laco.h"
#include "bench/medidas.h"
#include "tests/calls/sala_apoio.h"

using namespace teste;

namespace {

using bench::aguardar;
using bench::cpuDoProcesso;
using bench::executar;
using bench::mediana;

constexpr int kCliqueMs = 500;
constexpr int kTurnoMs = 4000;

double agoraS() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One turn: the speaker's click instants and every listener's render instants (system clock).
struct Turno {
  std::mutex m;
  std::atomic<int> falante{-1};
  std::vector<GstClockTime> capturas;
  std::vector<std::vector<GstClockTime>> renderizacoes;
  std::vector<GstClockTime> ultimas;

  void iniciar(int n, int quem) {
    std::lock_guard l(m);
    capturas.clear();
    renderizacoes.assign(size_t(n), {});
    ultimas.assign(size_t(n), 0);
    falante = quem;
  }
  void capturou(int quem, GstClockTime t) {
    if (quem != falante) return;
    std::lock_guard l(m);
    if (capturas.empty() || t > capturas.back() + 100 * GST_MSECOND) capturas.push_back(t);
  }
  void renderizou(int quem, GstClockTime t) {
    if (quem == falante || falante < 0) return;
    std::lock_guard l(m);
    if (size_t(quem) >= renderizacoes.size()) return;
    if (t > ultimas[size_t(quem)] + 100 * GST_MSECOND) renderizacoes[size_t(quem)].push_back(t), ultimas[size_t(quem)] = t;
  }
  std::vector<double> atrasosMs() {
    std::lock_guard l(m);
    std::vector<double> r;
    for (const auto& lista : renderizacoes)
      for (GstClockTime f : lista) {
        GstClockTime c = 0;
        for (GstClockTime x : capturas)
          if (x < f) c = x;
        if (c && f - c < 400 * GST_MSECOND) r.push_back(double(f - c) / GST_MSECOND);
      }
    return r;
  }
};

struct Sonda {
  Turno* turno;
  int quem;
};

void medirCaptura(GstElement* fonte, Sonda* s) {
  GstPad* pad = gst_element_get_static_pad(fonte, "src");
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* p, GstPadProbeInfo* info, gpointer d) {
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        GstCaps* caps = gst_pad_get_current_caps(p);
        if (!caps) return GST_PAD_PROBE_OK;
        if (auto o = bench::inicioDoClique(b, caps)) {
          GstElement* el = gst_pad_get_parent_element(p);
          const GstClockTime t = gst_element_get_base_time(el) + GST_BUFFER_PTS(b) + *o;
          gst_object_unref(el);
          auto* s = static_cast<Sonda*>(d);
          s->turno->capturou(s->quem, t);
        }
        gst_caps_unref(caps);
        return GST_PAD_PROBE_OK;
      },
      s, nullptr);
  gst_object_unref(pad);
}

void medirRender(GstElement* sink, Sonda* s) {
  g_object_set(sink, "signal-handoffs", TRUE, nullptr);
  g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement* e, GstBuffer* b, GstPad* p, gpointer d) {
                     GstCaps* caps = gst_pad_get_current_caps(p);
                     if (!caps) return;
                     if (auto o = bench::inicioDoClique(b, caps)) {
                       GstClock* relogio = gst_element_get_clock(e);
                       const GstClockTime agora = gst_clock_get_time(relogio);
                       gst_object_unref(relogio);
                       auto* s = static_cast<Sonda*>(d);
                       s->turno->renderizou(s->quem, agora + *o);
                     }
                     gst_caps_unref(caps);
                   }),
                   s);
}

GstElement* fonteDoClique(GstElement* pipeline) {
  GstElement* achado = nullptr;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue v = G_VALUE_INIT;
  while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
    GstElement* el = GST_ELEMENT(g_value_get_object(&v));
    gint onda = 0;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(el), "wave")) g_object_get(el, "wave", &onda, nullptr);
    if (onda == 8) achado = el;
    g_value_reset(&v);
  }
  gst_iterator_free(it);
  return achado;
}

int contar(GstElement* pipeline, const char* fabrica) {
  int n = 0;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue v = G_VALUE_INIT;
  while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
    GstElementFactory* f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&v)));
    if (f && g_str_equal(GST_OBJECT_NAME(f), fabrica)) ++n;
    g_value_reset(&v);
  }
  gst_iterator_free(it);
  return n;
}

struct Medida {
  double bocaOuvido = -1;
  double cpuPorMotor = -1;
  int opusenc = -1;
};

Medida sala(int n, const QList<UsuarioTeste>& contas, const QString& slug) {
  Medida r;
  std::vector<std::unique_ptr<Sessao>> sessoes;
  for (int i = 0; i < n; ++i) {
    sessoes.push_back(std::make_unique<Sessao>(contas[i], QStringLiteral("p%1").arg(i), QStringLiteral("ondrel.clique.%1").arg(kCliqueMs)));
    Sessao& s = *sessoes.back();
    s.prefs->mapa.insert(QStringLiteral("somChamada"), false);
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
  // Everyone muted; each speaks in turn.
  for (auto& s : sessoes) executar(s->sala->alternarMic());
  Turno turno;
  std::vector<Sonda> sondas(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    sondas[size_t(i)] = {&turno, i};
    if (GstElement* f = fonteDoClique(sessoes[size_t(i)]->sala->motor()->pipeline())) medirCaptura(f, &sondas[size_t(i)]);
    medirRender(sessoes[size_t(i)]->sala->motor()->elementoDeSaida(), &sondas[size_t(i)]);
  }
  r.opusenc = contar(sessoes[0]->sala->motor()->pipeline(), "opusenc");
  std::vector<double> atrasos;
  const double cpu0 = cpuDoProcesso(), t0 = agoraS();
  for (int quem = 0; quem < n; ++quem) {
    executar(sessoes[size_t(quem)]->sala->alternarMic());
    aguardar([] { return false; }, 300);  // the unmute reaches every connection
    turno.iniciar(n, quem);
    aguardar([] { return false; }, kTurnoMs);
    turno.falante = -1;
    const std::vector<double> a = turno.atrasosMs();
    if (a.empty()) {
      std::lock_guard l(turno.m);
      std::fprintf(stderr, "room of %d: nothing heard from %d (%zu clicks captured; heard:", n, quem, turno.capturas.size());
      for (const auto& x : turno.renderizacoes) std::fprintf(stderr, " %zu", x.size());
      std::fprintf(stderr, ")\n");
    }
    atrasos.insert(atrasos.end(), a.begin(), a.end());
    executar(sessoes[size_t(quem)]->sala->alternarMic());
  }
  const double cpu = cpuDoProcesso() - cpu0, dt = agoraS() - t0;
  r.cpuPorMotor = cpu / dt / n;
  r.bocaOuvido = mediana(atrasos);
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
  SiteDeTeste& site = SiteDeTeste::i();
  const MundoRealtime mundo = MundoRealtime::criar(site);
  QList<UsuarioTeste> contas{mundo.ana, mundo.bia};
  for (int i = 2; i < 8; ++i) {
    const UsuarioTeste u = site.criarUsuario();
    site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'm' || substr(md5(random()::text), 1, 8))"), {u.id});
    site.sqlAdmin(QStringLiteral("insert into public.membros (comunidade_id, perfil_id) values ($1, $2)"), {mundo.k1, u.id});
    contas << u;
  }
  std::vector<std::pair<int, Medida>> medidas;
  QList<int> tamanhos{2, 4, 6, 8};
  if (argc > 1) tamanhos = {QString::fromLocal8Bit(argv[1]).toInt()};
  for (int n : tamanhos) medidas.emplace_back(n, sala(n, contas, mundo.sala));
  for (const auto& [n, m] : medidas) {
    std::printf("figure mesh_boca_ouvido_ms_p50_n%d %.1f\n", n, m.bocaOuvido);
    std::printf("figure mesh_cpu_s_por_s_por_motor_n%d %.3f\n", n, m.cpuPorMotor);
    std::printf("figure mesh_opusenc_por_motor_n%d %d\n", n, m.opusenc);
  }
  const Medida& de2 = medidas.front().second;
  const Medida& de8 = medidas.back().second;
  std::printf("figure mesh_boca_ouvido_razao_n8_n2 %.3f\n", de2.bocaOuvido > 0 ? de8.bocaOuvido / de2.bocaOuvido : -1.0);
  std::printf("figure mesh_cpu_por_motor_razao_n8_n2 %.3f\n", de2.cpuPorMotor > 0 ? de8.cpuPorMotor / de2.cpuPorMotor : -1.0);
  for (const auto& [n, m] : medidas)
    if (m.bocaOuvido < 0) return 1;
  return 0;
}
