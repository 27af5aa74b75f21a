// Opening a web plug-in's own page (the demo plug-in of a local site) in the plug-in browser,
// with the engine already loaded: from `PluginWeb::abrir` to the page's load finished, each time
// in a fresh view (the previous one closed), beside a bare QWebEngineView on an off-the-record
// profile with the same settings loading the same address, in the same run, alternating.
// Then the process's resident memory with the plug-in page open.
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
#include "app/screens/social/plugin_web.h"
#include "bench/banco_bench.h"
#include "bench/laco.h"
#include "bench/medidas.h"
#include "bench/site_bench.h"
#include "engine/motor.h"
#include "plugins/browser/navegador_sob_demanda.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"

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
  bench::valor(su, "insert into public.plugins (id, nome, pagina) values ('demo', 'Quadro Demo', 'plugin-demo.html') returning id");
  bench::valor(su, "insert into ondrel_site.plugin_acessos (perfil_id, pode_usar) values ($1, true) returning 1", {ana.toUtf8()});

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
  site.terminate();
  site.waitForFinished(10000);
  return 0;
}
