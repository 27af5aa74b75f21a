#pragma once
// A PulseAudio daemon of our own with one null sink, on a socket in a private folder; the
// process's PULSE_SERVER points at it while it lives. Readiness is the caller's to wait for (the
// daemon opens its socket a moment after it starts).
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace teste {

class PulsePrivado {
 public:
  // False when pulseaudio is not installed or does not start. `tom`, when above 0, adds a source
  // "tom" hearing a sine at that frequency, which becomes the default source: a microphone that
  // hears a tone, on the real capture path. It is a second null sink's monitor, remapped, since
  // a monitor never wins the default over a real source and the sine source module delivers in
  // bursts of seconds; `sink`, loaded first, stays the default sink.
  bool iniciar(const QString& sink, double tom = 0) {
    const QString pulse = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pulse.isEmpty() || !_dir.isValid()) return false;
    const QString socket = _dir.filePath(QStringLiteral("native"));
    _ambiente = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) _ambiente.insert(QLatin1String(v), _dir.path());
    // Off the session bus: two private daemons would fight over its one PulseAudio name, and the
    // loser quits. Without a display too, or the bus library launches one bus for the display and
    // both find it there.
    QProcessEnvironment daemon = _ambiente;
    daemon.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    daemon.remove(QStringLiteral("DISPLAY"));
    _daemon.setProcessEnvironment(daemon);
    _daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                     QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                     QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
                     QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=%1").arg(sink)};
    if (tom > 0)
      args << QStringLiteral("-L") << QStringLiteral("module-null-sink sink_name=tom_gerado") << QStringLiteral("-L")
           << QStringLiteral("module-sine sink=tom_gerado frequency=%1").arg(tom) << QStringLiteral("-L")
           << QStringLiteral("module-remap-source master=tom_gerado.monitor source_name=tom");
    _daemon.start(pulse, args);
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
