/*
 * Starts a private sound server, counts one sink's underflows from GStreamer's log, and keeps the
 * CPU busy while a load object lives. The log callback can run on streaming threads, so the
 * watched sink and the count are process-wide atomics. Install the callback first, then pick a
 * sink, which resets the count, then read it.
 */
#include "bench/webrtc_audio_aparelho.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <cmath>
#include <cstring>
#include <pthread.h>

#include <gst/gst.h>

namespace bancada {

bool ServidorSom::iniciar() {
  if (!_pulse.iniciar(QString::fromLatin1(nomeSink))) return false;
  // The daemon opens its socket a moment after it starts.
  for (int i = 0; i < 150; ++i) {
    GstElement* s = gst_element_factory_make("pulsesink", nullptr);
    if (!s) return false;
    g_object_set(s, "device", nomeSink, nullptr);
    // Reaching READY makes pulsesink connect to the server, so this tests the socket without
    // playing audio.
    const bool ok = gst_element_set_state(s, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    // GStreamer needs an element back in NULL before its last reference goes.
    gst_element_set_state(s, GST_STATE_NULL);
    gst_object_unref(s);
    if (ok) return true;
    // 150 tries with 100 ms pauses wait at least 15 s before giving up.
    QThread::msleep(100);
  }
  return false;
}

namespace {

std::atomic<GObject*> vigiado{nullptr};
std::atomic<int> contadas{0};

void registro(GstDebugCategory*, GstDebugLevel nivel, const gchar*, const gchar*, gint, GObject* objeto,
              GstDebugMessage* mensagem, gpointer) {
  if (nivel != GST_LEVEL_WARNING || !objeto || objeto != vigiado.load()) return;
  const gchar* texto = gst_debug_message_get(mensagem);
  if (texto && std::strstr(texto, "Got underflow")) contadas.fetch_add(1);
}

}  // namespace

void Subexecucoes::instalar() {
  // pulsesink tells each underflow the server reports as a warning of its own category.
  gst_debug_set_threshold_for_name("pulse", GST_LEVEL_WARNING);
  gst_debug_add_log_function(registro, nullptr, nullptr);
}

void Subexecucoes::vigiar(GstElement* sink) {
  vigiado.store(G_OBJECT(sink));
  contadas.store(0);
}

int Subexecucoes::contagem() { return contadas.load(); }

CargaCpu::CargaCpu() {
  // hardware_concurrency may return 0 when the count is unknown.
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i)
    _fios.emplace_back([this] {
      pthread_setname_np(pthread_self(), "carga");
      // volatile stops the optimiser from dropping the loop.
      volatile double x = 1.0;
      while (!_parar.load(std::memory_order_relaxed))
        for (int k = 0; k < 10000; ++k) x = std::sqrt(x + 1.0);
    });
}

CargaCpu::~CargaCpu() {
  // Must precede the joins, or they would never return.
  _parar.store(true);
  for (auto& f : _fios) f.join();
}

}  // namespace bancada
