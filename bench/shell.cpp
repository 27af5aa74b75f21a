// The signed-in app shell for an account with 50 communities of 30 channels each, on a real
// ondrel-site, offscreen: from the signed-in state complete to the shell's first paint (median of
// 15), the resident memory after 10 s idle and the CPU share over 30 s idle with the window
// shown, then hidden. The signed-in state runs the program's own presence and unread units.
// References in the same run: the same paint of a bare widget tree (one label per community
// and per channel of the active one), and the process with the same state but no shell.
//   figure shell_logado_ate_pintado_ms_p50   figure arvore_nua_ate_pintada_ms_p50
//   figure rss_logado_ocioso_mb              figure rss_sem_shell_mb
//   figure cpu_logado_ocioso_visivel_pct     figure cpu_sem_shell_pct
//   figure cpu_logado_ocioso_pct (hidden)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPaintEvent>
#include <QVBoxLayout>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/sessao_bench.h"
#include "bench/laco.h"
#include "bench/medidas.h"
#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/relogio.h"
#include "app/foundation/sessao_backend.h"
#include "app/screens/shell/app_ondrel.h"
#include "app/screens/shell/servicos_shell.h"
#include "app/state/lobby.h"
#include "app/state/nao_lidos_do_lobby.h"
#include "app/state/nao_lidos_estado.h"
#include "app/state/presenca_do_lobby_real.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"
#include "tests/support/site_de_teste.h"

namespace {

using bench::mediana;

constexpr int kComunidades = 50;
constexpr int kCanais = 30;
constexpr int kPinturas = 15;

// Notes when the watched widget has painted once.
class Pintou : public QObject {
 public:
  bool pintou = false;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) pintou = true;
    return false;
  }
};

// Runs the event loop for `ms` and answers the CPU share used meanwhile, in percent of one core.
double cpuOcioso(int ms) {
  const double antes = bench::cpuDoProcesso();
  QElapsedTimer t;
  t.start();
  QCoro::waitFor(esperar(qApp, ms));
  return 100.0 * (bench::cpuDoProcesso() - antes) / (t.nsecsElapsed() / 1e9);
}

// Shows `w` at 1280 × 800 and returns once it has painted.
void ateAPintura(QWidget* w) {
  Pintou p;
  w->installEventFilter(&p);
  w->resize(1280, 800);
  w->show();
  bench::aguardar([&] { return p.pintou; }, 10000);
}

void semear(teste::SiteDeTeste& site, const teste::UsuarioTeste& u) {
  site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'bench_shell')"), {u.id});
  site.sqlAdmin(QStringLiteral("insert into public.comunidades (slug, nome, dono) select 'sh' || g || '-' || md5(random()::text), "
                               "'Comunidade ' || g, $1 from generate_series(1, %1) g")
                    .arg(kComunidades),
                {u.id});
  site.sqlAdmin(QStringLiteral("insert into public.membros (comunidade_id, perfil_id, cargo) select id, $1, 'dono' from public.comunidades "
                               "where dono = $1 on conflict do nothing"),
                {u.id});
  // 24 text channels in four categories and 6 voice rooms per community.
  site.sqlAdmin(QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, categoria, criado_por, posicao) "
                               "select c.id, 'texto', 'canal-' || g, 'Categoria ' || (g % 4), $1, g from public.comunidades c, "
                               "generate_series(1, 24) g where c.dono = $1"),
                {u.id});
  site.sqlAdmin(QStringLiteral("insert into public.rooms (slug, nome, criado_por) select 'shv-' || g || '-' || c.id, 'Voz', $1 "
                               "from public.comunidades c, generate_series(1, 6) g where c.dono = $1"),
                {u.id});
  site.sqlAdmin(QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, categoria, criado_por, posicao, sala_slug) "
                               "select c.id, 'voz', 'Voz ' || g, 'Voz', $1, 24 + g, 'shv-' || g || '-' || c.id "
                               "from public.comunidades c, generate_series(1, 6) g where c.dono = $1"),
                {u.id});
}

int rodar() {
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const teste::UsuarioTeste u = site.criarUsuario();
  semear(site, u);
  bench::apontarParaOSite(site.origem(), site.anonKey());
  QCoro::waitFor(iniciarSupabase());
  if (!QCoro::waitFor(sb().auth().entrarComSenha(u.email, u.senha)).ok()) return 1;
  const QJsonArray uma = site.sqlAdmin(QStringLiteral("select id::text as id from public.comunidades where dono = $1 order by nome limit 1"), {u.id});
  dados::prefsLocais()->gravar(QStringLiteral("disc:ultima-comunidade"), uma.first().toObject().value(QLatin1String("id")).toString());

  const std::optional<QJsonObject> perfil = dados::perfilCache(u.id);
  ServicosLobby servicos;
  servicos.presenca = presencaDoLobbyDoProcesso();
  servicos.criarNaoLidos = [](Lobby* l) -> QObject* { return ligarNaoLidos(l); };
  Lobby lobby(u.id, perfil.value_or(QJsonObject{{"id", u.id}}), servicos);
  QCoro::waitFor(lobby.iniciar());
  if (lobby.comunidades().size() != kComunidades || lobby.canais().size() != kCanais) {
    std::fprintf(stderr, "incomplete state: %d communities, %d channels\n", int(lobby.comunidades().size()), int(lobby.canais().size()));
    return 1;
  }

  // The process with the signed-in state only: the references of memory and CPU.
  QCoro::waitFor(esperar(qApp, 10000));
  const double rssSem = bench::rssMb();
  const double cpuSem = cpuOcioso(30000);

  std::vector<double> shell, nua;
  for (int i = 0; i < kPinturas + 2; ++i) {
    {
      QElapsedTimer t;
      t.start();
      auto w = std::make_unique<shell::AppOndrel>(&lobby, []() -> QCoro::Task<void> { co_return; });
      ateAPintura(w.get());
      if (i >= 2) shell.push_back(t.nsecsElapsed() / 1e6);
    }
    {
      QElapsedTimer t;
      t.start();
      auto w = std::make_unique<QWidget>();
      auto* l = new QVBoxLayout(w.get());
      for (const QJsonObject& k : lobby.comunidades()) l->addWidget(new QLabel(k.value(QLatin1String("nome")).toString()));
      for (const QJsonObject& k : lobby.canais()) l->addWidget(new QLabel(k.value(QLatin1String("nome")).toString()));
      ateAPintura(w.get());
      if (i >= 2) nua.push_back(t.nsecsElapsed() / 1e6);
    }
    QCoreApplication::processEvents();
  }

  // The shell kept: memory after 10 s idle, CPU over 30 s idle shown, then hidden.
  shell::AppOndrel janela(&lobby, []() -> QCoro::Task<void> { co_return; });
  ateAPintura(&janela);
  QCoro::waitFor(esperar(qApp, 10000));
  const double rss = bench::rssMb();
  const double cpuVisivel = cpuOcioso(30000);
  janela.hide();
  const double cpu = cpuOcioso(30000);

  std::printf("figure shell_logado_ate_pintado_ms_p50 %.2f\n", mediana(shell));
  std::printf("figure arvore_nua_ate_pintada_ms_p50 %.2f\n", mediana(nua));
  std::printf("figure rss_logado_ocioso_mb %.1f\n", rss);
  std::printf("figure rss_sem_shell_mb %.1f\n", rssSem);
  std::printf("figure cpu_logado_ocioso_visivel_pct %.3f\n", cpuVisivel);
  std::printf("figure cpu_logado_ocioso_pct %.3f\n", cpu);
  std::printf("figure cpu_sem_shell_pct %.3f\n", cpuSem);
  lobby.dispose();
  sessao_backend::encerrar();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return rodar();
}
