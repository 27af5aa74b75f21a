// Long lists of people on a real ondrel-site, offscreen: the friends page of an account with
// 2 000 friends, from its creation to its first paint with the rows read from the site (one
// REST read on loopback; the profiles are cached since the sign-in) (median of 15), and the members column of a community of 5 000, from the signed-in state complete to
// its first paint, then the time of each frame while it scrolls (p99 of 300 steps of 48 px) and
// the resident memory with it open. References in the same run do the same work into a plain
// QListView: the same friendship read and profiles for the friends, the same grouped members
// for the column, the same scroll steps.
//   figure amigos_abrir_ms_p50             figure qlistview_2000_abrir_ms_p50
//   figure membros_abrir_ms_p50            figure qlistview_5000_abrir_ms_p50
//   figure membros_rolar_quadro_ms_p99     figure qlistview_5000_rolar_quadro_ms_p99
//   figure rss_membros_5000_mb
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>

#include <cstdio>
#include <vector>

#include "app/foundation/amizades.h"
#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/sessao_backend.h"
#include "app/screens/shell/coluna_membros.h"
#include "app/screens/shell/servicos_shell.h"
#include "app/screens/social/regras_amigos.h"
#include "app/screens/social/tela_amigos.h"
#include "app/state/lobby.h"
#include "app/ui/lista_virtual.h"
#include "bench/sessao_bench.h"
#include "bench/laco.h"
#include "bench/medidas.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"
#include "tests/support/site_de_teste.h"

namespace {

using bench::mediana;
using bench::percentil;

constexpr int kAmigos = 2000;
constexpr int kMembros = 5000;
constexpr int kAberturas = 15;
constexpr int kQuadros = 300;
constexpr int kPasso = 48;

class Pintou : public QObject {
 public:
  bool pintou = false;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) pintou = true;
    return false;
  }
};

void mostrarAtePintar(QWidget* w, QSize tamanho) {
  Pintou p;
  w->installEventFilter(&p);
  w->resize(tamanho);
  w->show();
  bench::aguardar([&] { return p.pintou; }, 10000);
  w->removeEventFilter(&p);
}

void semear(teste::SiteDeTeste& site, const teste::UsuarioTeste& u) {
  site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'bench_amigos')"), {u.id});
  site.sqlAdmin(QStringLiteral("with u as (insert into auth.users (email) select 'bench' || g || '@amigos.ondrel' "
                               "from generate_series(1, %1) g returning id) "
                               "insert into people.profiles (id, apelido, nome_exibido, status) "
                               "select id, 'p_' || substr(md5(id::text), 1, 12), 'Pessoa ' || substr(md5(id::text), 1, 6), 'online' from u")
                    .arg(kMembros));
  site.sqlAdmin(QStringLiteral("insert into people.amizades (solicitante, destinatario, status) "
                               "select $1, id, 'aceito' from people.profiles where apelido like 'p\\_%' order by id limit %1")
                    .arg(kAmigos),
                {u.id});
  const QString k = site.sqlAdmin(QStringLiteral("insert into public.comunidades (slug, nome, dono) values ('grande', 'Grande', $1) "
                                                 "returning id::text as id"),
                                  {u.id})
                        .first()
                        .toObject()
                        .value(QLatin1String("id"))
                        .toString();
  site.sqlAdmin(QStringLiteral("insert into public.membros (comunidade_id, perfil_id, cargo, xp) "
                               "select $1, id, case when random() < 0.02 then 'moderador' else 'membro' end, (random() * 5000)::int "
                               "from people.profiles where apelido like 'p\\_%' on conflict do nothing"),
                {k});
  site.sqlAdmin(QStringLiteral("insert into public.canais (comunidade_id, tipo, nome, criado_por) values ($1, 'texto', 'geral', $2)"), {k, u.id});
}

// The reference for the friends page: the same read and profiles, names into a plain list.
QWidget* listaDeAmigosNua(const QString& meuId) {
  const QJsonArray linhas = QCoro::waitFor(dados::listarAmizades());
  QList<QJsonObject> lista;
  for (const QJsonValue& v : linhas) lista << v.toObject();
  social::ordenarPorCriacao(lista);
  QStringList outros;
  for (const QJsonObject& a : lista) outros << social::outroLado(a, meuId);
  QCoro::waitFor(dados::garantirPerfis(outros));
  QStringList nomes;
  for (const QString& id : outros) nomes << dados::nomeDe(dados::perfilCache(id));
  auto* v = new QListView;
  v->setUniformItemSizes(true);
  v->setModel(new QStringListModel(nomes, v));
  return v;
}

QListView* listaDeMembrosNua(const Lobby& lobby) {
  QStringList nomes;
  for (const auto& [titulo, linhas] : lobby.membrosAgrupados()) {
    nomes << titulo;
    for (const QJsonObject& m : linhas) nomes << dados::nomeDe(m.value(QLatin1String("perfil")).toObject());
  }
  auto* v = new QListView;
  v->setUniformItemSizes(true);
  v->setModel(new QStringListModel(nomes, v));
  return v;
}

// Each step scrolls by 48 px and paints the view at once; the time of each frame in ms.
std::vector<double> rolar(QAbstractScrollArea* area, QWidget* pintar) {
  std::vector<double> quadros;
  QScrollBar* b = area->verticalScrollBar();
  for (int i = 0; i < kQuadros; ++i) {
    QElapsedTimer t;
    t.start();
    b->setValue(b->value() + kPasso >= b->maximum() ? 0 : b->value() + kPasso);
    pintar->repaint();
    quadros.push_back(t.nsecsElapsed() / 1e6);
  }
  return quadros;
}

int rodar() {
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const teste::UsuarioTeste u = site.criarUsuario();
  semear(site, u);
  bench::apontarParaOSite(site.origem(), site.anonKey());
  QCoro::waitFor(iniciarSupabase());
  if (!QCoro::waitFor(sb().auth().entrarComSenha(u.email, u.senha)).ok()) return 1;
  const QJsonArray k = site.sqlAdmin(QStringLiteral("select id::text as id from public.comunidades where dono = $1"), {u.id});
  dados::prefsLocais()->gravar(QStringLiteral("disc:ultima-comunidade"), k.first().toObject().value(QLatin1String("id")).toString());
  Lobby lobby(u.id, dados::perfilCache(u.id).value_or(QJsonObject{{"id", u.id}}), ServicosLobby{});
  QCoro::waitFor(lobby.iniciar());
  if (lobby.membros().size() != kMembros + 1 || lobby.amizades().size() != kAmigos) {
    std::fprintf(stderr, "incomplete state: %d members, %d friends\n", int(lobby.membros().size()), int(lobby.amizades().size()));
    return 1;
  }

  // Friends page against its reference; the friends' profiles are cached since the sign-in, as
  // they are when a user opens the page.
  std::vector<double> amigos, nuaAmigos;
  for (int i = 0; i < kAberturas + 2; ++i) {
    {
      QElapsedTimer t;
      t.start();
      auto w = std::make_unique<social::TelaAmigos>(&lobby);
      w->abrirAba(QStringLiteral("todos"));
      bench::aguardar([&] { return w->carregou(); }, 20000);
      mostrarAtePintar(w.get(), {1100, 800});
      if (i >= 2) amigos.push_back(t.nsecsElapsed() / 1e6);
      if (w->lista()->itens().size() != kAmigos + 1) std::fprintf(stderr, "friends page shows %d rows\n", int(w->lista()->itens().size()));
    }
    {
      QElapsedTimer t;
      t.start();
      std::unique_ptr<QWidget> w(listaDeAmigosNua(u.id));
      mostrarAtePintar(w.get(), {1100, 800});
      if (i >= 2) nuaAmigos.push_back(t.nsecsElapsed() / 1e6);
    }
  }

  // Members column of 5 000 against a plain list of the same grouped rows.
  shell::ServicosShell servicos;
  std::vector<double> membros, nuaMembros;
  for (int i = 0; i < kAberturas + 2; ++i) {
    {
      QElapsedTimer t;
      t.start();
      auto w = std::make_unique<shell::ColunaMembros>(&lobby, &servicos);
      mostrarAtePintar(w.get(), {260, 800});
      if (i >= 2) membros.push_back(t.nsecsElapsed() / 1e6);
    }
    {
      QElapsedTimer t;
      t.start();
      std::unique_ptr<QListView> w(listaDeMembrosNua(lobby));
      mostrarAtePintar(w.get(), {260, 800});
      if (i >= 2) nuaMembros.push_back(t.nsecsElapsed() / 1e6);
    }
  }

  shell::ColunaMembros coluna(&lobby, &servicos);
  mostrarAtePintar(&coluna, {260, 800});
  const std::vector<double> rolagem = rolar(coluna.lista(), &coluna);
  const double rss = bench::rssMb();
  std::unique_ptr<QListView> nua(listaDeMembrosNua(lobby));
  mostrarAtePintar(nua.get(), {260, 800});
  const std::vector<double> rolagemNua = rolar(nua.get(), nua->viewport());

  std::printf("figure amigos_abrir_ms_p50 %.2f\n", mediana(amigos));
  std::printf("figure qlistview_2000_abrir_ms_p50 %.2f\n", mediana(nuaAmigos));
  std::printf("figure membros_abrir_ms_p50 %.2f\n", mediana(membros));
  std::printf("figure qlistview_5000_abrir_ms_p50 %.2f\n", mediana(nuaMembros));
  std::printf("figure membros_rolar_quadro_ms_p99 %.2f\n", percentil(rolagem, 0.99));
  std::printf("figure qlistview_5000_rolar_quadro_ms_p99 %.2f\n", percentil(rolagemNua, 0.99));
  std::printf("figure rss_membros_5000_mb %.1f\n", rss);
  std::printf("figure widgets_membros_5000 %d\n", coluna.lista()->widgetsFeitos());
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
