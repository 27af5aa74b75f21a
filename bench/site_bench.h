#pragma once
// What the benchmarks that start a site of their own share: the site process, one HTTP
// request on a kept-alive connection, and the CPU time of the site's processes.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

namespace bench {

// A throw-away site (no demo world, no fsync, prepared clusters) on `dir` with `extras`; the
// words of its ready line ("ondrel-site ready <origin> <anon key> …"), or empty, said on
// stderr, when it never came.
inline QList<QByteArray> iniciarSite(QProcess& site, const QTemporaryDir& dir, QStringList extras = {}) {
  site.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  site.start(QStringLiteral(ONDREL_BUILD_DIR "/bin/ondrel-site"),
             QStringList{QStringLiteral("serve"), QStringLiteral("--data"), dir.path(), QStringLiteral("--sem-demo"),
                         QStringLiteral("--rapido"), QStringLiteral("--modelo-pg"),
                         QStringLiteral(ONDREL_BUILD_DIR "/cache/pg-modelos")} +
                 extras);
  while (site.waitForReadyRead(60000)) {
    const QByteArray linha = site.readLine().trimmed();
    if (linha.startsWith("ondrel-site ready ")) {
      const QList<QByteArray> partes = linha.split(' ');
      if (partes.size() >= 4) return partes;
      break;
    }
  }
  std::fprintf(stderr, "ondrel-site did not start\n");
  return {};
}

// One request on a kept-alive connection, read up to the end of its body; whether it was a 200
// (the body in `corpo` when given).
inline bool pedir(QTcpSocket& s, const QByteArray& pedido, QByteArray* corpo = nullptr) {
  s.write(pedido);
  QByteArray r;
  qsizetype fimCab = -1, tamanho = -1;
  while (true) {
    if (!s.waitForReadyRead(5000)) return false;
    r += s.readAll();
    if (fimCab < 0 && (fimCab = r.indexOf("\r\n\r\n")) >= 0) {
      const qsizetype i = r.toLower().indexOf("content-length: ");
      tamanho = r.mid(i + 16, r.indexOf("\r\n", i) - i - 16).toLongLong();
    }
    if (fimCab >= 0 && r.size() >= fimCab + 4 + tamanho) {
      if (corpo) *corpo = r.mid(fimCab + 4, tamanho);
      return r.startsWith("HTTP/1.1 200");
    }
  }
}

// CPU seconds (user and system) process `pid` has used, from /proc; with `filhos`, its live
// children's too (PostgreSQL's server and its backends). 0 for a process that is gone.
inline double cpuDe(qint64 pid, bool filhos = false) {
  static const double tique = double(::sysconf(_SC_CLK_TCK));
  auto ler = [](const QString& arquivo, qint64* pai) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) return 0.0;
    const QByteArray t = f.readAll();
    // Fields after the command's closing parenthesis: state, ppid, … utime (12th), stime (13th).
    const QList<QByteArray> c = t.mid(t.lastIndexOf(')') + 2).split(' ');
    if (c.size() < 13) return 0.0;
    if (pai) *pai = c[1].toLongLong();
    return double(c[11].toLongLong() + c[12].toLongLong());
  };
  double ticks = ler(QStringLiteral("/proc/%1/stat").arg(pid), nullptr);
  if (filhos)
    for (const QString& d : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      if (!d.front().isDigit()) continue;
      qint64 pai = 0;
      const double t = ler(QStringLiteral("/proc/") + d + QStringLiteral("/stat"), &pai);
      if (pai == pid) ticks += t;
    }
  return ticks / tique;
}

}  // namespace bench
