// Chat through a private ondrel-site on loopback.
//   figure chat_envio_ate_outro_ms_p50 / _p99   A's REST insert until B's chat state holds the row
//   figure insert_e_feed_nus_ms_p50 / _p99      the same insert until a bare change-feed subscriber has it
//   figure chat_abrir_canal_ms_p50              a 10 000-message channel's first page, cold
//   figure chat_abrir_canal_retrato_ms_p50      the same from the snapshot cache
// Waits block in an event loop that a signal or callback ends; nothing spins.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"
#include "app/foundation/prefs.h"
#include "app/foundation/sessao_backend.h"
#include "app/state/chat_estado.h"
#include "site/banco/conexao.h"
#include "supabase/cliente.h"

#include "bench/banco_bench.h"
#include "bench/site_bench.h"
#include "bench/sessao_bench.h"

namespace {

using bench::usuario;
using bench::valor;

// Sorts its own copy and takes the element at floor(q * n), held to the last one: 500 values at
// 0.99 give index 495, and 40 at 0.5 give index 20, the upper of the two middle ones. v must not
// be empty.
double quantil(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// Runs the loop until `fim` is called or 10 s pass.
struct Espera {
  QEventLoop loop;
  // Remembers an end that comes before aguardar. Quitting a loop that is not running does nothing,
  // so without the flag such a wait would last the full 10 s.
  bool feito = false;
  void fim() {
    feito = true;
    loop.quit();
  }
  bool aguardar() {
    if (feito) return true;
    // The timer is tied to the loop, so it goes with this object and cannot fire on a dead one.
    // Use a fresh Espera for each wait.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return feito;
  }
};

template <typename T>
T concluir(QCoro::Task<T> tarefa) {
  Espera e;
  std::optional<T> valor;
  // The coroutine reaches e, valor and tarefa through the closure, so f and t must stay in scope
  // until the wait is over. A task that finishes at once sets feito before aguardar looks at it.
  auto f = [&]() -> QCoro::Task<void> {
    valor = co_await std::move(tarefa);
    e.fim();
  };
  auto t = f();
  e.aguardar();
  return std::move(*valor);
}

// Separate overload because there is no std::optional<void> to keep a result in.
void concluir(QCoro::Task<void> tarefa) {
  Espera e;
  auto f = [&]() -> QCoro::Task<void> {
    co_await std::move(tarefa);
    e.fim();
  };
  auto t = f();
  e.aguardar();
}

QString canal(banco::Conexao& c, const QString& comunidade, const QString& nome, const QString& dono) {
  return valor(c, "insert into public.canais (comunidade_id, tipo, nome, criado_por) values ($1, 'texto', $2, $3) returning id",
               {comunidade.toUtf8(), nome.toUtf8(), dono.toUtf8()});
}

// Bulk rows without their triggers (experience points, the change feed): only the table matters here.
void encher(banco::Conexao& c, const QString& canalId, const QString& autor, int n) {
  // In replica mode PostgreSQL skips ordinary triggers, foreign key checks among them, so the ids
  // passed in must exist. The setting belongs to the session and is put back below, or later
  // inserts through c would skip them too.
  c.script("set session_replication_role = replica");
  // Rows get distinct times one second apart, so their order is fixed: message 10000 falls at
  // 02:46:40.
  valor(c,
        "insert into public.mensagens (canal_id, autor, conteudo, criado_em) select $1, $2, 'mensagem ' || g,"
        " timestamptz '2026-01-01 00:00:00+00' + g * interval '1 second' from generate_series(1, $3::int) g returning 1",
        {canalId.toUtf8(), autor.toUtf8(), QByteArray::number(n)});
  c.script("set session_replication_role = origin");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Declared before site, so it is destroyed after it and the directory is not removed while the
  // process object still exists.
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ondrel-bench-XXXXXX"));
  QProcess site;
  // Port 0 lets the system pick a free one, and the address actually used comes back in partes. 4
  // is the lowest cost bcrypt accepts, which keeps the sign-ins below short.
  const QList<QByteArray> partes = bench::iniciarSite(
      site, dir, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--custo-bcrypt"), QStringLiteral("4")});
  if (partes.isEmpty()) return 1;
  const QString origem = QString::fromUtf8(partes[2]);
  const QByteArray anon = partes[3];
  banco::Conexao su(bench::conexaoDoSuperusuario(dir.path()));

  const QString a = usuario(su, QStringLiteral("ana@bench.ondrel"));
  const QString b = usuario(su, QStringLiteral("bia@bench.ondrel"));
  const QString comunidade =
      valor(su, "insert into public.comunidades (slug, nome, dono) values ('bench', 'Bench', $1) returning id", {a.toUtf8()});
  valor(su, "insert into public.membros (comunidade_id, perfil_id, cargo) values ($1, $2, 'membro') returning 1", {comunidade.toUtf8(), b.toUtf8()});
  const QString conversa = canal(su, comunidade, QStringLiteral("conversa"), a);
  const QString crua = canal(su, comunidade, QStringLiteral("crua"), a);
  const QString dezMil = canal(su, comunidade, QStringLiteral("dez-mil"), a);
  encher(su, dezMil, a, 10000);
  // Gives the planner statistics for the table as filled; a plan based on the empty one could
  // distort the channel opening times.
  su.executar("analyze public.mensagens");
  std::fprintf(stderr, "site ready, channels filled\n");

  // B is the application's own client; A and a bare listener signed in as B are separate clients.
  bench::apontarParaOSite(origem, anon);
  concluir(iniciarSupabase());
  concluir(sb().auth().entrarComSenha(QStringLiteral("bia@bench.ondrel"), QStringLiteral("senha-bench")));
  supabase::Cliente clienteA(origem, anon);
  concluir(clienteA.auth().entrarComSenha(QStringLiteral("ana@bench.ondrel"), QStringLiteral("senha-bench")));
  // Signed in as B too, so it reads with the same rights as the chat state it is compared with,
  // but over a connection of its own.
  supabase::Cliente cru(origem, anon);
  concluir(cru.auth().entrarComSenha(QStringLiteral("bia@bench.ondrel"), QStringLiteral("senha-bench")));

  const ContextoChat contexto{b, QStringLiteral("membro"), {}, {}};
  // Opening a 10 000-message channel: cold, then from the snapshot cache.
  {
    const QJsonObject canalGrande{{QStringLiteral("id"), dezMil}, {QStringLiteral("tipo"), QStringLiteral("texto")}};
    std::vector<double> frio, retrato;
    QElapsedTimer t;
    for (int i = 0; i < 5 + 40; ++i) {
      // Each round starts without snapshots; otherwise the one left by the previous round would
      // make this opening a warm one.
      ChatEstado::limparRetratos();
      Espera e;
      t.start();
      auto* c = new ChatEstado(canalGrande, contexto);
      QObject::connect(c, &ChatEstado::mudou, c, [&e, c] {
        if (!c->carregando()) e.fim();
      });
      if (!e.aguardar()) return std::fprintf(stderr, "channel did not open\n"), 1;
      const double msFrio = t.nsecsElapsed() / 1e6;
      delete c;  // stores the snapshot
      t.start();
      auto* d = new ChatEstado(canalGrande, contexto);
      // Read straight after the constructor, with no event loop in between, so the rows can only
      // have come from the snapshot. 50 is the size of the page expected on opening.
      const bool mostrado = !d->carregando() && d->mensagens().size() == 50;
      const double msRetrato = t.nsecsElapsed() / 1e6;
      delete d;
      if (!mostrado) return std::fprintf(stderr, "no snapshot\n"), 1;
      // The first 5 rounds warm things up and are dropped, leaving 40 samples.
      if (i >= 5) {
        frio.push_back(msFrio);
        retrato.push_back(msRetrato);
      }
    }
    std::printf("figure chat_abrir_canal_ms_p50 %.3f\n", quantil(frio, 0.5));
    std::printf("figure chat_abrir_canal_retrato_ms_p50 %.3f\n", quantil(retrato, 0.5));
  }

  // A's message until B has it: B's chat state, and a bare change-feed subscriber on another channel.
  {
    ChatEstado chat(QJsonObject{{QStringLiteral("id"), conversa}, {QStringLiteral("tipo"), QStringLiteral("texto")}}, contexto);
    {
      Espera e;
      QTimer vigia;
      QObject::connect(&vigia, &QTimer::timeout, &vigia, [&] {
        if (chat.jaAssinado()) e.fim();
      });
      vigia.start(20);  // checked by a timer while the loop blocks, not by a spin
      if (!e.aguardar()) return std::fprintf(stderr, "chat not subscribed\n"), 1;
    }
    QString esperado;
    // Points at the wait of the message in flight and is null between sends, so the two handlers
    // below ignore anything that arrives outside a measurement.
    Espera* atual = nullptr;
    QObject::connect(&chat, &ChatEstado::novaMensagem, &chat, [&](const QJsonObject& l) {
      if (atual && l.value(QStringLiteral("conteudo")).toString() == esperado) atual->fim();
    });
    supabase::CanalRealtime* feed = cru.realtime().canal(QStringLiteral("bench-cru"));
    supabase::FiltroMudancas f;
    f.tabela = QStringLiteral("mensagens");
    // Limits the feed to the raw channel, so the messages sent for the chat figure do not reach
    // this subscriber.
    f.filtro = QStringLiteral("canal_id=eq.") + crua;
    feed->aoMudar(f, [&](const supabase::MudancaLinha& m) {
      if (atual && m.novo.value(QStringLiteral("conteudo")).toString() == esperado) atual->fim();
    });
    {
      Espera e;
      feed->assinar([&e](supabase::StatusCanal s, const QString&) {
        if (s == supabase::StatusCanal::subscribed) e.fim();
      });
      cru.realtime().conectar();
      if (!e.aguardar()) return std::fprintf(stderr, "feed not subscribed\n"), 1;
    }
    auto enviar = [&](const QString& c, const QString& texto) {
      // Set before the insert goes out, as the handlers recognise the row by its text. The texts
      // are unique in the run ("chat 7", "cru 7"), so a late row cannot end the wrong wait.
      esperado = texto;
      const QJsonObject linhaNova{{QStringLiteral("canal_id"), c}, {QStringLiteral("autor"), a}, {QStringLiteral("conteudo"), texto}};
      Espera e;
      atual = &e;
      QElapsedTimer t;
      t.start();
      (void)clienteA.from(QStringLiteral("mensagens")).insert(linhaNova).executar();
      // Waits for the row to reach the receiver, not for the reply to the insert.
      const bool ok = e.aguardar();
      // Cleared before e leaves scope; a row arriving after a timeout would otherwise call into a
      // destroyed wait.
      atual = nullptr;
      return ok ? t.nsecsElapsed() / 1e6 : -1.0;
    };
    std::vector<double> doChat, nu;
    // Both paths are measured in the same round, so a slow spell of the machine falls on both
    // figures. The first 20 rounds are warm-up and leave 500 samples.
    for (int i = 0; i < 20 + 500; ++i) {
      const double x = enviar(conversa, QStringLiteral("chat %1").arg(i));
      const double y = enviar(crua, QStringLiteral("cru %1").arg(i));
      if (x < 0 || y < 0) return std::fprintf(stderr, "a message did not arrive\n"), 1;
      if (i >= 20) {
        doChat.push_back(x);
        nu.push_back(y);
      }
    }
    std::printf("figure chat_envio_ate_outro_ms_p50 %.3f\n", quantil(doChat, 0.5));
    std::printf("figure chat_envio_ate_outro_ms_p99 %.3f\n", quantil(doChat, 0.99));
    std::printf("figure insert_e_feed_nus_ms_p50 %.3f\n", quantil(nu, 0.5));
    std::printf("figure insert_e_feed_nus_ms_p99 %.3f\n", quantil(nu, 0.99));
    chat.dispose();
  }
  // The application's session is closed while the site is still running, and the site is then
  // given up to 30 s to stop.
  sessao_backend::encerrar();
  site.terminate();
  site.waitForFinished(30000);
  return 0;
}
