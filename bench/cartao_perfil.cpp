// Opening another person's profile card, offscreen on a real ondrel-site in the program's style
// and theme, from the call a click on their name makes until the card has painted with its
// badges and communities (median of 15).
// The card reads the profile afresh every time it opens, so "cached" is a person opened before
// (the client's stores, the connection and the site warm); "frio" is a person never opened in
// this process. Reference in the same run: the reads the card makes, sent bare through the same
// client in the same order (the profile, the friendship row, then the administrator check, the
// badges and the communities together).
//   figure cartao_abrir_ms_p50   figure cartao_abrir_frio_ms_p50   figure perfil_rest_nu_ms_p50
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <cstdio>
#include <vector>

#include "app/foundation/amizades.h"
#include "app/foundation/perfis.h"
#include "app/foundation/sessao_backend.h"
#include "app/foundation/waitlist_dados.h"
#include "app/screens/community/cartao_perfil.h"
#include "app/ui/camadas.h"
#include "app/ui/modal.h"
#include "app/ui/rotulo.h"
#include "app/ui/tokens.h"
#include "bench/medidas.h"
#include "bench/sessao_bench.h"
#include "tests/support/site_de_teste.h"

namespace {

constexpr int kVezes = 15;
constexpr int kAquecer = 2;

// Notes the first paint of the card's communities section: the card is up and fully loaded.
class Pintura : public QObject {
 public:
  bool pintou = false;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && qobject_cast<Rotulo*>(o) && static_cast<QWidget*>(o)->accessibleName() == QLatin1String("Comunidades"))
      pintou = true;
    return false;
  }
};

bool esperar(const std::function<bool()>& condicao, int ms) {
  QElapsedTimer t;
  t.start();
  while (!condicao() && t.elapsed() < ms) QCoreApplication::processEvents();
  return condicao();
}

void fecharTudo() {
  for (QWidget* m : modal::abertos()) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(m, &e);
  }
  esperar([] { return modal::abertos().isEmpty(); }, 5000);
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// -1 when the card never painted.
double abrir(Pintura& p, const QString& id, const QString& meuId) {
  p.pintou = false;
  QElapsedTimer t;
  t.start();
  auto tarefa = perfil::abrirCardPerfil(QJsonObject{}, id, meuId, perfil::OpcoesCartao{});
  const bool ok = esperar([&] { return p.pintou; }, 10000);
  const double ms = t.nsecsElapsed() / 1e6;
  fecharTudo();
  esperar([&] { return tarefa.isReady(); }, 5000);
  return ok ? ms : -1;
}

QCoro::Task<void> lerNu(QString id) {
  auto perfilLido = dados::buscarPerfil(id);
  co_await std::move(perfilLido);
  auto relacao = dados::relacaoCom(id);
  co_await std::move(relacao);
  auto admin = dados::verificarAdminPlataforma();
  auto badges = dados::badgesDoPerfil(id);
  auto comunidades = dados::comunidadesDoPerfil(id);
  co_await std::move(admin);
  co_await std::move(badges);
  co_await std::move(comunidades);
}

double lerNuMs(const QString& id) {
  QElapsedTimer t;
  t.start();
  auto tarefa = lerNu(id);
  esperar([&] { return tarefa.isReady(); }, 10000);
  return t.nsecsElapsed() / 1e6;
}

int rodar() {
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const teste::UsuarioTeste eu = site.criarUsuario();
  site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'bench_cartao')"), {eu.id});
  site.sqlAdmin(QStringLiteral("insert into people.badges (codigo, nome, icone, descricao) values ('bench_cartao', 'Pioneira', '🚀', 'Chegou cedo') "
                               "on conflict do nothing"));
  // A person like the ones a user meets: a badge, three communities shared with the viewer, a few
  // lines of profile.
  auto pessoa = [&](int i) {
    const teste::UsuarioTeste u = site.criarUsuario();
    site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido, nome_exibido, sobre, status_texto, xp, mensagens_total) "
                                 "values ($1, $2, 'Pessoa do banco', 'Gosta de conversar à noite.', 'jogando', 1234, 5678)"),
                  {u.id, QStringLiteral("bench_pessoa_%1").arg(i)});
    site.sqlAdmin(QStringLiteral("insert into people.perfil_badges (perfil_id, codigo) values ($1, 'bench_cartao')"), {u.id});
    site.sqlAdmin(QStringLiteral("with k as (insert into public.comunidades (slug, nome, dono) select 'bc' || g || '-' || md5(random()::text), "
                                 "'Comunidade ' || g, $1 from generate_series(1, 3) g returning id) "
                                 "insert into public.membros (comunidade_id, perfil_id) select id, $2 from k"),
                  {u.id, eu.id});
    return u.id;
  };
  std::vector<QString> frios, nus;
  for (int i = 0; i < kVezes + kAquecer; ++i) frios.push_back(pessoa(i));
  for (int i = 0; i < kVezes + kAquecer; ++i) nus.push_back(pessoa(100 + i));
  const QString conhecida = pessoa(1000);

  bench::apontarParaOSite(site.origem(), site.anonKey());
  QCoro::waitFor(iniciarSupabase());
  if (!QCoro::waitFor(sb().auth().entrarComSenha(eu.email, eu.senha)).ok()) return 1;

  QWidget raiz;
  raiz.resize(1280, 800);
  auto* overlay = new OverlayRaiz(&raiz);
  camadas::registrarOverlay(overlay);
  overlay->raise();
  raiz.show();
  esperar([] { return false; }, 200);

  Pintura pintura;
  qApp->installEventFilter(&pintura);
  std::vector<double> quente, frio, nu;
  for (int i = 0; i < kVezes + kAquecer; ++i) {
    const double q = abrir(pintura, conhecida, eu.id);
    const double f = abrir(pintura, frios[size_t(i)], eu.id);
    const double n = lerNuMs(nus[size_t(i)]);
    if (q < 0 || f < 0) {
      std::fprintf(stderr, "the card never painted its sections\n");
      return 1;
    }
    if (i < kAquecer) continue;
    quente.push_back(q);
    frio.push_back(f);
    nu.push_back(n);
  }
  std::printf("figure cartao_abrir_ms_p50 %.2f\n", bench::mediana(quente));
  std::printf("figure cartao_abrir_frio_ms_p50 %.2f\n", bench::mediana(frio));
  std::printf("figure perfil_rest_nu_ms_p50 %.2f\n", bench::mediana(nu));
  qApp->removeEventFilter(&pintura);
  camadas::registrarOverlay(nullptr);
  sessao_backend::encerrar();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tokens::aplicarNaAplicacao();  // the program's own style and theme, as it starts with
  return rodar();
}
