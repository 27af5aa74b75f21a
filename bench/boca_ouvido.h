#pragma once
// Mouth-to-ear in a room of engines in one process: each engine speaks a click in turn while the
// others are muted; the delay from the speaker's capture to each listener's playback element.
#include <QString>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include <gst/gst.h>
#include <time.h>

#include "bench/clique.h"
#include "bench/laco.h"
#include "bench/medidas.h"
#include "tests/calls/sala_apoio.h"

namespace bench {

inline double agoraS() {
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
      for (GstClockTime f : lista)
        if (const auto a = atrasoDoClique(capturas, f, 400 * GST_MSECOND)) r.push_back(*a);
    return r;
  }
};

struct Sonda {
  Turno* turno;
  int quem;
};

inline void medirCaptura(GstElement* fonte, Sonda* s) {
  GstPad* pad = gst_element_get_static_pad(fonte, "src");
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* p, GstPadProbeInfo* info, gpointer d) {
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        GstCaps* caps = gst_pad_get_current_caps(p);
        if (!caps) return GST_PAD_PROBE_OK;
        if (auto o = inicioDoClique(b, caps)) {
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

inline void medirRender(GstElement* sink, Sonda* s) {
  g_object_set(sink, "signal-handoffs", TRUE, nullptr);
  g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement* e, GstBuffer* b, GstPad* p, gpointer d) {
                     GstCaps* caps = gst_pad_get_current_caps(p);
                     if (!caps) return;
                     if (auto o = inicioDoClique(b, caps)) {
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

// Ana, Bia and six more members of the room's community: the accounts of a room of up to eight.
inline QList<teste::UsuarioTeste> contasDaSala(teste::SiteDeTeste& site, const teste::MundoRealtime& mundo) {
  QList<teste::UsuarioTeste> contas{mundo.ana, mundo.bia};
  for (int i = 2; i < 8; ++i) {
    const teste::UsuarioTeste u = site.criarUsuario();
    site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'm' || substr(md5(random()::text), 1, 8))"), {u.id});
    site.sqlAdmin(QStringLiteral("insert into public.membros (comunidade_id, perfil_id) values ($1, $2)"), {mundo.k1, u.id});
    contas << u;
  }
  return contas;
}

struct Falas {
  std::vector<double> atrasosMs;
  double cpuPorMotor = -1;  // CPU s/s of the process per engine while they talk
};

// Mutes every engine, then unmutes each one for `turnoMs` in turn; leaves them muted. The
// probes stay on the engines' elements: leave the room before `turno` goes. `duranteTurno`, when
// given, runs once each turn is under way, with the speaker's index.
inline Falas falarEmTurnos(const std::vector<teste::Sessao*>& sessoes, Turno& turno, std::vector<Sonda>& sondas, int turnoMs,
                           const std::function<void(int)>& duranteTurno = {}) {
  const int n = int(sessoes.size());
  for (teste::Sessao* s : sessoes) executar(s->sala->alternarMic());
  sondas.assign(size_t(n), {});
  for (int i = 0; i < n; ++i) {
    sondas[size_t(i)] = {&turno, i};
    if (GstElement* f = fonteDoClique(sessoes[size_t(i)]->sala->motor()->pipeline())) medirCaptura(f, &sondas[size_t(i)]);
    medirRender(sessoes[size_t(i)]->sala->motor()->elementoDeSaida(), &sondas[size_t(i)]);
  }
  Falas r;
  const double cpu0 = cpuDoProcesso(), t0 = agoraS();
  for (int quem = 0; quem < n; ++quem) {
    executar(sessoes[size_t(quem)]->sala->alternarMic());
    aguardar([] { return false; }, 300);  // the unmute reaches every connection
    turno.iniciar(n, quem);
    if (duranteTurno) duranteTurno(quem);
    aguardar([] { return false; }, turnoMs);
    turno.falante = -1;
    const std::vector<double> a = turno.atrasosMs();
    if (a.empty()) {
      std::lock_guard l(turno.m);
      std::fprintf(stderr, "room of %d: nothing heard from %d (%zu clicks captured; heard:", n, quem, turno.capturas.size());
      for (const auto& x : turno.renderizacoes) std::fprintf(stderr, " %zu", x.size());
      std::fprintf(stderr, ")\n");
    }
    r.atrasosMs.insert(r.atrasosMs.end(), a.begin(), a.end());
    executar(sessoes[size_t(quem)]->sala->alternarMic());
  }
  r.cpuPorMotor = (cpuDoProcesso() - cpu0) / (agoraS() - t0) / n;
  return r;
}

}  // namespace bench
