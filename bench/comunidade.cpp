// Creating a community from the dialog, with the shell shown, offscreen on a real ondrel-site,
// in the program's style and theme: from the press of "Criar comunidade" (the dialog opened and
// settled, the name typed) until the window has finished the frame that shows the new community
// open: its rail item painted and its first channel on screen, once the selection has applied its
// channels, members and unread counts (median of 15).
// Reference in the same run: the REST calls that creation makes, sent bare through the same
// client (the creation procedure, then the new community's channels, members and unread counts
// together).
//   figure criar_comunidade_ate_no_trilho_ms_p50   figure criar_comunidade_rest_nu_ms_p50
#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsEffect>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/sessao_backend.h"
#include "app/screens/community/modais_comunidade.h"
#include "app/screens/shell/app_ondrel.h"
#include "app/screens/shell/trilho.h"
#include "app/state/lobby.h"
#include "app/ui/botao.h"
#include "app/ui/camadas.h"
#include "app/ui/campo.h"
#include "app/ui/modal.h"
#include "app/ui/rotulo.h"
#include "app/ui/tokens.h"
#include "bench/sessao_bench.h"
#include "bench/laco.h"
#include "bench/medidas.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"
#include "tests/support/site_de_teste.h"

namespace {

constexpr int kVezes = 15;

// Follows one creation: the rail item of the new community painting, and the end of the first
// window frame that starts once the community is open.
class Chegada : public QObject {
 public:
  QString id;
  bool pintou = false;
  std::optional<qint64> fimNs;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && !id.isEmpty())
      if (auto* item = qobject_cast<shell::ItemComunidade*>(o); item && item->comunidade().value(QLatin1String("id")).toString() == id)
        pintou = true;
    return false;
  }
};

// The end of a frame is only seen after the window has handled its update request.
class AppBench : public QApplication {
 public:
  using QApplication::QApplication;
  QWidget* janela = nullptr;
  std::function<bool()> aberta;  // the new community is open, its channels applied
  std::function<void()> aoFimDoQuadro;
  bool notify(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::UpdateRequest || o != janela || !aberta || !aberta()) return QApplication::notify(o, e);
    const bool r = QApplication::notify(o, e);
    if (aoFimDoQuadro) aoFimDoQuadro();
    return r;
  }
};

template <typename T>
T* porNome(QWidget* raiz, const QString& nome) {
  for (T* w : raiz->findChildren<T*>())
    if (w->accessibleName() == nome && w->isVisibleTo(raiz)) return w;
  return nullptr;
}

QCoro::Task<void> restNu(QString nome, QString slug) {
  const QJsonObject p{{"p_slug", slug}, {"p_nome", nome}, {"p_descricao", QJsonValue()}, {"p_icone", QStringLiteral("🎮")},
                      {"p_avatar_url", QJsonValue()}, {"p_cor", QStringLiteral("#9B80EC")}, {"p_regras", QString()}};
  const supabase::Resposta r = co_await sb().rpc(QStringLiteral("criar_comunidade"), p).executar();
  const QString id = r.linha().value(QLatin1String("id")).toString();
  auto canais = sb().from(QStringLiteral("canais")).select(QStringLiteral("*")).eq(QStringLiteral("comunidade_id"), id).executar();
  auto membros = sb().from(QStringLiteral("membros")).select(QStringLiteral("*")).eq(QStringLiteral("comunidade_id"), id).executar();
  auto lidos = sb().rpc(QStringLiteral("nao_lidos_do_canal"), QJsonObject{{"p_comunidade", id}}).executar();
  co_await std::move(canais);
  co_await std::move(membros);
  co_await std::move(lidos);
}

int rodar() {
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  const teste::UsuarioTeste u = site.criarUsuario();
  site.sqlAdmin(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'bench_comunidade')"), {u.id});
  bench::apontarParaOSite(site.origem(), site.anonKey());
  QCoro::waitFor(iniciarSupabase());
  if (!QCoro::waitFor(sb().auth().entrarComSenha(u.email, u.senha)).ok()) return 1;

  QWidget raiz;
  raiz.resize(1280, 800);
  auto* overlay = new OverlayRaiz(&raiz);
  camadas::registrarOverlay(overlay);
  Lobby lobby(u.id, QJsonObject{{"id", u.id}, {"apelido", "bench_comunidade"}}, ServicosLobby{});
  QCoro::waitFor(lobby.iniciar());
  auto* app = new shell::AppOndrel(&lobby, []() -> QCoro::Task<void> { co_return; }, nullptr, &raiz);
  app->resize(raiz.size());
  overlay->raise();
  raiz.show();
  bench::aguardar([] { return false; }, 300);

  auto* aplicacao = static_cast<AppBench*>(qApp);
  Chegada chegada;
  QElapsedTimer t;
  qApp->installEventFilter(&chegada);
  // Known as soon as the row is in the list, before anything paints it.
  QObject::connect(&lobby, &Lobby::mudou, &chegada, [&] {
    if (chegada.id.isEmpty() && t.isValid() && !lobby.comunidades().isEmpty()) chegada.id = lobby.comunidades().last().value("id").toString();
  });
  aplicacao->janela = &raiz;
  aplicacao->aberta = [&] {
    const std::optional<QJsonObject>& canal = lobby.canalAberto();
    return !chegada.id.isEmpty() && canal && canal->value(QLatin1String("comunidade_id")).toString() == chegada.id;
  };
  aplicacao->aoFimDoQuadro = [&] {
    if (chegada.pintou && !chegada.fimNs) chegada.fimNs = t.nsecsElapsed();
  };
  std::vector<double> dialogo, nu;
  for (int i = 0; i < kVezes + 2; ++i) {
    auto tarefa = modais_comunidade::abrirCriarComunidade(&lobby);
    if (!bench::aguardar([&] { return porNome<Botao>(&raiz, QStringLiteral("Criar comunidade")); }, 5000)) {
      std::fprintf(stderr, "the dialog did not open\n");
      return 1;
    }
    // A person types the name after the dialog has faded in: its fade is not part of creating.
    bench::aguardar([&] { return raiz.findChildren<QGraphicsEffect*>().isEmpty(); }, 5000);
    porNome<Campo>(&raiz, QStringLiteral("Nome"))->definirTexto(QStringLiteral("Bench %1").arg(i));
    const qsizetype antes = lobby.comunidades().size();
    chegada.id.clear();
    chegada.pintou = false;
    chegada.fimNs.reset();
    t.start();
    porNome<Botao>(&raiz, QStringLiteral("Criar comunidade"))->ativar();
    if (!bench::aguardar([&] { return chegada.fimNs.has_value(); }, 10000)) {
      QString erros;
      for (Erro* e : raiz.findChildren<Erro*>()) erros += e->texto() + QLatin1Char('|');
      std::fprintf(stderr, "the new community never showed open (%d -> %d, painted %d, %s, %d items)\n", int(antes), int(lobby.comunidades().size()),
                   int(chegada.pintou), qPrintable(erros), int(app->findChildren<shell::ItemComunidade*>().size()));
      return 1;
    }
    const double ms = *chegada.fimNs / 1e6;
    t.invalidate();
    bench::aguardar([&] { return tarefa.isReady(); }, 10000);
    QElapsedTimer r;
    r.start();
    QCoro::waitFor(restNu(QStringLiteral("Nua %1").arg(i), QStringLiteral("nua-%1-%2").arg(i).arg(u.id.left(8))));
    const double msNu = r.nsecsElapsed() / 1e6;
    // The rail stays as long each time: the new community goes again (it would scroll out of view).
    site.sqlAdmin(QStringLiteral("delete from public.comunidades where dono = $1"), {u.id});
    lobby.comunidadesParaEditar().clear();
    QCoro::waitFor(lobby.irParaInicio());
    if (i >= 2) {
      dialogo.push_back(ms);
      nu.push_back(msNu);
    }
  }
  std::printf("figure criar_comunidade_ate_no_trilho_ms_p50 %.2f\n", bench::mediana(dialogo));
  std::printf("figure criar_comunidade_rest_nu_ms_p50 %.2f\n", bench::mediana(nu));
  qApp->removeEventFilter(&chegada);
  aplicacao->aberta = nullptr;
  aplicacao->aoFimDoQuadro = nullptr;
  delete app;
  camadas::registrarOverlay(nullptr);
  lobby.dispose();
  sessao_backend::encerrar();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  AppBench app(argc, argv);
  tokens::aplicarNaAplicacao();  // the program's own style and theme, as it starts with
  return rodar();
}
