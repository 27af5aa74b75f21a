#pragma once
// A PulseAudio daemon of our own with one null sink, on a socket in a private folder; the
// process's PULSE_SERVER points at it while it lives. Readiness is the caller's to wait for (the
// daemon opens its socket a moment after it starts).
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace teste {

class PulsePrivado {
 public:
  // False when pulseaudio is not installed or does not start.
  bool iniciar(const QString& sink) {
    const QString pulse = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pulse.isEmpty() || !_dir.isValid()) return false;
    const QString socket = _dir.filePath(QStringLiteral("native"));
    _ambiente = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) _ambiente.insert(QLatin1String(v), _dir.path());
    // Off the session bus: two private daemons would fight over its one PulseAudio name.
    QProcessEnvironment daemon = _ambiente;
    daemon.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    _daemon.setProcessEnvironment(daemon);
    _daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _daemon.start(pulse, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                          QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                          QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
                          QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=%1").arg(sink)});
    if (!_daemon.waitForStarted()) return false;
    const QString servidor = QStringLiteral("unix:") + socket;
    qputenv("PULSE_SERVER", servidor.toUtf8());
    _ambiente.insert(QStringLiteral("PULSE_SERVER"), servidor);
    return true;
  }
  void parar() {
    if (_daemon.state() == QProcess::NotRunning) return;
    _daemon.terminate();
    _daemon.waitForFinished();
  }
  ~PulsePrivado() { parar(); }

  // The daemon's environment with PULSE_SERVER, for other programs that should use it.
  const QProcessEnvironment& ambiente() const { return _ambiente; }

 private:
  QTemporaryDir _dir;
  QProcess _daemon;
  QProcessEnvironment _ambiente;
};

}  // namespace teste
