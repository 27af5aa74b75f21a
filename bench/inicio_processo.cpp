// Start-up of the `ondrel` process as a person meets it: exec to the first painted frame over
// 10 starts, and its resident memory and threads after 10 s idle, beside a bare Qt window of
// the same size measured in the same run. Needs an X server: run under xvfb-run.
// The program starts without a reachable site (it shows its offline screen), with a fresh home
// and, like a desktop session, a private session bus of its own (as dbus-run-session gives; the
// bus is up before the clock starts), so the start-up's D-Bus work (keychain, tray, portal) is
// counted on both sides.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/medidas.h"

namespace {

using bench::mediana;

// A program and the line it writes once it has painted its first frame.
struct Processo {
  QString programa;
  QByteArray marca;
  bool noErro;  // the line comes on stderr (else stdout)
};

// Caches (GStreamer's plug-in registry, fonts) last across starts, as on a person's machine.
QTemporaryDir& cache() {
  static QTemporaryDir c;
  return c;
}

// A session bus for one start, torn down with it.
class Barramento {
 public:
  Barramento() {
    _daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!_daemon.waitForStarted(5000)) return;
    while (!_endereco.contains('\n') && _daemon.waitForReadyRead(5000)) _endereco += _daemon.readAllStandardOutput();
    _endereco = _endereco.trimmed();
  }
  ~Barramento() {
    _daemon.terminate();
    if (!_daemon.waitForFinished(2000)) _daemon.kill();
    _daemon.waitForFinished(2000);
  }
  QString endereco() const { return QString::fromUtf8(_endereco); }

 private:
  QProcess _daemon;
  QByteArray _endereco;
};

QProcessEnvironment ambiente(const QTemporaryDir& casa, const Barramento& bus) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QStringLiteral("HOME"), casa.path());
  e.insert(QStringLiteral("XDG_CONFIG_HOME"), casa.filePath(QStringLiteral("config")));
  e.insert(QStringLiteral("XDG_DATA_HOME"), casa.filePath(QStringLiteral("data")));
  e.insert(QStringLiteral("XDG_CACHE_HOME"), cache().path());
  e.insert(QStringLiteral("XDG_RUNTIME_DIR"), casa.filePath(QStringLiteral("run")));
  e.insert(QStringLiteral("ONDREL_URL"), QStringLiteral("http://127.0.0.1:9"));  // nothing listens
  e.insert(QStringLiteral("ONDREL_AVISAR_QUADRO"), QStringLiteral("1"));
  e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.endereco());
  return e;
}

// ms from start to the program's line; -1 when it never came.
double primeiroQuadro(const Processo& p, const QTemporaryDir& casa, const Barramento& bus, QProcess& proc) {
  QDir().mkpath(casa.filePath(QStringLiteral("run")));
  QFile::setPermissions(casa.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (bus.endereco().isEmpty()) return -1;
  proc.setProcessEnvironment(ambiente(casa, bus));
  proc.setProcessChannelMode(QProcess::SeparateChannels);
  if (p.noErro)
    proc.setStandardOutputFile(QProcess::nullDevice());
  else
    proc.setStandardErrorFile(QProcess::nullDevice());
  proc.setReadChannel(p.noErro ? QProcess::StandardError : QProcess::StandardOutput);
  QElapsedTimer t;
  t.start();
  proc.start(p.programa, {});
  QByteArray saida;
  while (!saida.contains(p.marca)) {
    if (!proc.waitForReadyRead(10000)) return -1;
    saida += proc.readAll();
  }
  return double(t.nsecsElapsed()) / 1e6;
}

void encerrar(QProcess& proc) {
  proc.kill();
  proc.waitForFinished(5000);
}

// VmRSS in MB and the thread count from /proc.
std::pair<double, int> memoria(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return {-1, -1};
  double rss = -1;
  int threads = -1;
  for (const QByteArray& l : f.readAll().split('\n')) {
    if (l.startsWith("VmRSS:")) rss = l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    if (l.startsWith("Threads:")) threads = l.mid(8).trimmed().toInt();
  }
  return {rss, threads};
}

struct Resultado {
  double quadroP50;
  double rss;
  int threads;
};

Resultado medir(const Processo& p) {
  std::vector<double> tempos;
  {
    // A first start warms the caches.
    QTemporaryDir casa;
    Barramento bus;
    QProcess proc;
    primeiroQuadro(p, casa, bus, proc);
    encerrar(proc);
  }
  for (int i = 0; i < 10; ++i) {
    QTemporaryDir casa;
    Barramento bus;
    QProcess proc;
    const double ms = primeiroQuadro(p, casa, bus, proc);
    if (ms >= 0) tempos.push_back(ms);
    encerrar(proc);
  }
  QTemporaryDir casa;
  Barramento bus;
  QProcess proc;
  primeiroQuadro(p, casa, bus, proc);
  QThread::sleep(10);
  const auto [rss, threads] = memoria(proc.processId());
  encerrar(proc);
  return {mediana(tempos), rss, threads};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString bench = QCoreApplication::applicationDirPath();
  // The reference is bench/inicio's bare window.
  const Resultado nu = medir({bench + QStringLiteral("/inicio_qt_nu"), "pintado\n", true});
  // Another build's program may be given to compare.
  const QString programa = argc > 1 ? QString::fromLocal8Bit(argv[1]) : bench + QStringLiteral("/../ondrel");
  const Resultado ondrel = medir({programa, "quadro\n", false});
  std::printf("figure inicio_processo_primeiro_quadro_ms_p50 %.1f\n", ondrel.quadroP50);
  std::printf("figure qt_nu_primeiro_quadro_ms_p50 %.1f\n", nu.quadroP50);
  std::printf("figure inicio_processo_sobre_qt_nu_x %.2f\n", ondrel.quadroP50 / nu.quadroP50);
  std::printf("figure rss_ocioso_mb %.1f\n", ondrel.rss);
  std::printf("figure threads_ocioso %d\n", ondrel.threads);
  std::printf("figure qt_nu_rss_ocioso_mb %.1f\n", nu.rss);
  std::printf("figure qt_nu_threads_ocioso %d\n", nu.threads);
  return ondrel.quadroP50 < 0 ? 1 : 0;
}
