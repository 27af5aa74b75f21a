#include "plugins/webrtc/saida_audio.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "plugins/webrtc/aparelhos_falsos.h"
#include "plugins/webrtc/gst_ptr.h"
#include "plugins/webrtc/nucleo.h"

namespace webrtc::detalhe {

namespace {

// Below the sound server's own threads (PulseAudio runs at 5), within what RealtimeKit grants.
constexpr int kPrioridadeTempoReal = 3;

#ifdef __linux__
// Through RealtimeKit, the desktop's way to give a user's thread real-time priority. It only
// grants it to a process that bounds its real-time CPU time; audio threads block every few ms,
// so 200 ms without blocking means a runaway loop, which then gets SIGXCPU before it can hang
// the machine.
bool tempoRealPeloRtkit(pid_t fio) {
  static std::atomic<bool> ausente{false};
  if (ausente.load(std::memory_order_relaxed)) return false;
  QDBusConnection sistema = QDBusConnection::systemBus();
  if (!sistema.isConnected()) {
    ausente.store(true);
    return false;
  }
  rlimit limite{};
  if (getrlimit(RLIMIT_RTTIME, &limite) == 0 && (limite.rlim_max == RLIM_INFINITY || limite.rlim_max > 200000)) {
    limite.rlim_cur = limite.rlim_max = 200000;
    setrlimit(RLIMIT_RTTIME, &limite);
  }
  QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.RealtimeKit1"),
                                                  QStringLiteral("/org/freedesktop/RealtimeKit1"),
                                                  QStringLiteral("org.freedesktop.RealtimeKit1"),
                                                  QStringLiteral("MakeThreadRealtime"));
  m << quint64(fio) << quint32(kPrioridadeTempoReal);
  const QDBusMessage r = sistema.call(m, QDBus::Block, 1000);
  if (r.type() == QDBusMessage::ErrorMessage) {
    ausente.store(true);
    return false;
  }
  return true;
}
#endif

// Real-time round-robin for the calling thread, directly where the process may (root, or a
// real-time limit), else through RealtimeKit; false where neither is possible. With `herdavel`
// threads it starts inherit it, which is how the sound client's thread gets it.
bool tornarTempoReal(bool herdavel) {
#ifdef __linux__
  sched_param p{};
  p.sched_priority = kPrioridadeTempoReal;
  if (pthread_setschedparam(pthread_self(), herdavel ? SCHED_RR : SCHED_RR | SCHED_RESET_ON_FORK, &p) == 0)
    return true;
  return tempoRealPeloRtkit(pid_t(gettid()));
#else
  (void)herdavel;
  return false;
#endif
}

// Runs `f` on a short-lived real-time thread.
void emTempoReal(const std::function<void()>& f) {
  std::thread([&f] {
    tornarTempoReal(true);
    f();
  }).join();
}

// Once per thread and task: a thread that could not be raised is not asked again.
thread_local bool elevado = false;

}  // namespace

void SaidaAudio::elevarFiosDe(GstPad* pad, bool herdavel) {
  gst_pad_add_probe(
      pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        if (!elevado) {
          elevado = true;
          tornarTempoReal(d != nullptr);
        }
        return GST_PAD_PROBE_OK;
      },
      herdavel ? pad : nullptr, nullptr);
}

void SaidaAudio::elevarEsteFio() {
  if (elevado) return;
  elevado = true;
  tornarTempoReal(false);
}

void SaidaAudio::voltarAoNormal() {
  if (!elevado) return;
  elevado = false;
#ifdef __linux__
  sched_param p{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &p);
#endif
}

GstElement* SaidaAudio::criarSink(const QString& id) {
  GstElement* sink = nullptr;
  if (id == falsos::saidaNula) {
    sink = fazerElemento("fakesink");
    g_object_set(sink, "sync", TRUE, nullptr);
  } else {
    sink = fazerElemento("pulsesink");
    if (!sink) return nullptr;
    if (!id.isEmpty()) g_object_set(sink, "device", id.toUtf8().constData(), nullptr);
    // The device buffer is heard on top of the pipeline's latency; the default asks the
    // server for 200 ms. Under load a buffer that large does not help: what underruns is the
    // writing threads, which are real-time where the system allows it. The mixer's output is
    // contiguous, so past a start-up glitch or an underrun the sink would keep playing up to
    // the default 40 ms late; 5 ms makes it resync instead. The default processing deadline
    // (20 ms, heard on top) allows for late threads; decoding and mixing a 2.5 ms block on
    // real-time threads takes well under 5 ms.
    g_object_set(sink, "client-name", "Ondrel", "buffer-time", gint64(20000), "latency-time",
                 gint64(5000), "alignment-threshold", guint64(5 * GST_MSECOND), "processing-deadline",
                 guint64(5 * GST_MSECOND), nullptr);
    // Opening it here tells a missing server or device before the switch. The sound client's
    // thread that writes to the server starts with the first sink (one for all of them) and
    // inherits the priority of the thread that opens it.
    GstStateChangeReturn aberto = GST_STATE_CHANGE_FAILURE;
    emTempoReal([&] { aberto = gst_element_set_state(sink, GST_STATE_READY); });
    if (aberto == GST_STATE_CHANGE_FAILURE) {
      gst_element_set_state(sink, GST_STATE_NULL);
      gst_object_unref(sink);
      return nullptr;
    }
  }
  g_object_set(sink, "async", FALSE, nullptr);
  return sink;
}

SaidaAudio::SaidaAudio(GstElement* pipeline, QString nomeSonda)
    : _pipeline(pipeline), _nomeSonda(std::move(nomeSonda)) {
  _sonda = fazerElemento("webrtcechoprobe", _nomeSonda.toUtf8().constData());
  // Without a sound server the output still runs at real time and discards.
  _sink = criarSink(QString());
  _aparelho = QString();
  if (!_sink) {
    _sink = criarSink(falsos::saidaNula);
    _aparelho = falsos::saidaNula;
  }
  for (GstElement* e : {_sonda, _sink}) gst_bin_add(GST_BIN(_pipeline), e);
  gst_element_link(_sonda, _sink);
  gst_element_sync_state_with_parent(_sink);
  gst_element_sync_state_with_parent(_sonda);
  _elementos = {_sonda, _sink};
  _repouso.setSingleShot(true);
  _repouso.setInterval(kRepousoMs);
  QObject::connect(&_repouso, &QTimer::timeout, &_contexto, [this] { _repousar(); });
}

void SaidaAudio::_montarMistura() {
  _silencio = fazerElemento("audiotestsrc");
  g_object_set(_silencio, "is-live", TRUE, "wave", 4 /* silence */, "samplesperbuffer", 480, nullptr);
  _mixer = fazerElemento("audiomixer");
  // The mixer adds one output block to the playback latency (10 ms by default).
  g_object_set(_mixer, "output-buffer-duration", guint64(2500 * GST_USECOND), nullptr);
  // From its first input's time: a mixer rebuilt an hour into the call would otherwise mix
  // that hour of silence as fast as it could before playing anything.
  gst_util_set_object_arg(G_OBJECT(_mixer), "start-time-selection", "first");
  // Mixed as the probe and the sink take it: no conversion of each block after the mixer (a
  // sum that overflows saturates, as the conversion from float would have clipped it).
  GstElement* s16 = fazerCapsfilter(QString::fromLatin1(formatoDaMistura));
  _mistura = {_silencio, _mixer, s16};
  _elementos = _mistura;
  _elementos << _sonda << _sink;
  for (GstElement* e : _mistura) gst_bin_add(GST_BIN(_pipeline), e);
  gst_element_link_many(_silencio, _mixer, s16, _sonda, nullptr);
  // Downstream first. The pipeline already runs: a mixer started before the elements after it
  // had its first block refused (flushing) and paused its task for good, and a silent input
  // started before the mixer did the same; on a loaded machine that window was wide enough
  // for one call in ten to stay silent.
  for (qsizetype i = _mistura.size(); i-- > 0;) gst_element_sync_state_with_parent(_mistura[i]);
  for (GstElement* e : {_silencio, _mixer}) {
    GstPad* saida = gst_element_get_static_pad(e, "src");
    elevarFiosDe(saida);
    gst_object_unref(saida);
  }
  GstPad* saida = gst_element_get_static_pad(_mixer, "src");
  gst_pad_add_probe(
      saida, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        dado<std::atomic<quint64>>(d).fetch_add(1, std::memory_order_relaxed);
        return GST_PAD_PROBE_OK;
      },
      guardarDado(_blocos), soltarDado<std::atomic<quint64>>);
  gst_object_unref(saida);
}

void SaidaAudio::_desmontarMistura() {
  const QList<GstElement*> velhos = std::exchange(_mistura, {});
  if (velhos.isEmpty()) return;
  gst_element_unlink(velhos.last(), _sonda);
  // Downstream first: stopping the mixer flushes its inputs, which frees the threads waiting
  // in them (the silent input's among them, which could not stop otherwise).
  for (qsizetype i = velhos.size(); i-- > 0;) gst_element_set_state(velhos[i], GST_STATE_NULL);
  for (GstElement* e : velhos) gst_bin_remove(GST_BIN(_pipeline), e);
  _elementos = {_sonda, _sink};
  _silencio = nullptr;
  _mixer = nullptr;
}

void SaidaAudio::reiniciar() {
  std::lock_guard l(_trava);
  if (!_mixer) return;
  _desmontarMistura();
  _montarMistura();
}

void SaidaAudio::_repousar() {
  std::lock_guard l(_trava);
  if (_entradas == 0) _desmontarMistura();
}

bool SaidaAudio::emRepouso() const {
  std::lock_guard l(_trava);
  return !_mixer;
}

SaidaAudio::~SaidaAudio() {
  for (GstElement* e : _elementos) gst_element_set_state(e, GST_STATE_NULL);
  for (GstElement* e : _elementos) gst_bin_remove(GST_BIN(_pipeline), e);
}

GstPad* SaidaAudio::novaEntrada() {
  std::lock_guard l(_trava);
  if (!_mixer) _montarMistura();
  ++_entradas;
  return gst_element_request_pad_simple(_mixer, "sink_%u");
}

void SaidaAudio::liberarEntrada(GstPad* entrada) {
  if (!entrada) return;
  // An input of a mixer since replaced went with it.
  if (GstElement* dono = gst_pad_get_parent_element(entrada)) {
    gst_element_release_request_pad(dono, entrada);
    gst_object_unref(dono);
  }
  gst_object_unref(entrada);
  std::lock_guard l(_trava);
  // Not at once: a track whose branch is rebuilt, or a connection replaced, gives its input
  // back just before or after taking a new one.
  if (--_entradas == 0) QMetaObject::invokeMethod(&_contexto, [this] { _repouso.start(); }, Qt::QueuedConnection);
}

void SaidaAudio::prenderSonda() {
  std::lock_guard l(_trava);
  if (!_mixer) _montarMistura();
  ++_entradas;
}

void SaidaAudio::soltarSonda() {
  std::lock_guard l(_trava);
  if (--_entradas == 0) QMetaObject::invokeMethod(&_contexto, [this] { _repouso.start(); }, Qt::QueuedConnection);
}

namespace {

struct Troca {
  GstElement* pipeline;
  GstElement* sonda;
  GstElement* velho;
  GstElement* novo;
  std::mutex trava;
  std::condition_variable cv;
  bool feita = false;
};

void trocar(Troca& t) {
  gst_element_unlink(t.sonda, t.velho);
  gst_element_set_state(t.velho, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(t.pipeline), t.velho);
  gst_bin_add(GST_BIN(t.pipeline), t.novo);
  gst_element_link(t.sonda, t.novo);
  gst_element_sync_state_with_parent(t.novo);
}

}  // namespace

bool SaidaAudio::trocarAparelho(const QString& id) {
  if (id == _aparelho) return true;
  GstElement* novo = criarSink(id);
  if (!novo) return false;
  auto dono = std::make_shared<Troca>();
  Troca& t = *dono;
  t.pipeline = _pipeline;
  t.sonda = _sonda;
  t.velho = _sink;
  t.novo = novo;
  // Between two buffers: block the probe's output, swap in the streaming thread, unblock.
  GstPad* saida = gst_element_get_static_pad(_sonda, "src");
  const gulong sonda = gst_pad_add_probe(
      saida, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
      [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
        auto& t = dado<Troca>(d);
        std::lock_guard l(t.trava);
        if (!t.feita) {
          trocar(t);
          t.feita = true;
          t.cv.notify_all();
        }
        return GST_PAD_PROBE_REMOVE;
      },
      guardarDado(dono), soltarDado<Troca>);
  {
    std::unique_lock l(t.trava);
    // Media flows every 10 ms while playing; when it does not, nothing races the swap.
    if (!t.cv.wait_for(l, std::chrono::milliseconds(500), [&t] { return t.feita; })) {
      gst_pad_remove_probe(saida, sonda);
      trocar(t);
      t.feita = true;
    }
  }
  gst_object_unref(saida);
  _elementos.replace(_elementos.indexOf(_sink), novo);
  _sink = novo;
  _aparelho = id;
  _desdeTroca.start();
  return true;
}

}  // namespace webrtc::detalhe
