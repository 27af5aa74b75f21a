// From exec of `ondrel` to the sign-in card painted (the root says so on stderr when
// ONDREL_MEDIR_INICIO is set), over 10 starts against a local site, next to a bare Qt program
// that shows one window with one label, started the same way in the same run.
//   figure inicio_ate_entrada_ms_p50 <ms>    figure qt_nu_ate_janela_ms_p50 <ms>
// Runs on the platform the environment gives (offscreen when nothing is said).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/medidas.h"
#include "bench/site_bench.h"

namespace {

using bench::mediana;

constexpr int kPartidas = 10;

// Milliseconds from exec to the line `marca` on the program's stderr; -1 when it never came.
double partida(const QString& programa, const QByteArray& marca, const QString& origem, const QString& cache) {
  QTemporaryDir casa;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QStringLiteral("XDG_RUNTIME_DIR"), casa.path());
  e.insert(QStringLiteral("HOME"), casa.path());
  e.insert(QStringLiteral("XDG_DATA_HOME"), casa.filePath(QStringLiteral("dados")));
  e.insert(QStringLiteral("XDG_CONFIG_HOME"), casa.filePath(QStringLiteral("config")));
  // Caches (GStreamer's plug-in registry, fonts) last across starts, as on a person's machine.
  e.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
  e.insert(QStringLiteral("ONDREL_URL"), origem);
  e.insert(QStringLiteral("ONDREL_MEDIR_INICIO"), QStringLiteral("1"));
  if (!e.contains(QStringLiteral("QT_QPA_PLATFORM"))) e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess p;
  p.setProcessEnvironment(e);
  p.setReadChannel(QProcess::StandardError);
  QElapsedTimer t;
  t.start();
  p.start(programa, {});
  double ms = -1;
  QByteArray lido;
  while (p.waitForReadyRead(20000)) {
    lido += p.readAllStandardError();
    if (lido.contains(marca)) {
      ms = t.nsecsElapsed() / 1e6;
      break;
    }
  }
  p.terminate();
  if (!p.waitForFinished(5000)) p.kill();
  p.waitForFinished(2000);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ondrel-bench-XXXXXX"));
  QProcess site;
  const QList<QByteArray> partes = bench::iniciarSite(site, dir);
  if (partes.isEmpty()) return 1;
  const QString origem = QString::fromUtf8(partes[2]);

  QTemporaryDir cache;
  std::vector<double> ondrel, nu;
  // One start of each first: the disk cache, the font cache and the plug-in registry are warm for
  // every measured one.
  partida(QStringLiteral(ONDREL_BUILD_DIR "/ondrel"), "ondrel: entrada pintada", origem, cache.path());
  partida(QStringLiteral(ONDREL_BUILD_DIR "/bench/inicio_qt_nu"), "pintado", origem, cache.path());
  for (int i = 0; i < kPartidas; ++i) {
    const double a = partida(QStringLiteral(ONDREL_BUILD_DIR "/ondrel"), "ondrel: entrada pintada", origem, cache.path());
    const double b = partida(QStringLiteral(ONDREL_BUILD_DIR "/bench/inicio_qt_nu"), "pintado", origem, cache.path());
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "a start did not report its first paint\n");
      return 1;
    }
    ondrel.push_back(a);
    nu.push_back(b);
  }
  std::printf("figure inicio_ate_entrada_ms_p50 %.1f\n", mediana(ondrel));
  std::printf("figure qt_nu_ate_janela_ms_p50 %.1f\n", mediana(nu));
  std::printf("razao_inicio_sobre_qt_nu %.2f\n", mediana(ondrel) / mediana(nu));
  site.terminate();
  site.waitForFinished(10000);
  return 0;
}
