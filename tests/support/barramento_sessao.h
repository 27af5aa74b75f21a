#pragma once
// A private D-Bus session bus for one test program; the address goes into
// DBUS_SESSION_BUS_ADDRESS before anything connects, and the daemon ends with the object.
#include <QProcess>
#include <QString>

class BarramentoSessao {
 public:
  BarramentoSessao() {
    _daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1"), QStringLiteral("--nopidfile")});
    if (!_daemon.waitForStarted(5000)) return;
    while (_endereco.isEmpty() && _daemon.waitForReadyRead(5000))
      _endereco = QString::fromUtf8(_daemon.readLine()).trimmed();
    if (!_endereco.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", _endereco.toUtf8());
  }
  ~BarramentoSessao() {
    _daemon.kill();
    _daemon.waitForFinished(2000);
  }
  bool ok() const { return !_endereco.isEmpty(); }

 private:
  QProcess _daemon;
  QString _endereco;
};
