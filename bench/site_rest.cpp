// Median latency of a one-row select through the site's REST endpoint on loopback (keep-alive,
// anon key, row security on) next to the same query sent straight over libpq in the same run.
//   figure rest_select_ms_p50 <ms>    figure libpq_select_ms_p50 <ms>
// plus the difference and the HTTP path without the database.
// Then 64 concurrent clients (one thread and one kept-alive connection each) on a mixed read
// load, next to the same queries from 64 threads through a bare libpq pool as large as the
// site's request workers, its statements prepared:
//   figure rest_concorrente_64_ms_p50/_p99, rest_concorrente_64_rps, libpq_pool_64_rps
// with the CPU each request cost the site, PostgreSQL and the clients (µs, from /proc), and the
// newest 50 messages of a channel of 10 000 and of 100 000 through REST as a member, next to
// the same query by the table's owner (no rules) over libpq:
//   figure mensagens_pagina_ms_p50_10k / _100k, mensagens_pagina_dono_ms_p50_100k
// and, among 20 000 channels of five messages (of a community the reader is not in), the
// 10 000-message channel's page beside a
// 100-message channel's, both after the plan has settled:
//   figure pagina_mensagens_10000_ms_p50, pagina_mensagens_100_ms_p50
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/banco_bench.h"
#include "bench/medidas.h"
#include "site/banco/conexao.h"
#include "site/banco/dimensionamento.h"

#include "bench/site_bench.h"

namespace {

using bench::mediana;

constexpr int kAquecimento = 300;
constexpr int kAmostras = 3000;

double quantil(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

constexpr int kClientes = 64;
constexpr int kPedidosPorCliente = 1000;
constexpr int kAquecimentoCliente = 20;

// The mixed read load: one row by key, a page of 20 in key order, a match on a text column.
QByteArray caminhoMisto(int i) {
  const QByteArray n = QByteArray::number(1 + (i * 7919) % 1000);
  switch (i % 3) {
    case 0: return "/rest/v1/bench_linhas?select=id,texto&id=eq." + n;
    case 1: return "/rest/v1/bench_linhas?select=id,texto&id=gte." + n + "&order=id&limit=20";
    default: return "/rest/v1/bench_linhas?select=id&texto=eq.linha%20" + n;
  }
}
banco::Comando consultaMista(int i) {
  const QByteArray n = QByteArray::number(1 + (i * 7919) % 1000);
  switch (i % 3) {
    case 0: return {"select id, texto from public.bench_linhas where id = $1", {n}};
    case 1: return {"select id, texto from public.bench_linhas where id >= $1 order by id limit 20", {n}};
    default: return {"select id from public.bench_linhas where texto = $1", {"linha " + n}};
  }
}

struct Carga {
  std::vector<double> ms;
  double rps = 0;
  bool ok = true;
};

// `executar(cliente, i)` runs one request of one client, true on success; all clients start together.
template <typename F>
Carga carga(F executar) {
  std::vector<std::vector<double>> porCliente(kClientes);
  std::atomic<bool> ok{true};
  std::latch prontos(kClientes + 1), largada(1);
  std::vector<std::thread> ts;
  for (int c = 0; c < kClientes; ++c)
    ts.emplace_back([&, c] {
      auto cliente = executar.abrir();
      for (int i = 0; i < kAquecimentoCliente; ++i) ok = ok && executar(*cliente, c * 1000 + i);
      prontos.count_down();
      largada.wait();
      QElapsedTimer t;
      for (int i = 0; i < kPedidosPorCliente; ++i) {
        t.start();
        ok = ok && executar(*cliente, c * 1000 + i);
        porCliente[c].push_back(double(t.nsecsElapsed()) / 1e6);
      }
    });
  prontos.arrive_and_wait();
  QElapsedTimer total;
  total.start();
  largada.count_down();
  for (auto& t : ts) t.join();
  Carga r;
  r.rps = double(kClientes * kPedidosPorCliente) / (double(total.nsecsElapsed()) / 1e9);
  for (auto& v : porCliente) r.ms.insert(r.ms.end(), v.begin(), v.end());
  r.ok = ok;
  return r;
}

struct ClientesRest {
  quint16 porta;
  QByteArray anon;
  std::unique_ptr<QTcpSocket> abrir() const {
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, porta);
    s->waitForConnected(5000);
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return s;
  }
  bool operator()(QTcpSocket& s, int i) const {
    return bench::pedir(s, "GET " + caminhoMisto(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + anon +
                        "\r\nAuthorization: Bearer " + anon + "\r\n\r\n");
  }
};

// A bare pool: connections lent to whichever client thread asks, as the site's workers are, each
// keeping its statements prepared as a worker does.
class PoolBruto {
 public:
  PoolBruto(const QByteArray& conninfo, int n) {
    for (int i = 0; i < n; ++i) _livres.push_back(std::make_unique<banco::Conexao>(conninfo));
  }
  bool aberto() const {
    for (const auto& c : _livres)
      if (!c->aberta()) return false;
    return true;
  }
  std::unique_ptr<banco::Conexao> pegar() {
    std::unique_lock l(_m);
    _cv.wait(l, [&] { return !_livres.empty(); });
    auto c = std::move(_livres.back());
    _livres.pop_back();
    return c;
  }
  void devolver(std::unique_ptr<banco::Conexao> c) {
    {
      std::lock_guard l(_m);
      _livres.push_back(std::move(c));
    }
    _cv.notify_one();
  }

 private:
  std::mutex _m;
  std::condition_variable _cv;
  std::vector<std::unique_ptr<banco::Conexao>> _livres;
};

struct ClientesPool {
  PoolBruto* pool;
  std::unique_ptr<int> abrir() const { return std::make_unique<int>(0); }
  bool operator()(int&, int i) const {
    auto c = pool->pegar();
    banco::Comando q = consultaMista(i);
    q.preparar = true;
    const QList<banco::Resultado> r = c->lote({q});
    pool->devolver(std::move(c));
    return !r.isEmpty() && r[0].ok();
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ondrel-bench-XXXXXX"));
  QProcess site;
  const QList<QByteArray> partes = bench::iniciarSite(site, dir);
  if (partes.isEmpty()) return 1;
  const QUrl origem(QString::fromUtf8(partes[2]));
  const QByteArray anon = partes[3];

  QFile pid(dir.path() + QStringLiteral("/pg/postmaster.pid"));
  pid.open(QIODevice::ReadOnly);
  const QStringList linhasPid = QString::fromUtf8(pid.readAll()).split(QLatin1Char('\n'));
  const qint64 postmaster = linhasPid.value(0).trimmed().toLongLong();
  const QByteArray conninfoSu = bench::conexaoDoSuperusuario(dir.path());
  banco::Conexao su(conninfoSu);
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
    if (!bench::pedir(s, pedidoDe(id))) {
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
    bench::pedir(s, semBanco);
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

  const auto mc = su.executar("select current_setting('max_connections')::int");
  const int tamanho = banco::dimensionar(QThread::idealThreadCount(), mc.valor(0, 0).toInt()).trabalhadores;
  // CPU per request of each side over a whole load (its warm-up included).
  struct Cpu {
    double site, pg, clientes;
  };
  auto cpuAgora = [&] { return Cpu{bench::cpuDe(site.processId()), bench::cpuDe(postmaster, true), bench::cpuDoProcesso()}; };
  auto porPedido = [](Cpu a, Cpu b) {
    const double n = kClientes * (kPedidosPorCliente + kAquecimentoCliente) / 1e6;
    return Cpu{(b.site - a.site) / n, (b.pg - a.pg) / n, (b.clientes - a.clientes) / n};
  };
  const Cpu antesRest = cpuAgora();
  const Carga concorrente = carga(ClientesRest{quint16(origem.port()), anon});
  const Cpu cpuRest = porPedido(antesRest, cpuAgora());
  PoolBruto bruto(conninfoSu, tamanho);
  if (!concorrente.ok || !bruto.aberto()) {
    std::fprintf(stderr, "concurrent load failed\n");
    site.terminate();
    site.waitForFinished(30000);
    return 1;
  }
  const Cpu antesPool = cpuAgora();
  const Carga pool = carga(ClientesPool{&bruto});
  const Cpu cpuPool = porPedido(antesPool, cpuAgora());
  std::printf("figure rest_concorrente_64_ms_p50 %.3f\n", quantil(concorrente.ms, 0.5));
  std::printf("figure rest_concorrente_64_ms_p99 %.3f\n", quantil(concorrente.ms, 0.99));
  std::printf("figure rest_concorrente_64_rps %.0f\n", concorrente.rps);
  std::printf("figure libpq_pool_64_ms_p50 %.3f\n", quantil(pool.ms, 0.5));
  std::printf("figure libpq_pool_64_rps %.0f\n", pool.rps);
  std::printf("figure rest_concorrente_64_pct_do_pool %.1f\n", 100.0 * concorrente.rps / pool.rps);
  std::printf("figure site_trabalhadores %d\n", tamanho);
  std::printf("figure rest_concorrente_64_cpu_site_us %.0f\n", cpuRest.site);
  std::printf("figure rest_concorrente_64_cpu_pg_us %.0f\n", cpuRest.pg);
  std::printf("figure rest_concorrente_64_cpu_clientes_us %.0f\n", cpuRest.clientes);
  std::printf("figure libpq_pool_64_cpu_pg_us %.0f\n", cpuPool.pg);
  std::printf("figure libpq_pool_64_cpu_clientes_us %.0f\n", cpuPool.clientes);

  // The message page: a member reads the newest 50 of a large channel.
  const QString ana = bench::usuario(su, QStringLiteral("ana@bench.ondrel"));
  const QString bia = bench::usuario(su, QStringLiteral("bia@bench.ondrel"));
  const QString comunidade = bench::valor(
      su, "insert into public.comunidades (slug, nome, dono) values ('bench', 'Bench', $1) returning id", {ana.toUtf8()});
  bench::valor(su, "insert into public.membros (comunidade_id, perfil_id, cargo) values ($1, $2, 'membro') returning 1",
               {comunidade.toUtf8(), bia.toUtf8()});
  auto canalCom = [&](const char* nome, int n) {
    const QString id = bench::valor(
        su, "insert into public.canais (comunidade_id, tipo, nome, criado_por) values ($1, 'texto', $2, $3) returning id",
        {comunidade.toUtf8(), QByteArray(nome), ana.toUtf8()});
    // Without the triggers (experience points, the change feed): only the table matters here.
    su.script("set session_replication_role = replica");
    bench::valor(su,
                 "insert into public.mensagens (canal_id, autor, conteudo, criado_em) select $1, $2, 'mensagem ' || g,"
                 " timestamptz '2026-01-01 00:00:00+00' + g * interval '1 second' from generate_series(1, $3::int) g returning 1",
                 {id.toUtf8(), ana.toUtf8(), QByteArray::number(n)});
    su.script("set session_replication_role = origin");
    return id;
  };
  const QString dezMil = canalCom("dez-mil", 10000), cemMil = canalCom("cem-mil", 100000), cem = canalCom("cem", 100);
  // Many small channels of another community: the per-channel estimate a generic plan would go
  // by is a few rows.
  const QString outra = bench::valor(
      su, "insert into public.comunidades (slug, nome, dono) values ('outra', 'Outra', $1) returning id", {ana.toUtf8()});
  su.script("set session_replication_role = replica");
  bench::valor(su,
               "with c as (insert into public.canais (comunidade_id, tipo, nome, criado_por)"
               " select $1, 'texto', 'pequeno-' || g, $2 from generate_series(1, 20000) g returning id)"
               " insert into public.mensagens (canal_id, autor, conteudo, criado_em)"
               " select c.id, $2, 'oi', timestamptz '2026-01-01 00:00:00+00' + k * interval '1 second'"
               " from c, generate_series(1, 5) k returning 1",
               {outra.toUtf8(), ana.toUtf8()});
  su.script("set session_replication_role = origin");
  su.executar("analyze public.mensagens");
  su.executar("analyze public.canais");
  QTcpSocket sp;
  sp.connectToHost(QHostAddress::LocalHost, quint16(origem.port()));
  sp.waitForConnected(5000);
  sp.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  const QByteArray credenciais = R"({"email":"bia@bench.ondrel","password":"senha-bench"})";
  QByteArray sessao;
  if (!bench::pedir(sp,
                    "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + anon +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(credenciais.size()) +
                        "\r\n\r\n" + credenciais,
                    &sessao)) {
    std::fprintf(stderr, "sign-in failed\n");
    site.terminate();
    site.waitForFinished(30000);
    return 1;
  }
  const QByteArray token = QJsonDocument::fromJson(sessao).object().value(QStringLiteral("access_token")).toString().toUtf8();
  const QByteArray colunas = "id,canal_id,autor,conteudo,responde_a,mencoes,fixada,editada_em,criado_em";
  auto pagina = [&](const QString& canal) {
    return "GET /rest/v1/mensagens?select=" + colunas + "&canal_id=eq." + canal.toUtf8() +
           "&order=criado_em.desc.nullslast,id.desc.nullslast&limit=50 HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + anon +
           "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
  };
  std::vector<double> dez, cemMilMs, dono, pequeno;
  for (int i = 0; i < 50 + 1000; ++i) {
    t.start();
    QByteArray corpo;
    const bool ok = bench::pedir(sp, pagina(dezMil), &corpo);
    const double d = t.nsecsElapsed() / 1e6;
    if (!ok || QJsonDocument::fromJson(corpo).array().size() != 50) {
      std::fprintf(stderr, "page request failed: %s\n", corpo.left(300).constData());
      site.terminate();
      site.waitForFinished(30000);
      return 1;
    }
    t.start();
    bench::pedir(sp, pagina(cemMil));
    const double c = t.nsecsElapsed() / 1e6;
    t.start();
    bench::pedir(sp, pagina(cem));
    const double p = t.nsecsElapsed() / 1e6;
    t.start();
    const auto r = su.executar("select " + colunas +
                                   " from public.mensagens where canal_id = $1 order by criado_em desc nulls last, id desc nulls last limit 50",
                               {cemMil.toUtf8()});
    const double o = t.nsecsElapsed() / 1e6;
    if (!r.ok() || r.linhas() != 50) {
      std::fprintf(stderr, "owner query failed\n");
      site.terminate();
      site.waitForFinished(30000);
      return 1;
    }
    if (i >= 50) {
      dez.push_back(d);
      cemMilMs.push_back(c);
      dono.push_back(o);
      pequeno.push_back(p);
    }
  }
  std::printf("figure mensagens_pagina_ms_p50_10k %.3f\n", mediana(dez));
  std::printf("figure mensagens_pagina_ms_p50_100k %.3f\n", mediana(cemMilMs));
  std::printf("figure mensagens_pagina_dono_ms_p50_100k %.3f\n", mediana(dono));
  std::printf("figure mensagens_pagina_vezes_dono_100k %.2f\n", mediana(cemMilMs) / mediana(dono));
  // After 50 requests each statement runs on whatever plan PostgreSQL settled on (a generic one
  // after five): a big channel's page must cost about what a small one's does.
  std::printf("figure pagina_mensagens_10000_ms_p50 %.3f\n", mediana(dez));
  std::printf("figure pagina_mensagens_100_ms_p50 %.3f\n", mediana(pequeno));
  std::printf("figure pagina_mensagens_10000_vezes_100 %.2f\n", mediana(dez) / mediana(pequeno));
  site.terminate();
  site.waitForFinished(30000);
  return 0;
}
