// Median latency of a one-row select through the site's REST endpoint on loopback (keep-alive,
// anon key, row security on) next to the same query sent straight over libpq in the same run.
//   figure rest_select_ms_p50 <ms>    figure libpq_select_ms_p50 <ms>
// plus the difference and the HTTP path without the database.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "site/banco/conexao.h"

namespace {

constexpr int kAquecimento = 300;
constexpr int kAmostras = 3000;

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One request on a kept-alive connection, read up to the end of its body.
bool pedir(QTcpSocket& s, const QByteArray& pedido) {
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ondrel-bench-XXXXXX"));
  QProcess site;
  site.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  site.start(QStringLiteral(ONDREL_BUILD_DIR "/bin/ondrel-site"),
             {QStringLiteral("serve"), QStringLiteral("--data"), dir.path(), QStringLiteral("--sem-demo"),
              QStringLiteral("--rapido"), QStringLiteral("--modelo-pg"), QStringLiteral(ONDREL_BUILD_DIR "/cache/pg-modelos")});
  QByteArray linha;
  while (site.waitForReadyRead(60000)) {
    linha = site.readLine().trimmed();
    if (linha.startsWith("ondrel-site ready ")) break;
  }
  const QList<QByteArray> partes = linha.split(' ');
  if (partes.size() < 4) {
    std::fprintf(stderr, "ondrel-site did not start\n");
    return 1;
  }
  const QUrl origem(QString::fromUtf8(partes[2]));
  const QByteArray anon = partes[3];

  QFile pid(dir.path() + QStringLiteral("/pg/postmaster.pid"));
  pid.open(QIODevice::ReadOnly);
  const QString soquete = QString::fromUtf8(pid.readAll()).split(QLatin1Char('\n')).value(4).trimmed();
  banco::Conexao su(QStringLiteral("host='%1' port=5432 dbname=postgres user=postgres").arg(soquete).toUtf8());
  su.script(
      "create table public.bench_linhas (id bigint primary key, texto text not null);"
      "insert into public.bench_linhas select g, 'linha ' || g from generate_series(1, 1000) g;"
      "alter table public.bench_linhas enable row level security;"
      "create policy ler on public.bench_linhas for select using (true);"
      "grant select on public.bench_linhas to anon, authenticated;");
  banco::Conexao& pq = su;

  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, quint16(origem.port()));
  s.waitForConnected(5000);
  s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  auto pedidoDe = [&](int id) {
    return "GET /rest/v1/bench_linhas?select=id,texto&id=eq." + QByteArray::number(id) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + anon + "\r\nAuthorization: Bearer " + anon +
           "\r\nAccept: application/vnd.pgrst.object+json\r\n\r\n";
  };

  const QByteArray semBanco = "GET /app/versao.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<double> rest, libpq, http;
  QElapsedTimer t;
  for (int i = 0; i < kAquecimento + kAmostras; ++i) {
    const int id = 1 + i % 1000;
    t.start();
    if (!pedir(s, pedidoDe(id))) {
      std::fprintf(stderr, "REST request failed\n");
      site.terminate();
      site.waitForFinished(30000);
      return 1;
    }
    const double msRest = t.nsecsElapsed() / 1e6;
    t.start();
    auto r = pq.executar("select id, texto from public.bench_linhas where id = $1", {QByteArray::number(id)});
    const double msPq = t.nsecsElapsed() / 1e6;
    if (!r.ok() || r.linhas() != 1) {
      std::fprintf(stderr, "libpq query failed: %s\n", r.ok() ? "no row" : qPrintable(r.erro().mensagem));
      site.terminate();
      site.waitForFinished(30000);
      return 1;
    }
    t.start();
    pedir(s, semBanco);
    const double msHttp = t.nsecsElapsed() / 1e6;
    if (i >= kAquecimento) {
      rest.push_back(msRest);
      libpq.push_back(msPq);
      http.push_back(msHttp);
    }
  }
  std::printf("figure rest_select_ms_p50 %.3f\n", mediana(rest));
  std::printf("figure libpq_select_ms_p50 %.3f\n", mediana(libpq));
  std::printf("figure rest_overhead_ms_p50 %.3f\n", mediana(rest) - mediana(libpq));
  // The HTTP path alone (parsing, worker hand-off, answer), without the database.
  std::printf("figure http_sem_banco_ms_p50 %.3f\n", mediana(http));
  s.close();
  site.terminate();
  site.waitForFinished(30000);
  return 0;
}
