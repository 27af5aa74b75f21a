// A call whose voice never goes silent on a loaded machine: the playback starts whatever the
// scheduler does, every thread that carries the voice runs real-time (a normal-priority one was
// preempted for hundreds of ms under load), and a connection that takes long to come up still
// carries the voice at once.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <QSet>
#include <QString>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

#include "plugins/webrtc/gst_inicio.h"
#include "plugins/webrtc/nucleo.h"
#include "plugins/webrtc/saida_audio.h"
#include "tests/plugins/webrtc_apoio.h"
#include "tests/support/pulse_privado.h"

using namespace teste;

namespace {

double agoraMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Whether this process may make a thread real-time (root or a real-time limit; RealtimeKit is
// not tried here).
bool podeTempoReal() {
#ifdef __linux__
  bool ok = false;
  std::thread([&ok] {
    sched_param p{};
    p.sched_priority = 1;
    ok = pthread_setschedparam(pthread_self(), SCHED_RR, &p) == 0;
  }).join();
  return ok;
#else
  return false;
#endif
}

// What an engine's output carried: the instants of its loud blocks (its streaming thread).
struct Escuta {
  std::atomic<double> primeiro{0};
  std::atomic<double> ultimo{0};
  std::atomic<double> maiorLacuna{0};
  std::atomic<bool> medindo{false};
};

void escutar(GstElement* sink, Escuta* e) {
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer d) {
        auto* e = static_cast<Escuta*>(d);
        GstMapInfo m;
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!gst_buffer_map(b, &m, GST_MAP_READ)) return GST_PAD_PROBE_OK;
        const auto* s = reinterpret_cast<const qint16*>(m.data);
        double soma = 0;
        for (size_t i = 0; i < m.size / 2; ++i) soma += double(s[i]) * s[i];
        const double rms = m.size ? std::sqrt(soma / double(m.size / 2)) / 32768.0 : 0;
        gst_buffer_unmap(b, &m);
        if (rms < 0.05) return GST_PAD_PROBE_OK;
        const double t = agoraMs();
        if (e->primeiro.load() == 0) e->primeiro = t;
        const double antes = e->ultimo.exchange(t);
        if (e->medindo.load() && antes > 0 && t - antes > e->maiorLacuna.load()) e->maiorLacuna = t - antes;
        return GST_PAD_PROBE_OK;
      },
      e, nullptr);
  gst_object_unref(pad);
}

class VozContinua : public ::testing::Test {
 protected:
  void SetUp() override { esperar(webrtc::gst::pronto()); }

  // A call with a tone each way; `antesDaResposta` runs between B's answer and A taking it.
  void chamar(Dupla& d, const std::function<void()>& antesDaResposta = {}) {
    auto* micA = microfone(*d.a.motor, QStringLiteral("ondrel.tom.440"));
    auto* micB = microfone(*d.b.motor, QStringLiteral("ondrel.tom.660"));
    d.a.pc->addTrack(micA->getAudioTracks().first(), {micA});
    d.b.pc->addTrack(micB->getAudioTracks().first(), {micB});
    auto oferta = esperar(d.a.pc->createOffer());
    esperar(d.a.pc->setLocalDescription(oferta));
    esperar(d.b.pc->setRemoteDescription(oferta));
    entregarPendentes(d.a, d.b);
    auto resposta = esperar(d.b.pc->createAnswer());
    esperar(d.b.pc->setLocalDescription(resposta));
    if (antesDaResposta) antesDaResposta();
    esperar(d.a.pc->setRemoteDescription(resposta));
    entregarPendentes(d.b, d.a);
  }
};

// Every buffer in both engines' pipelines during a call is carried by a real-time thread, and
// so are the ICE agents' threads (they share a lock with the transport threads).
TEST_F(VozContinua, TodoFioQueLevaAVozETempoReal) {
  if (!podeTempoReal()) GTEST_SKIP() << "this process may not make threads real-time";
  Dupla d;
  chamar(d);
  ASSERT_TRUE(d.conectados());
  ASSERT_TRUE(ate([&] { return d.a.trilhas.size() == 1 && d.b.trilhas.size() == 1; }, 5000));
  ASSERT_TRUE(ate([&] { return d.b.trilhaRecebida()->audioLevel() > 0.2 && d.a.trilhaRecebida()->audioLevel() > 0.2; }, 5000));

  struct Vistos {
    std::mutex m;
    QSet<QString> normais;  // pads whose buffers a normal-priority thread carried
    std::atomic<int> buffers{0};
  };
  auto vistos = std::make_shared<Vistos>();
  std::vector<std::pair<GstPad*, gulong>> sondas;
  for (GstElement* p : {d.a.motor->pipeline(), d.b.motor->pipeline()}) {
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(p));
    GValue v = G_VALUE_INIT;
    while (gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
      auto* e = GST_ELEMENT(g_value_get_object(&v));
      GstIterator* pads = gst_element_iterate_src_pads(e);
      GValue pv = G_VALUE_INIT;
      while (gst_iterator_next(pads, &pv) == GST_ITERATOR_OK) {
        auto* pad = GST_PAD(gst_object_ref(g_value_get_object(&pv)));
        const gulong id = gst_pad_add_probe(
            pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad* pad, GstPadProbeInfo*, gpointer d) {
              auto* v = static_cast<Vistos*>(d);
              v->buffers.fetch_add(1);
              int politica = SCHED_OTHER;
              sched_param p{};
              pthread_getschedparam(pthread_self(), &politica, &p);
              politica &= ~SCHED_RESET_ON_FORK;
              if (politica != SCHED_RR && politica != SCHED_FIFO) {
                GstObject* dono = gst_pad_get_parent(pad);
                const QString nome = QStringLiteral("%1:%2").arg(QLatin1String(dono ? GST_OBJECT_NAME(dono) : "?"),
                                                                 QLatin1String(GST_PAD_NAME(pad)));
                if (dono) gst_object_unref(dono);
                std::lock_guard l(v->m);
                v->normais << nome;
              }
              return GST_PAD_PROBE_OK;
            },
            vistos.get(), nullptr);
        sondas.emplace_back(pad, id);
        g_value_reset(&pv);
      }
      g_value_unset(&pv);
      gst_iterator_free(pads);
      g_value_reset(&v);
    }
    g_value_unset(&v);
    gst_iterator_free(it);
  }
  ate([] { return false; }, 1500);
  for (auto [pad, id] : sondas) {
    gst_pad_remove_probe(pad, id);
    gst_object_unref(pad);
  }
  EXPECT_GT(vistos->buffers.load(), 500);
  {
    std::lock_guard l(vistos->m);
    QStringList lista(vistos->normais.begin(), vistos->normais.end());
    lista.sort();
    EXPECT_TRUE(lista.isEmpty()) << "carried at normal priority: " << qPrintable(lista.join(QStringLiteral(", ")));
  }

  // The ICE agents' threads: asked on their own main contexts.
  for (webrtc::RTCPeerConnection* pc : {d.a.pc.data(), d.b.pc.data()}) {
    GstElement* w = nullptr;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pc == d.a.pc ? d.a.motor->pipeline() : d.b.motor->pipeline()));
    GValue v = G_VALUE_INIT;
    while (!w && gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
      auto* e = GST_ELEMENT(g_value_get_object(&v));
      GstElementFactory* f = gst_element_get_factory(e);
      if (f && g_str_equal(GST_OBJECT_NAME(f), "webrtcbin")) w = GST_ELEMENT(gst_object_ref(e));
      g_value_reset(&v);
    }
    g_value_unset(&v);
    gst_iterator_free(it);
    ASSERT_TRUE(w);
    GObject* ice = nullptr;
    g_object_get(w, "ice-agent", &ice, nullptr);
    GObject* agente = nullptr;
    g_object_get(ice, "agent", &agente, nullptr);
    GMainContext* contexto = nullptr;
    g_object_get(agente, "main-context", &contexto, nullptr);
    ASSERT_TRUE(contexto);
    std::atomic<int> politica{-1};
    g_main_context_invoke(contexto, [](gpointer d) -> gboolean {
      int p = SCHED_OTHER;
      sched_param s{};
      pthread_getschedparam(pthread_self(), &p, &s);
      static_cast<std::atomic<int>*>(d)->store(p & ~SCHED_RESET_ON_FORK);
      return G_SOURCE_REMOVE;
    }, &politica);
    ASSERT_TRUE(ate([&] { return politica.load() >= 0; }, 2000));
    EXPECT_TRUE(politica.load() == SCHED_RR || politica.load() == SCHED_FIFO) << "ICE thread policy " << politica.load();
    g_object_unref(agente);
    g_object_unref(ice);
    gst_object_unref(w);
  }
}

// The transport comes up 2 s after the negotiation (the candidates are held back), with both
// microphones sending meanwhile: each side hears the other within a second of "connected" and
// then without a gap (senders pass nothing to webrtcbin until then).
TEST_F(VozContinua, TransporteDemoradoNaoAtrasaAVoz) {
  Dupla d;
  QList<std::pair<Lado*, webrtc::RTCIceCandidateInit>> retidos;
  for (auto [de, para] : {std::pair{&d.a, &d.b}, std::pair{&d.b, &d.a}}) {
    QObject::disconnect(de->pc, &webrtc::RTCPeerConnection::icecandidate, nullptr, nullptr);
    QObject::connect(de->pc, &webrtc::RTCPeerConnection::icecandidate, para->pc,
                     [&retidos, para](const webrtc::RTCIceCandidateInit& c) { retidos << std::pair{para, c}; });
  }
  Escuta ouveA, ouveB;
  escutar(d.a.motor->elementoDeSaida(), &ouveA);
  escutar(d.b.motor->elementoDeSaida(), &ouveB);
  chamar(d);
  ate([] { return false; }, 2000);
  for (const auto& [para, c] : std::exchange(retidos, {})) erroDe(para->pc->addIceCandidate(c));
  ASSERT_TRUE(ate([&] {
    for (const auto& [para, c] : std::exchange(retidos, {})) erroDe(para->pc->addIceCandidate(c));
    return d.a.pc->connectionState() == QLatin1String("connected") && d.b.pc->connectionState() == QLatin1String("connected");
  }, 10000));
  const double conectado = agoraMs();
  ASSERT_TRUE(ate([&] { return ouveA.primeiro.load() > 0 && ouveB.primeiro.load() > 0; }, 5000));
  EXPECT_LT(ouveA.primeiro.load() - conectado, 1000);
  EXPECT_LT(ouveB.primeiro.load() - conectado, 1000);
  ouveA.medindo = ouveB.medindo = true;
  ate([] { return false; }, 2500);
  EXPECT_LT(ouveA.maiorLacuna.load(), 200) << "A's output went silent";
  EXPECT_LT(ouveB.maiorLacuna.load(), 200) << "B's output went silent";
  EXPECT_LT(agoraMs() - ouveA.ultimo.load(), 1000) << "A's output went silent";
  EXPECT_LT(agoraMs() - ouveB.ultimo.load(), 1000) << "B's output went silent";
}

// A tracer that holds the thread changing an element's state for 300 ms, once, before the
// element right after a playback mixer starts: the UI thread preempted while it starts the
// playback, as on a loaded machine.
struct AtrasoTracer {
  GstTracer pai;
};
struct AtrasoTracerClass {
  GstTracerClass pai;
};
G_DEFINE_TYPE(AtrasoTracer, atraso_tracer, GST_TYPE_TRACER)
void atraso_tracer_class_init(AtrasoTracerClass*) {}
void atraso_tracer_init(AtrasoTracer*) {}
std::atomic<bool> atrasar{false};

void antesDeMudarEstado(GstTracer*, guint64, GstElement* e, GstStateChange mudanca) {
  if (mudanca != GST_STATE_CHANGE_READY_TO_PAUSED || !atrasar.load()) return;
  GstPad* entrada = gst_element_get_static_pad(e, "sink");
  if (!entrada) return;
  GstPad* par = gst_pad_get_peer(entrada);
  gst_object_unref(entrada);
  if (!par) return;
  GstElement* antes = gst_pad_get_parent_element(par);
  gst_object_unref(par);
  GstElementFactory* f = antes ? gst_element_get_factory(antes) : nullptr;
  const bool depoisDoMixer = f && g_str_equal(GST_OBJECT_NAME(f), "audiomixer");
  if (antes) gst_object_unref(antes);
  if (depoisDoMixer && atrasar.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The playback's mixer runs even when the thread starting it is held up. Its elements used to
// start upstream first: the mixer pushed its first block into an element not started yet, was
// refused (flushing) and paused for good: no remote voice was ever played.
TEST_F(VozContinua, SaidaComecaComOFioDaInterfaceAtrasado) {
  static GstTracer* tracer = [] {
    auto* t = static_cast<GstTracer*>(g_object_new(atraso_tracer_get_type(), nullptr));
    gst_tracing_register_hook(t, "element-change-state-pre", G_CALLBACK(antesDeMudarEstado));
    return t;
  }();
  (void)tracer;
  atrasar = true;
  webrtc::detalhe::Nucleo nucleo(20, nullptr);
  // A remote track's input wakes the resting playback.
  GstPad* entrada = nucleo.saida().novaEntrada();
  EXPECT_FALSE(atrasar.load()) << "the delay never ran";
  GstPad* pad = gst_element_get_static_pad(nucleo.saida().sink(), "sink");
  std::atomic<int> buffers{0};
  const gulong id = gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer d) {
        static_cast<std::atomic<int>*>(d)->fetch_add(1);
        return GST_PAD_PROBE_OK;
      },
      &buffers, nullptr);
  EXPECT_TRUE(ate([&] { return buffers.load() >= 10; }, 3000)) << "the playback's mixer never ran";
  gst_pad_remove_probe(pad, id);
  gst_object_unref(pad);
  nucleo.saida().liberarEntrada(entrada);
}

}  // namespace

namespace {

// The first element of `fabrica` in `pipeline`, or, with `antes`, the one feeding it.
GstElement* acharElemento(GstElement* pipeline, const char* fabrica, bool antes) {
  GstElement* achado = nullptr;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue v = G_VALUE_INIT;
  while (!achado && gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
    auto* e = GST_ELEMENT(g_value_get_object(&v));
    GstElementFactory* f = gst_element_get_factory(e);
    if (f && g_str_equal(GST_OBJECT_NAME(f), fabrica)) achado = GST_ELEMENT(gst_object_ref(e));
    g_value_reset(&v);
  }
  g_value_unset(&v);
  gst_iterator_free(it);
  if (!achado || !antes) return achado;
  GstPad* entrada = gst_element_get_static_pad(achado, "sink");
  GstPad* par = gst_pad_get_peer(entrada);
  GstElement* anterior = par ? gst_pad_get_parent_element(par) : nullptr;
  if (par) gst_object_unref(par);
  gst_object_unref(entrada);
  gst_object_unref(achado);
  return anterior;
}

// The warnings logged while it lives; its handler goes with it, also when an assertion returns
// early (a handler left behind would write into a dead test's list).
class Avisos {
 public:
  Avisos() : _id(g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_WARNING), &Avisos::_guardar, this)) {}
  ~Avisos() { g_log_remove_handler(nullptr, _id); }
  Avisos(const Avisos&) = delete;
  Avisos& operator=(const Avisos&) = delete;
  QStringList textos() const {
    std::lock_guard l(_m);
    return _textos;
  }

 private:
  static void _guardar(const gchar*, GLogLevelFlags, const gchar* texto, gpointer d) {
    auto* a = static_cast<Avisos*>(d);
    std::lock_guard l(a->_m);
    a->_textos << QString::fromUtf8(texto);
  }
  mutable std::mutex _m;
  QStringList _textos;
  guint _id;
};

// A remote voice that stops playing while its packets keep arriving is noticed and repaired,
// and the repair is logged: the playback mixer's task paused for good by a block refused
// downstream (what the stress harness found on loaded machines) restarts the playback; one
// track's decoding thread stuck rebuilds that track's branch.
TEST_F(VozContinua, VozQueParaComPacotesChegandoEReparada) {
  struct Caso {
    const char* nome;
    const char* fabrica;  // the element whose output stalls
    bool antes;           // the one feeding it instead
    bool recusar;         // refuse one buffer as flushing (else block the thread for good)
    const char* aviso;
  };
  const Caso casos[] = {
      {"mixer", "audiomixer", false, true, "playback restarted"},
      {"branch", "rtpopusdepay", true, false, "receiving branch was rebuilt"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Avisos avisos;
    Dupla d;
    Escuta ouveB;
    escutar(d.b.motor->elementoDeSaida(), &ouveB);
    chamar(d);
    ASSERT_TRUE(d.conectados());
    ASSERT_TRUE(ate([&] { return ouveB.ultimo.load() > 0; }, 5000));
    ate([] { return false; }, 500);

    GstElement* alvo = acharElemento(d.b.motor->pipeline(), c.fabrica, c.antes);
    ASSERT_TRUE(alvo);
    GstPad* saida = gst_element_get_static_pad(alvo, "src");
    ouveB.maiorLacuna = 0;
    ouveB.medindo = true;
    const double parado = agoraMs();
    if (c.recusar) {
      gst_pad_add_probe(
          saida, GST_PAD_PROBE_TYPE_BUFFER,
          [](GstPad*, GstPadProbeInfo* info, gpointer) {
            gst_buffer_unref(GST_PAD_PROBE_INFO_BUFFER(info));
            GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_FLUSHING;
            return GST_PAD_PROBE_HANDLED;
          },
          nullptr, nullptr);
    } else {
      gst_pad_add_probe(saida, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, [](GstPad*, GstPadProbeInfo*, gpointer) {
        return GST_PAD_PROBE_OK;
      }, nullptr, nullptr);
    }
    gst_object_unref(saida);
    gst_object_unref(alvo);

    EXPECT_TRUE(ate([&] { return ouveB.ultimo.load() > parado + 1000; }, 8000)) << "B never heard A again";
    EXPECT_GT(ouveB.maiorLacuna.load(), 500) << "the forced stall did not stop the voice";
    // Heard again, and for good.
    ouveB.maiorLacuna = 0;
    ate([] { return false; }, 1500);
    EXPECT_LT(ouveB.maiorLacuna.load(), 200);
    EXPECT_LT(agoraMs() - ouveB.ultimo.load(), 500);
    const QStringList textos = avisos.textos();
    EXPECT_TRUE(textos.filter(QLatin1String(c.aviso)).size() == 1) << qPrintable(textos.join(QLatin1Char('\n')));
  }
}

}  // namespace

namespace {

// Moving the output to a sound server's device while the voice plays is no stall to repair:
// the server starts playing the new stream when it gets to it (an idle null sink up to 2 s
// later), the mixer waits on the new sink meanwhile, and the voice then plays on by itself. The
// repair took that wait for a dead mixer and rebuilt the playback and every remote branch.
TEST_F(VozContinua, TrocarDeSaidaComAVozTocandoNaoEReparo) {
  teste::PulsePrivado som;
  if (!som.iniciar(QStringLiteral("ondrel_voz_troca"))) GTEST_SKIP() << "no PulseAudio here";
  ASSERT_TRUE(ate([] {
    GstElement* s = webrtc::detalhe::SaidaAudio::criarSink(QStringLiteral("ondrel_voz_troca"));
    if (!s) return false;
    gst_element_set_state(s, GST_STATE_NULL);
    gst_object_unref(s);
    return true;
  }, 15000));
  Avisos avisos;
  Dupla d;
  Escuta ouveB;
  // The echo probe sees every block played, whichever sink follows it.
  GstElement* sonda = acharElemento(d.b.motor->pipeline(), "webrtcechoprobe", false);
  ASSERT_TRUE(sonda);
  escutar(sonda, &ouveB);
  gst_object_unref(sonda);
  chamar(d);
  ASSERT_TRUE(d.conectados());
  ASSERT_TRUE(ate([&] { return ouveB.ultimo.load() > 0; }, 5000));
  ate([] { return false; }, 1000);
  const double movida = agoraMs();
  ASSERT_TRUE(d.b.motor->setOutputDevice(QStringLiteral("ondrel_voz_troca")));
  EXPECT_TRUE(ate([&] { return ouveB.ultimo.load() > movida + 3000; }, 8000)) << "B's playback never came back";
  ouveB.maiorLacuna = 0;
  ouveB.medindo = true;
  ate([] { return false; }, 1500);
  EXPECT_LT(ouveB.maiorLacuna.load(), 200);
  EXPECT_LT(agoraMs() - ouveB.ultimo.load(), 500);
  const QStringList textos = avisos.textos();
  EXPECT_TRUE(textos.filter(QLatin1String("remote audio stopped")).isEmpty()) << qPrintable(textos.join(QLatin1Char('\n')));
}

}  // namespace

namespace {

// Whether an engine's output carries one tone: every 100 ms of what it plays (left channel), its
// level and the tone's share of the power (Goertzel), so a track that plays silence, or another
// sound, does not count as heard.
struct OuveTom {
  double hz;
  std::vector<double> janela;         // its streaming thread only
  std::atomic<double> ultimoTom{0};   // when the last window with the tone ended
  std::atomic<double> ultimoSem{0};   // when the last window without it ended
};

void escutarTom(GstElement* sink, OuveTom* o) {
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer d) {
        auto* o = static_cast<OuveTom*>(d);
        GstMapInfo m;
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!gst_buffer_map(b, &m, GST_MAP_READ)) return GST_PAD_PROBE_OK;
        const auto* s = reinterpret_cast<const qint16*>(m.data);
        for (size_t i = 0; i + 1 < m.size / 2; i += 2) o->janela.push_back(s[i] / 32768.0);
        gst_buffer_unmap(b, &m);
        constexpr size_t kAmostras = 4800;
        if (o->janela.size() < kAmostras) return GST_PAD_PROBE_OK;
        double energia = 0, s1 = 0, s2 = 0;
        const double c = 2 * std::cos(2 * M_PI * o->hz / 48000);
        for (size_t i = 0; i < kAmostras; ++i) {
          const double v = o->janela[i];
          energia += v * v;
          const double s0 = v + c * s1 - s2;
          s2 = s1;
          s1 = s0;
        }
        o->janela.erase(o->janela.begin(), o->janela.begin() + kAmostras);
        const double parcela = energia > 0 ? 2 * (s1 * s1 + s2 * s2 - c * s1 * s2) / kAmostras / energia : 0;
        const bool tom = std::sqrt(energia / kAmostras) > 0.01 && parcela > 0.5;
        (tom ? o->ultimoTom : o->ultimoSem).store(agoraMs());
        return GST_PAD_PROBE_OK;
      },
      o, nullptr);
  gst_object_unref(pad);
}

// B's microphone goes quiet (its sender sends nothing, as the room mutes) and comes back: A hears
// B's tone again within 2 s every time, after one long silence or after each of several short
// presses of push-to-talk, with the microphone as the room opens it or bare.
TEST_F(VozContinua, VozVoltaDepoisDeMudo) {
  struct Caso {
    const char* nome;
    bool processado;  // echo canceller, noise suppression and gain control, as in a room
    int mudoMs;
    int vezes;
  };
  const Caso casos[] = {
      {"room microphone, 10 s muted", true, 10000, 1},
      {"room microphone, push-to-talk", true, 1500, 4},
      {"bare microphone, 10 s muted", false, 10000, 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    OuveTom ouveA{660};  // outlives the engine whose sink it probes
    Dupla d;
    const auto abrir = [&c](webrtc::MotorMidia& m, const QString& tom) {
      if (!c.processado) return microfone(m, tom);
      const QVariantMap audio{{QStringLiteral("deviceId"), tom},
                              {QStringLiteral("echoCancellation"), true},
                              {QStringLiteral("noiseSuppression"), true},
                              {QStringLiteral("autoGainControl"), true}};
      return esperar(m.getUserMedia({{QStringLiteral("audio"), audio}}));
    };
    auto* micA = abrir(*d.a.motor, QStringLiteral("ondrel.tom.440"));
    auto* micB = abrir(*d.b.motor, QStringLiteral("ondrel.tom.660"));
    ASSERT_TRUE(micA && micB);
    d.a.pc->addTrack(micA->getAudioTracks().first(), {micA});
    QPointer<webrtc::RTCRtpSender> envioB = d.b.pc->addTrack(micB->getAudioTracks().first(), {micB});
    escutarTom(d.a.motor->elementoDeSaida(), &ouveA);
    Dupla::negociar(d.a, d.b);
    ASSERT_TRUE(d.conectados());
    ASSERT_TRUE(ate([&] { return ouveA.ultimoTom.load() > 0; }, 5000)) << "A never heard B";
    for (int vez = 0; vez < c.vezes; ++vez) {
      SCOPED_TRACE(vez);
      esperar(envioB->replaceTrack(nullptr));
      const double calado = agoraMs();
      EXPECT_TRUE(ate([&] { return ouveA.ultimoSem.load() > calado + 200 && ouveA.ultimoTom.load() < calado + 500; }, 3000))
          << "A still hears B muted";
      ate([] { return false; }, c.mudoMs);
      esperar(envioB->replaceTrack(micB->getAudioTracks().first()));
      const double volta = agoraMs();
      EXPECT_TRUE(ate([&] { return ouveA.ultimoTom.load() > volta; }, 2000)) << "A did not hear B unmuted";
      ate([] { return false; }, 800);
    }
  }
}

}  // namespace
