#include "bench/webrtc_audio_aparelho.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <cmath>
#include <cstring>

#include <gst/gst.h>

namespace bancada {

bool ServidorSom::iniciar() {
  const QString pulse = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
  if (pulse.isEmpty() || !_dir.isValid()) return false;
  const QString socket = _dir.filePath(QStringLiteral("native"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) env.insert(QLatin1String(v), _dir.path());
  _daemon.setProcessEnvironment(env);
  _daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  _daemon.start(pulse, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                        QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                        QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
                        QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=%1").arg(QLatin1String(nomeSink))});
  if (!_daemon.waitForStarted()) return false;
  qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
  // The daemon opens its socket a moment after it starts.
  for (int i = 0; i < 150; ++i) {
    GstElement* s = gst_element_factory_make("pulsesink", nullptr);
    if (!s) return false;
    g_object_set(s, "device", nomeSink, nullptr);
    const bool ok = gst_element_set_state(s, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(s, GST_STATE_NULL);
    gst_object_unref(s);
    if (ok) return true;
    QThread::msleep(100);
  }
  return false;
}

ServidorSom::~ServidorSom() {
  _daemon.terminate();
  _daemon.waitForFinished();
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
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i)
    _fios.emplace_back([this] {
      volatile double x = 1.0;
      while (!_parar.load(std::memory_order_relaxed))
        for (int k = 0; k < 10000; ++k) x = std::sqrt(x + 1.0);
    });
}

CargaCpu::~CargaCpu() {
  _parar.store(true);
  for (auto& f : _fios) f.join();
}

}  // namespace bancada
