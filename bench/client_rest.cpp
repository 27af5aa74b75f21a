// Median time of one profile read through the backend client (`dados::buscarPerfil`: token,
// request, JSON, cache) next to a bare QNetworkAccessManager GET of the same URL with the same
// headers, both against one keep-alive HTTP responder on 127.0.0.1, interleaved in one run.
//   client_rest [iterations]   (or ONDREL_BENCH_URL=<backend base> to use a running site)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <qcoro/qcoronetworkreply.h>

#include "bench/medidas.h"
#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"
#include "app/foundation/perfis.h"
#include "app/foundation/sessao_backend.h"
#include "bench/sessao_bench.h"

namespace {

using bench::mediana;

// Answers every request on a connection with one fixed profile row.
class Responder : public QTcpServer {
 public:
  // The id is the one `rodar` asks for. The responder never reads the request, so this row comes
  // back whatever the path or query.
  QByteArray corpo = R"([{"id":"00000000-0000-4000-8000-000000000001","apelido":"ana","nome_exibido":"Ana","pronomes":null,)"
                     R"("sobre":"","avatar_url":null,"banner_url":null,"cor_banner":null,"moldura":null,"status":"online",)"
                     R"("xp":250,"mensagens_total":12,"visto_em":"2026-12-18T10:00:00.000000+00:00","criado_em":"2026-01-01T00:00:00+00:00",)"
                     R"("fonte_nome":null,"fonte_chat":null,"loja_moldura":null,"loja_banner":null,"loja_plaquinha":null,)"
                     R"("loja_efeito":null,"cor_destaque":null,"status_texto":null}])";
  // Runs on the same thread and event loop as both measured readers, so the time spent answering
  // falls inside both timings.
  Responder() {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = nextPendingConnection()) {
        // One buffer per connection, because a request may arrive split over several reads; it
        // lives until the disconnect handler frees it.
        auto* pendente = new QByteArray;
        connect(s, &QTcpSocket::disconnected, s, [s, pendente] {
          delete pendente;
          s->deleteLater();
        });
        connect(s, &QTcpSocket::readyRead, s, [this, s, pendente] {
          pendente->append(s->readAll());
          qsizetype fim;
          // A blank line ends a request. With "...\r\n\r\nGE" buffered, one answer goes out and
          // "GE" waits for the next read. This holds for GETs only: a body would be taken as the
          // start of the next request.
          while ((fim = pendente->indexOf("\r\n\r\n")) >= 0) {
            pendente->remove(0, fim + 4);
            // The length tells the reader where the body ends, so the connection can stay open for
            // the next request.
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                     QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo);
          }
        });
      }
    });
  }
};

// A read that brings no row still returns its time, so a failure shows on stderr but stays in the
// median.
QCoro::Task<double> medirCliente(QString id) {
  QElapsedTimer t;
  t.start();
  const ResultadoPerfil r = co_await dados::buscarPerfil(id);
  const double ms = t.nsecsElapsed() / 1e6;
  if (!r.perfil) std::fprintf(stderr, "buscarPerfil sem linha: %s\n", r.erro ? qPrintable(r.erro->texto()) : "");
  co_return ms;
}

// The clock starts after the URL and headers are set, so building the request is not charged to
// the bare side.
QCoro::Task<double> medirQnam(QNetworkAccessManager* rede, supabase::PedidoHttp p) {
  QNetworkRequest q(p.url);
  for (const auto& [n, v] : p.cabecalhos) q.setRawHeader(n, v);
  QElapsedTimer t;
  t.start();
  std::unique_ptr<QNetworkReply> r(rede->get(q));
  co_await r.get();
  const QByteArray corpo = r->readAll();
  r.reset();  // the client's time includes freeing its reply too
  const double ms = t.nsecsElapsed() / 1e6;
  if (corpo.isEmpty()) std::fprintf(stderr, "GET sem corpo\n");
  co_return ms;
}

QCoro::Task<int> rodar(int iteracoes) {
  Responder servidor;
  QString base = qEnvironmentVariable("ONDREL_BENCH_URL");
  if (base.isEmpty()) {
    // Port 0 lets the system pick a free one, so the base URL can only be made after listening
    // succeeds.
    if (!servidor.listen(QHostAddress::LocalHost, 0)) co_return 1;
    base = QStringLiteral("http://127.0.0.1:%1").arg(servidor.serverPort());
  }
  bench::apontarParaOSite(base, QByteArrayLiteral("ANON"));
  co_await iniciarSupabase();

  const QString id = QStringLiteral("00000000-0000-4000-8000-000000000001");
  // Built once, token included, and copied into every bare call, so the loop repeats just the
  // transfer.
  const supabase::PedidoHttp pedido = sb()
                                          .from(QStringLiteral("profiles"))
                                          .schema(QStringLiteral("people"))
                                          .select(kColunasPerfil)
                                          .eq(QStringLiteral("id"), id)
                                          .pedido(co_await sb().tokenParaPedido());
  QNetworkAccessManager rede;
  // Warm both connections.
  for (int i = 0; i < 50; ++i) {
    co_await medirCliente(id);
    co_await medirQnam(&rede, pedido);
  }
  std::vector<double> cliente, qnam;
  // Alternate which goes first, so neither gains from the other's wake-ups.
  for (int i = 0; i < iteracoes; ++i) {
    if (i % 2) {
      cliente.push_back(co_await medirCliente(id));
      qnam.push_back(co_await medirQnam(&rede, pedido));
    } else {
      qnam.push_back(co_await medirQnam(&rede, pedido));
      cliente.push_back(co_await medirCliente(id));
    }
  }
  const double mc = mediana(cliente), mq = mediana(qnam);
  std::printf("figure client_buscar_perfil_ms_p50 %.4f\n", mc);
  std::printf("figure qnam_get_ms_p50 %.4f\n", mq);
  // Medians of 0.30 and 0.25 ms give (1.2 - 1) * 100 = 20.0; a negative figure means the client
  // was faster. A zero median prints 0 instead of dividing.
  std::printf("figure client_overhead_pct_p50 %.1f\n", mq > 0 ? (mc / mq - 1) * 100 : 0);
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Text that is not a number parses as 0 and, like 5, becomes 10, so the medians always have
  // samples.
  const int iteracoes = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;
  // Waiting spins the event loop, which both the responder and the requests need to progress; the
  // task's result becomes the exit code.
  return QCoro::waitFor(rodar(iteracoes));
}
