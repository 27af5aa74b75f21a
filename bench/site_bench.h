#pragma once
// What the benchmarks that start a site of their own share: the site process, and one HTTP
// request on a kept-alive connection.
#include <QByteArray>
#include <QDir>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>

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

// One request on a kept-alive connection, read up to the end of its body; whether it was a 200.
inline bool pedir(QTcpSocket& s, const QByteArray& pedido) {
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
    if (fimCab >= 0 && r.size() >= fimCab + 4 + tamanho) return r.startsWith("HTTP/1.1 200");
  }
}

}  // namespace bench
