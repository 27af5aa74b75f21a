// Opening a web plug-in's own page (the demo plug-in of a local site) in the plug-in browser,
// with the engine already loaded: from `PluginWeb::abrir` to the page's load finished, each time
// in a fresh view (the previous one closed), beside a bare QWebEngineView on an off-the-record
// profile with the same settings loading the same address, in the same run, alternating.
// Then the process's resident memory with the plug-in page open.
//
// Then an activity invitation: A's insert of the invitation row (as the invitation dialog sends
// it) until B's in-app notice for it is painted (B's signed-in state on its realtime topics, the
// root's hook, the notice stack in a shown window), beside a bare change-feed subscriber signed in
// as B that gets the same row from the same insert. The direct message that goes with an
// invitation is left out: the notice comes from the row.
//   figure atividade_convite_ate_aviso_ms_p50
//   figure convite_insert_ate_notificacao_nu_ms_p50
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>
#include <vector>

#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/sessao_backend.h"
#include "app/screens/social/atividade.h"
#include "app/screens/social/plugin_web.h"
#include "app/state/lobby.h"
#include "app/ui/avisos.h"
#include "bench/banco_bench.h"
#include "bench/laco.h"
#include "bench/medidas.h"
#include "bench/site_bench.h"
#include "engine/motor.h"
#include "plugins/browser/navegador_sob_demanda.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"

namespace {

// A's invitations to B, each until B's notice is painted and until the bare subscriber has it.
bool medirConvites(const QString& origem, const QByteArray& anon, const QString& ana, const QString& bia) {
  // B is the process's client from here on; A and the bare listener are clients of their own.
  bench::executar(sb().auth().entrarComSenha(QStringLiteral("bia@bench.ondrel"), QStringLiteral("senha-bench")));
  supabase::Cliente clienteA(origem, anon), cru(origem, anon);
  bench::executar([](supabase::Cliente* a, supabase::Cliente* c) -> QCoro::Task<> {
    co_await a->auth().entrarComSenha(QStringLiteral("ana@bench.ondrel"), QStringLiteral("senha-bench"));
    co_await c->auth().entrarComSenha(QStringLiteral("bia@bench.ondrel"), QStringLiteral("senha-bench"));
  }(&clienteA, &cru));

  QWidget janela;
  janela.resize(900, 700);
  auto* pilha = new PilhaDeAvisos(&janela);
  pilha->raise();
  janela.show();
  const QJsonObject perfil{{QStringLiteral("id"), bia}, {QStringLiteral("apelido"), QStringLiteral("bia")}};
  auto lobby = std::make_unique<Lobby>(bia, perfil, ServicosLobby{});
  Lobby::i() = lobby.get();
  QPointer<Lobby> l = lobby.get();
  // As the root wires it.
  lobby->onConviteDeAtividade = [l](const QJsonObject& c) { atividade::mostrarConviteDeAtividade(l, c); };
  bench::executar(lobby->iniciar());

  QElapsedTimer t;
  // By invitation id: the change may come before the insert's own answer.
  QHash<QString, double> pintados, chegados;
  // Painted: the notice card of that invitation got its paint.
  struct Pintura : QObject {
    std::function<void(QObject*)> aoPintar;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) aoPintar(o);
      return false;
    }
  } pintura;
  pintura.aoPintar = [&](QObject* o) {
    auto* c = qobject_cast<CartaoAviso*>(o);
    if (c && c->aviso().chave.startsWith(QLatin1String("atividade:")) && !pintados.contains(c->aviso().chave.mid(10)))
      pintados.insert(c->aviso().chave.mid(10), t.nsecsElapsed() / 1e6);
  };
  qApp->installEventFilter(&pintura);
  supabase::CanalRealtime* feed = cru.realtime().canal(QStringLiteral("bench-convites"));
  supabase::FiltroMudancas f;
  f.evento = QStringLiteral("INSERT");
  f.tabela = QStringLiteral("atividade_convites");
  f.filtro = QStringLiteral("para=eq.") + bia;
  feed->aoMudar(f, [&](const supabase::MudancaLinha& m) {
    const QString id = m.novo.value(QStringLiteral("id")).toString();
    if (!chegados.contains(id)) chegados.insert(id, t.nsecsElapsed() / 1e6);
  });
  bool assinado = false;
  feed->assinar([&](supabase::StatusCanal s, const QString&) { assinado = assinado || s == supabase::StatusCanal::subscribed; });
  cru.realtime().conectar();
  if (!bench::aguardar([&] { return assinado; }, 20000)) return std::fprintf(stderr, "feed not subscribed\n"), false;

  // Activities run on the site's other loopback name.
  QUrl outro(origem);
  outro.setHost(outro.host() == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost"));
  const QString base = outro.toString(QUrl::RemovePath) + QStringLiteral("/plugins/demo/ativ/");
  std::vector<double> avisos, nus;
  for (int i = 0; i < 10 + 60; ++i) {
    Avisos::i().limpar();
    QCoreApplication::processEvents();
    const QJsonArray linhas{QJsonObject{{QStringLiteral("para"), bia},
                                        {QStringLiteral("plugin_id"), QStringLiteral("demo")},
                                        {QStringLiteral("papel"), QStringLiteral("Time Azul")},
                                        {QStringLiteral("url"), base + QStringLiteral("s%1?papel=azul").arg(i)}}};
    t.start();
    const supabase::Resposta r =
        bench::executar(clienteA.from(QStringLiteral("atividade_convites")).insert(linhas).select(QStringLiteral("id,para,papel")).executar());
    if (!r.ok() || r.linhas().isEmpty()) return std::fprintf(stderr, "invitation refused\n"), false;
    const QString id = r.linhas().first().toObject().value(QStringLiteral("id")).toString();
    if (!bench::aguardar([&] { return pintados.contains(id) && chegados.contains(id); }, i < 10 ? 20000 : 10000)) {
      if (i < 10) continue;  // the state's topics may still be joining
      return std::fprintf(stderr, "a notice did not come (%d)\n", i), false;
    }
    if (i >= 10) {
      avisos.push_back(pintados.value(id));
      nus.push_back(chegados.value(id));
    }
  }
  qApp->removeEventFilter(&pintura);
  std::printf("figure atividade_convite_ate_aviso_ms_p50 %.2f\n", bench::mediana(avisos));
  std::printf("figure convite_insert_ate_notificacao_nu_ms_p50 %.2f\n", bench::mediana(nus));
  lobby->dispose();
  Lobby::i() = nullptr;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ondrel-bench-XXXXXX"));
  QProcess site;
  const QList<QByteArray> partes = bench::iniciarSite(
      site, dir, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--custo-bcrypt"), QStringLiteral("4")});
  if (partes.isEmpty()) return 1;
  const QString origem = QString::fromUtf8(partes[2]);
  banco::Conexao su(bench::conexaoDoSuperusuario(dir.path()));
  const QString ana = bench::usuario(su, QStringLiteral("ana@bench.ondrel"));
  const QString bia = bench::usuario(su, QStringLiteral("bia@bench.ondrel"));
  bench::valor(su, "insert into public.plugins (id, nome, pagina) values ('demo', 'Quadro Demo', 'plugin-demo.html') returning id");
  bench::valor(su, "insert into ondrel_site.plugin_atividades (plugin_id, url) values ('demo', '/plugins/demo/') returning 1");
  bench::valor(su, "insert into ondrel_site.plugin_acessos (perfil_id, pode_usar) values ($1, true) returning 1", {ana.toUtf8()});
  bench::valor(su, "insert into people.amizades (solicitante, destinatario, status) values ($1, $2, 'aceito') returning 1",
               {ana.toUtf8(), bia.toUtf8()});

  ConfigSite cfg;
  cfg.origem = origem;
  cfg.supabaseUrl = origem;
  cfg.supabaseKey = QString::fromLatin1(partes[3]);
  definirConfig(cfg);
  dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
  sessao_backend::definirSeams({std::make_shared<supabase::TransporteQt>(), std::make_shared<supabase::ArmazemSessaoMemoria>()});
  bench::executar(iniciarSupabase());
  bench::executar(sb().auth().entrarComSenha(QStringLiteral("ana@bench.ondrel"), QStringLiteral("senha-bench")));

  engine::Motor motor({}, nullptr);
  auto* servico = new plugins::NavegadorSobDemanda;
  motor.plugins()->registrar(QStringLiteral("browser"), servico);
  engine::Motor::definirAtual(&motor);

  QWidget janela;
  janela.resize(900, 700);
  auto* layout = new QVBoxLayout(&janela);
  layout->setContentsMargins(0, 0, 0, 0);
  janela.show();
  PluginWeb& w = PluginWeb::i();
  const QJsonObject demo{{QStringLiteral("id"), QStringLiteral("demo")}, {QStringLiteral("pagina"), QStringLiteral("plugin-demo.html")}};

  // The app's way: a fresh view each time, shown where the plug-in screen shows it.
  auto abrirPlugin = [&]() -> double {
    bench::executar(w.encerrar());
    QElapsedTimer t;
    t.start();
    bool carregou = false;
    auto tarefa = w.abrir(demo, std::nullopt);
    plugins::VistaWeb* v = w.navegador();
    if (!v) return -1;
    v->aoCarregar = [&](bool) { carregou = true; };
    v->setParent(&janela);
    layout->addWidget(v);
    v->show();
    bench::aguardar([&] { return carregou; }, 30000);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    bench::executar(std::move(tarefa));
    return carregou ? ms : -1;
  };

  // The reference: a bare view on an off-the-record profile with the same settings.
  QWebEngineProfile perfil;
  perfil.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  perfil.setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  for (auto a : {QWebEngineSettings::JavascriptCanOpenWindows, QWebEngineSettings::JavascriptCanAccessClipboard,
                 QWebEngineSettings::JavascriptCanPaste, QWebEngineSettings::LocalContentCanAccessFileUrls,
                 QWebEngineSettings::LocalContentCanAccessRemoteUrls, QWebEngineSettings::FullScreenSupportEnabled})
    perfil.settings()->setAttribute(a, false);
  perfil.settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
  const QUrl endereco(PluginWeb::enderecoDaPagina(QStringLiteral("plugin-demo.html")));
  auto abrirNu = [&]() -> double {
    QElapsedTimer t;
    t.start();
    auto* v = new QWebEngineView(&janela);
    auto* p = new QWebEnginePage(&perfil, v);
    v->setPage(p);
    bool carregou = false;
    QObject::connect(p, &QWebEnginePage::loadFinished, v, [&](bool) { carregou = true; });
    layout->addWidget(v);
    v->show();
    p->load(endereco);
    bench::aguardar([&] { return carregou; }, 30000);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    v->setPage(nullptr);
    delete p;
    delete v;
    return carregou ? ms : -1;
  };

  // Warm-up: the engine, its processes and the site's caches.
  for (int i = 0; i < 3; ++i) {
    abrirPlugin();
    abrirNu();
  }
  std::vector<double> plugin, nu;
  for (int i = 0; i < 20; ++i) {
    if (i % 2) {
      plugin.push_back(abrirPlugin());
      nu.push_back(abrirNu());
    } else {
      nu.push_back(abrirNu());
      plugin.push_back(abrirPlugin());
    }
  }
  bench::executar(w.encerrar());
  abrirPlugin();
  bench::rodarPor(1000);
  std::printf("figure plugin_abrir_ate_carregado_ms_p50 %.1f\n", bench::mediana(plugin));
  std::printf("figure webengine_nu_ate_carregado_ms_p50 %.1f\n", bench::mediana(nu));
  std::printf("figure rss_com_plugin_mb %.1f\n", bench::rssMb());
  bench::executar(w.encerrarSessao());
  if (!medirConvites(origem, partes[3], ana, bia)) return 1;
  site.terminate();
  site.waitForFinished(10000);
  return 0;
}
