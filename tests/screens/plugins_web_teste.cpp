// Web plug-ins in the real embedded browser (Qt WebEngine, under Xvfb): the session script and
// the bridge in real pages, the plug-in browser against the real site (its demo plug-in and
// the session endpoint) and against a stand-in for the answers no real site gives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QVBoxLayout>
#include <malloc.h>

#include "app/foundation/perfis.h"
#include "app/screens/social/janela_loja.h"
#include "app/screens/social/plugin_web.h"
#include "app/state/lobby.h"
#include "app/screens/social/scripts_site.h"
#include "engine/motor.h"
#include "plugins/browser/navegador_sob_demanda.h"
#include "tests/foundation/dados_site.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"
#include "tests/support/relogio_falso.h"
#include "tests/support/servidor_http.h"

namespace {

using teste::SbNoSite;
using teste::ServidorHttp;

// The browser service as the host registers it, for the whole program.
plugins::NavegadorSobDemanda* navegador() {
  static plugins::NavegadorSobDemanda* n = [] {
    static engine::Motor motor({}, nullptr);
    auto* s = new plugins::NavegadorSobDemanda;
    motor.plugins()->registrar(QStringLiteral("browser"), s);
    engine::Motor::definirAtual(&motor);
    return s;
  }();
  return n;
}

ServidorHttp::Resposta html(const QByteArray& corpo) { return {200, corpo, "text/html; charset=utf-8"}; }

// One view on a fresh profile, shown in a window, with the messages its pages post.
struct Pagina {
  QObject* perfil = navegador()->criarPerfil(nullptr);
  QWidget janela;
  plugins::VistaWeb* vista = navegador()->criarVistaNoPerfil(&janela, perfil);
  QList<QJsonObject> mensagens;
  int carregadas = 0;

  Pagina() {
    janela.resize(400, 300);
    auto* l = new QVBoxLayout(&janela);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(vista);
    janela.show();
    vista->aoMensagem = [this](const QString& m) { mensagens << QJsonDocument::fromJson(m.toUtf8()).object(); };
    vista->aoCarregar = [this](bool) { ++carregadas; };
  }
  ~Pagina() {
    delete vista;
    delete perfil;
  }
  void abrir(const QString& url) {
    const int antes = carregadas;
    vista->navegar(QUrl(url));
    EXPECT_TRUE(teste::ate([&] { return carregadas > antes; }, 60000)) << url.toStdString();
  }
  // The first message holding `chave`, waited for.
  QJsonValue esperar(const QString& chave, int ms = 20000) {
    QJsonValue v;
    teste::ate([&] {
      for (const QJsonObject& o : mensagens)
        if (o.contains(chave)) {
          v = o.value(chave);
          return true;
        }
      return false;
    }, ms);
    return v;
  }
  int contar(const QString& chave) const {
    return int(std::count_if(mensagens.begin(), mensagens.end(), [&](const QJsonObject& o) { return o.contains(chave); }));
  }
  // A real press in the page, where the window system puts it.
  void clicar() {
    QWidget* alvo = vista->focusProxy();
    while (alvo && alvo->focusProxy()) alvo = alvo->focusProxy();
    ASSERT_TRUE(alvo);
    QTest::mouseClick(alvo, Qt::LeftButton, {}, QPoint(100, 100));
  }
};

constexpr char kLeitura[] = R"(<!DOCTYPE html><html><body><script>
(async function () {
  var r = {token: typeof window.__ondrelToken === "string" ? window.__ondrelToken : null,
           registro: localStorage.getItem("sb-x-auth-token"), nav: sessionStorage.getItem("nav-interna"),
           ponte: window.__ondrelPonte === true, fetchProprio: !/\[native code\]/.test(String(window.fetch))};
  var OUTRO = new URLSearchParams(location.search).get("outro");
  if (OUTRO) {
    async function f(a, b) { try { await fetch(a, b); } catch (e) {} }
    await f("/eco1");
    await f("/eco2", {headers: {Authorization: "x"}});
    await f(new Request("/eco3", {headers: {Authorization: "y"}}));
    await f(OUTRO + "/eco4", {headers: {Authorization: "x"}});
    await f(new URL(OUTRO + "/eco5"), {headers: {Authorization: "x"}});
  }
  chrome.webview.postMessage(JSON.stringify({leitura: r}));
})();
</script></body></html>)";

// A page of the site's origin signs in; other origins get the bridge only; the fetch rule
// replaces an Authorization on the site's own requests and nowhere else.
TEST(ScriptsNaPagina, SessaoSoNaOrigemDoSiteEFetch) {
  ServidorHttp site, outro;
  for (ServidorHttp* s : {&site, &outro}) {
    s->rota("/ler", html(kLeitura));
    for (const char* c : {"/eco1", "/eco2", "/eco3", "/eco4", "/eco5"}) {
      s->rota(c, {200, "ok", "text/plain"});
      s->cabecalhos(c, "Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Headers: authorization\r\n");
    }
  }
  const QString usuario = QStringLiteral(R"({"id":"u1","email":"a@b"})");
  {
    Pagina p;
    p.vista->adicionarScript(plugins::scriptDeSessao(site.origem(), QStringLiteral("sb-x-auth-token"), QStringLiteral("tok1"), usuario, 1000), true);
    p.vista->adicionarScript(plugins::scriptDaPonte(), true);
    p.abrir(site.origem() + QStringLiteral("/ler?outro=") + outro.origem());
    const QJsonObject r = p.esperar(QStringLiteral("leitura")).toObject();
    EXPECT_EQ(r.value(QLatin1String("token")).toString(), QStringLiteral("tok1"));
    EXPECT_EQ(r.value(QLatin1String("nav")).toString(), QStringLiteral("1"));
    EXPECT_TRUE(r.value(QLatin1String("ponte")).toBool());
    const QJsonObject registro = QJsonDocument::fromJson(r.value(QLatin1String("registro")).toString().toUtf8()).object();
    EXPECT_EQ(registro.value(QLatin1String("access_token")).toString(), QStringLiteral("tok1"));
    EXPECT_EQ(registro.value(QLatin1String("refresh_token")).toString(), QStringLiteral("nativo"));
    EXPECT_EQ(registro.value(QLatin1String("expires_at")).toDouble(), 1000 + 315360000.0);
    EXPECT_EQ(registro.value(QLatin1String("user")).toObject().value(QLatin1String("email")).toString(), QStringLiteral("a@b"));

    auto autorizacao = [](const ServidorHttp& s, const char* caminho) -> std::optional<QByteArray> {
      for (const auto& pedido : s.pedidos)
        if (pedido.caminho == caminho && pedido.metodo == "GET") return pedido.cabecalhos.value("authorization");
      return std::nullopt;
    };
    struct Caso {
      const ServidorHttp* servidor;
      const char* caminho;
      QByteArray esperado;
    } casos[] = {
        {&site, "/eco1", ""},               // none is never added
        {&site, "/eco2", "Bearer tok1"},    // any value is replaced
        {&site, "/eco3", "Bearer tok1"},    // also a Request's own
        {&outro, "/eco4", "x"},             // another origin: untouched
        {&outro, "/eco5", "x"},             // a URL object is its own address
    };
    for (const Caso& c : casos) {
      EXPECT_TRUE(teste::ate([&] { return autorizacao(*c.servidor, c.caminho).has_value(); })) << c.caminho;
      EXPECT_EQ(autorizacao(*c.servidor, c.caminho).value_or("?"), c.esperado) << c.caminho;
    }
  }
  {
    // The same scripts on another origin: the bridge, nothing of the session.
    Pagina p;
    p.vista->adicionarScript(plugins::scriptDeSessao(site.origem(), QStringLiteral("sb-x-auth-token"), QStringLiteral("tok1"), usuario, 1000), true);
    p.vista->adicionarScript(plugins::scriptDaPonte(), true);
    p.abrir(outro.origem() + QStringLiteral("/ler"));
    const QJsonObject r = p.esperar(QStringLiteral("leitura")).toObject();
    EXPECT_TRUE(r.value(QLatin1String("token")).isNull());
    EXPECT_TRUE(r.value(QLatin1String("registro")).isNull());
    EXPECT_FALSE(r.value(QLatin1String("fetchProprio")).toBool());
    EXPECT_TRUE(r.value(QLatin1String("ponte")).toBool());
  }
  {
    // Without a session: nothing stored, the token empty.
    Pagina p;
    p.vista->adicionarScript(plugins::scriptDeSessao(site.origem(), QStringLiteral("sb-x-auth-token"), {}, {}, 1000), true);
    p.abrir(site.origem() + QStringLiteral("/ler"));
    const QJsonObject r = p.esperar(QStringLiteral("leitura")).toObject();
    EXPECT_EQ(r.value(QLatin1String("token")), QJsonValue(QString()));
    EXPECT_TRUE(r.value(QLatin1String("registro")).isNull());
  }
}

// A site page framed by another origin gets no session; framed by the site itself it does.
TEST(ScriptsNaPagina, QuadroDeOutraOrigemNaoRecebeSessao) {
  ServidorHttp site, outro;
  const QByteArray quadro = R"(<!DOCTYPE html><html><body><script>
    window.top.postMessage({ondrelPonte: JSON.stringify({quadro: {token: String(window.__ondrelToken),
      registro: localStorage.getItem("sb-x-auth-token")}})}, "*");
  </script></body></html>)";
  site.rota("/quadro", html(quadro));
  const QByteArray moldura = "<!DOCTYPE html><html><body><iframe src=\"" + site.origem().toUtf8() + "/quadro\"></iframe></body></html>";
  outro.rota("/moldura", html(moldura));
  site.rota("/moldura", html(moldura));
  struct Caso {
    ServidorHttp* topo;
    QString token;
  } casos[] = {{&outro, QStringLiteral("undefined")}, {&site, QStringLiteral("tok1")}};
  for (const Caso& c : casos) {
    Pagina p;
    p.vista->adicionarScript(plugins::scriptDeSessao(site.origem(), QStringLiteral("sb-x-auth-token"), QStringLiteral("tok1"), QStringLiteral("{}"), 1000), true);
    p.vista->adicionarScript(plugins::scriptDaPonte(), true);
    p.abrir(c.topo->origem() + QStringLiteral("/moldura"));
    const QJsonObject r = p.esperar(QStringLiteral("quadro")).toObject();
    EXPECT_EQ(r.value(QLatin1String("token")).toString(), c.token) << c.topo->origem().toStdString();
    EXPECT_EQ(r.value(QLatin1String("registro")).isNull(), c.token == QLatin1String("undefined"));
  }
}

// Role links, copies with and without a gesture, pop-ups and the install guard.
TEST(ScriptsNaPagina, PonteLinksCopiaEJanelas) {
  ServidorHttp outro;
  outro.rota("/ponte", html(R"PG(<!DOCTYPE html><html><body style="margin:0">
    <button id="b" style="position:fixed;inset:0;width:100%;height:100%" onclick="navigator.clipboard.writeText(window.copia)">copiar</button>
    <div>Time Azul + Time Vermelho
      <div>Time Azul <code>http://h.test/x/ativ/abc?papel=1</code></div>
      <div>Time Vermelho <span>http://h.test/x/ativ/def</span></div>
    </div>
    <div>Azul e Vermelho <p>http://h.test/x/draft/zzz</p></div>
    <div id="extra"></div>
  </body></html>)PG"));
  Pagina p;
  // Twice: installed once, so one message per change.
  p.vista->adicionarScript(plugins::scriptDaPonte(), true);
  p.vista->adicionarScript(plugins::scriptDaPonte(), true);
  p.abrir(outro.origem() + QStringLiteral("/ponte"));
  const QJsonObject links = p.esperar(QStringLiteral("ondrelLinks")).toObject();
  EXPECT_EQ(links, (QJsonObject{{QStringLiteral("azul"), QStringLiteral("http://h.test/x/ativ/abc?papel=1")},
                                {QStringLiteral("vermelho"), QStringLiteral("http://h.test/x/ativ/def")}}));
  // A change that finds the same links sends nothing; one that adds a role sends again.
  p.vista->executarScript(QStringLiteral("document.getElementById('extra').textContent = 'nada de novo';"));
  QTest::qWait(900);
  EXPECT_EQ(p.contar(QStringLiteral("ondrelLinks")), 1);
  p.vista->executarScript(QStringLiteral(
      "document.getElementById('extra').innerHTML = '<div>Espectador <code>https://h.test/x/ativ/ghi</code></div>';"));
  EXPECT_TRUE(teste::ate([&] { return p.contar(QStringLiteral("ondrelLinks")) == 2; }));
  EXPECT_EQ(p.mensagens.last().value(QLatin1String("ondrelLinks")).toObject().value(QLatin1String("espectador")).toString(),
            QStringLiteral("https://h.test/x/ativ/ghi"));

  // window.open never leaves the view, and drops what is not the web.
  p.vista->executarScript(QStringLiteral(
      "chrome.webview.postMessage(JSON.stringify({aberta: window.open('mailto:x') === null, onde: location.pathname}));"));
  EXPECT_EQ(p.esperar(QStringLiteral("aberta")), QJsonValue(true));
  EXPECT_EQ(p.esperar(QStringLiteral("onde")), QJsonValue(QStringLiteral("/ponte")));

  // No gesture first: a press keeps the page's activation for a while.
  struct Caso {
    int tamanho;
    bool gesto;
    bool enviado;
  } casos[] = {{10, false, false}, {4000, true, false}, {3999, true, true}};
  for (const Caso& c : casos) {
    p.mensagens.clear();
    p.vista->executarScript(QStringLiteral("window.copia = 'x'.repeat(%1); chrome.webview.postMessage(JSON.stringify({pronto: true}));").arg(c.tamanho));
    p.esperar(QStringLiteral("pronto"));
    if (c.gesto)
      p.clicar();
    else
      p.vista->executarScript(QStringLiteral("navigator.clipboard.writeText(window.copia);"));
    if (c.enviado)
      EXPECT_TRUE(teste::ate([&] { return p.contar(QStringLiteral("ondrelCopiar")) == 1; })) << c.tamanho;
    else
      QTest::qWait(1000);
    EXPECT_EQ(p.contar(QStringLiteral("ondrelCopiar")), c.enviado ? 1 : 0) << c.tamanho << " gesto " << c.gesto;
  }
}

// The plug-in browser against the real site: the demo plug-in's page signed in through the
// session script, its role links, resuming, token refresh, the native copy gate, bad
// messages, an activity with a plug-in session, and sign-out emptying the storage.
TEST(PluginWebNoSite, PaginaAtividadeESaida) {
  navegador();
  SbNoSite site;
  const teste::Pessoa ana = SbNoSite::pessoa(QStringLiteral("ana"));
  SbNoSite::sql(QStringLiteral("insert into public.plugins (id, nome, pagina) values ('demo', 'Quadro Demo', 'plugin-demo.html') on conflict do nothing"));
  SbNoSite::sql(QStringLiteral("insert into ondrel_site.plugin_acessos (perfil_id, pode_usar) values ($1, true)"), {ana.id});
  site.entrar(ana);
  PluginWeb& w = PluginWeb::i();
  const QJsonObject demo{{QStringLiteral("id"), QStringLiteral("demo")}, {QStringLiteral("pagina"), QStringLiteral("plugin-demo.html")}};

  QWidget janela;
  janela.resize(600, 500);
  auto* layout = new QVBoxLayout(&janela);
  janela.show();
  QList<QJsonObject> eco;
  auto mostrar = [&] {
    plugins::VistaWeb* v = w.navegador();
    v->setParent(&janela);
    layout->addWidget(v);
    v->show();
    auto original = v->aoMensagem;
    v->aoMensagem = [&eco, original](const QString& m) {
      eco << QJsonDocument::fromJson(m.toUtf8()).object();
      if (original) original(m);
    };
  };
  // Asked again until answered: a question sent while the page is being replaced is lost.
  int pergunta = 0;
  auto perguntar = [&](const QString& js) {
    const int n = ++pergunta;
    std::optional<QJsonValue> v;
    QElapsedTimer desde;
    teste::ate([&] {
      for (const QJsonObject& o : eco)
        if (o.value(QLatin1String("n")).toInt() == n) v = o.value(QLatin1String("eco"));
      if (v || !w.navegador() || (desde.isValid() && desde.elapsed() < 500)) return v.has_value();
      desde.start();
      w.navegador()->executarScript(QStringLiteral("chrome.webview.postMessage(JSON.stringify({n: %1, eco: %2}));").arg(n).arg(js));
      return false;
    }, 10000);
    return v.value_or(QJsonValue(QJsonValue::Undefined));
  };

  teste::esperar(w.abrir(demo, std::nullopt));
  ASSERT_TRUE(w.navegador());
  EXPECT_TRUE(w.carregado());
  EXPECT_FALSE(w.erro());
  mostrar();
  // The page read the user's profile through the site's REST with the session it was given.
  EXPECT_TRUE(teste::ate([&] { return perguntar(QStringLiteral("document.getElementById('ola').textContent")) ==
                                      QJsonValue(QStringLiteral("Olá, ") + ana.apelido + QStringLiteral("!")); }, 20000));
  EXPECT_EQ(perguntar(QStringLiteral("location.search")), QJsonValue(QStringLiteral("?embutido=1")));
  // Its role links, on the site's activity host.
  ASSERT_TRUE(teste::ate([&] { return w.linksPorPapel().size() == 3; }, 20000));
  const QString azul = w.linksPorPapel().value(QStringLiteral("azul"));
  EXPECT_TRUE(azul.contains(QStringLiteral("/plugins/demo/ativ/"))) << azul.toStdString();
  EXPECT_TRUE(azul.startsWith(QStringLiteral("http://localhost:"))) << azul.toStdString();

  // The same plug-in again resumes the same page.
  plugins::VistaWeb* antes = w.navegador();
  teste::esperar(w.abrir(demo, std::nullopt));
  EXPECT_EQ(w.navegador(), antes);
  EXPECT_EQ(w.linksPorPapel().size(), 3);

  // A refreshed token reaches the open page at once.
  const QString velho = sb().auth().sessao()->accessToken();
  site.entrar(ana);
  const QString novo = sb().auth().sessao()->accessToken();
  ASSERT_NE(novo, velho);
  teste::esperar(w.aoRenovarToken());
  EXPECT_EQ(perguntar(QStringLiteral("window.__ondrelToken")), QJsonValue(novo));

  // Copies only right after a real press in the shown view.
  QGuiApplication::clipboard()->setText(QStringLiteral("antes"));
  w.navegador()->executarScript(QStringLiteral("chrome.webview.postMessage(JSON.stringify({ondrelCopiar: 'pego'}));"));
  perguntar(QStringLiteral("1"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("antes"));
  QWidget* alvo = w.navegador()->focusProxy();
  while (alvo && alvo->focusProxy()) alvo = alvo->focusProxy();
  QTest::mouseClick(alvo, Qt::LeftButton, {}, QPoint(300, 400));
  w.navegador()->executarScript(QStringLiteral("chrome.webview.postMessage(JSON.stringify({ondrelCopiar: 'pego'}));"));
  EXPECT_TRUE(teste::ate([] { return QGuiApplication::clipboard()->text() == QLatin1String("pego"); }));

  // Messages that are too long, not JSON or nested past any parser: dropped, nothing breaks.
  for (const QString& js : {QStringLiteral("'{\"ondrelLinks\":{\"azul\":\"http://a/ativ/x\"}, \"p\":\"' + 'x'.repeat(20000) + '\"}'"),
                            QStringLiteral("'{não é json'"), QStringLiteral("'['.repeat(10000) + ']'.repeat(10000)"),
                            QStringLiteral("'{\"ondrelLinks\":' + '{\"a\":'.repeat(10000) + '1' + '}'.repeat(10001)")})
    w.navegador()->executarScript(QStringLiteral("chrome.webview.postMessage(%1);").arg(js));
  EXPECT_TRUE(perguntar(QStringLiteral("2")) == QJsonValue(2));
  EXPECT_EQ(w.linksPorPapel().value(QStringLiteral("azul")), azul);

  // An activity: a new page (the old one gone first) with the plug-in token in its fragment.
  QPointer<plugins::VistaWeb> pagina(w.navegador());
  teste::esperar(w.abrir(demo, azul + QStringLiteral("#velho")));
  EXPECT_FALSE(pagina);
  ASSERT_TRUE(w.navegador());
  EXPECT_TRUE(w.linksPorPapel().isEmpty());
  mostrar();
  EXPECT_TRUE(teste::ate([&] { return perguntar(QStringLiteral("document.getElementById('quem').textContent")) ==
                                      QJsonValue(QStringLiteral("Você entrou como ") + ana.apelido + QStringLiteral(".")); }, 20000));
  EXPECT_TRUE(perguntar(QStringLiteral("location.hash")).toString().startsWith(QLatin1String("#t=")));
  // The activity host is not the site: no session there.
  EXPECT_EQ(perguntar(QStringLiteral("typeof window.__ondrelToken")), QJsonValue(QStringLiteral("undefined")));

  // Sign-out: the browser closes and the sign-in's storage goes with it.
  teste::esperar(sb().auth().sair(supabase::EscopoSaida::local));
  teste::esperar(w.encerrarSessao());
  EXPECT_FALSE(w.navegador());
  EXPECT_TRUE(w.linksPorPapel().isEmpty());
  teste::esperar(w.abrir(demo, std::nullopt));
  mostrar();
  EXPECT_TRUE(teste::ate([&] { return perguntar(QStringLiteral("document.getElementById('ola').textContent")) ==
                                      QJsonValue(QStringLiteral("Sem sessão.")); }, 20000));
  teste::esperar(w.encerrarSessao());

  // A failed open is tried afresh when asked again.
  auto real = w.servico;
  w.servico = [] { return static_cast<plugins::Navegador*>(nullptr); };
  teste::esperar(w.abrir(demo, std::nullopt));
  EXPECT_TRUE(w.erro());
  w.servico = real;
  teste::esperar(w.abrir(demo, std::nullopt));
  EXPECT_FALSE(w.erro());
  EXPECT_TRUE(w.navegador());
  teste::esperar(w.encerrarSessao());
}

// The plug-in session as a stand-in site answers it: the token goes only into an address under
// the one the site names, and never by a redirect or a late, refused or malformed answer.
TEST(PluginWebNoSite, TokenSoNoEnderecoDoPlugin) {
  SbNoSite site;
  const teste::Pessoa p = SbNoSite::pessoa(QStringLiteral("tok"));
  site.entrar(p);
  ServidorHttp falso, outro;
  ConfigSite c = config();
  c.origem = falso.origem();
  definirConfig(c);
  const QString base = outro.origem() + QStringLiteral("/p/");
  const QString ativ = base + QStringLiteral("ativ/sala#antigo");
  auto json = [](const QJsonObject& o) { return ServidorHttp::Resposta{200, QJsonDocument(o).toJson(), "application/json"}; };
  struct Caso {
    const char* nome;
    ServidorHttp::Resposta resposta;
    QString url;
    bool comToken;
  } casos[] = {
      {"200 no endereço do plugin", json({{"token", "abc.def"}, {"url", base}}), ativ, true},
      {"outra origem", json({{"token", "abc"}, {"url", falso.origem() + QStringLiteral("/p/")}}), ativ, false},
      {"fora do caminho", json({{"token", "abc"}, {"url", base}}), outro.origem() + QStringLiteral("/q/ativ/x"), false},
      {"token vazio", json({{"token", ""}, {"url", base}}), ativ, false},
      {"201", {201, QJsonDocument(QJsonObject{{"token", "abc"}, {"url", base}}).toJson(), "application/json"}, ativ, false},
      {"401", {401, "{}", "application/json"}, ativ, false},
      {"não é JSON", {200, "<html>", "text/html"}, ativ, false},
      {"302", {302, "", "text/plain"}, ativ, false},
  };
  for (const Caso& k : casos) {
    falso.rota("/plugins/p/api/sessao", k.resposta);
    if (k.resposta.status == 302)
      falso.cabecalhos("/plugins/p/api/sessao", "Location: " + outro.origem().toUtf8() + "/roubo\r\n");
    const QString r = teste::esperar(PluginWeb::comToken(QStringLiteral("p"), k.url));
    if (k.comToken)
      EXPECT_EQ(r, base + QStringLiteral("ativ/sala#t=abc.def")) << k.nome;
    else
      EXPECT_EQ(r, k.url) << k.nome;
  }
  // The redirect was not followed: its host never saw the bearer.
  EXPECT_EQ(outro.pedidosPara("/roubo"), 0);
  const auto& ultimo = falso.pedidos.last();
  EXPECT_EQ(ultimo.cabecalhos.value("authorization"), "Bearer " + sb().auth().sessao()->accessToken().toUtf8());
  // Ids that are not ids never reach a path.
  const int antes = int(falso.pedidos.size());
  for (const QString& id : {QStringLiteral(".."), QStringLiteral("a/b"), QString(1000, QLatin1Char('a'))})
    EXPECT_EQ(teste::esperar(PluginWeb::comToken(id, ativ)), ativ);
  EXPECT_EQ(falso.pedidos.size(), antes);
  // No answer within its limit: the address as it was. The time-out ends the reply from inside
  // its own abort; freed memory is overwritten so that a reply freed under that call fails here.
  falso.rota("/plugins/p/api/sessao", {200, "", "application/json", true});
  mallopt(M_PERTURB, 0x5a);
  EXPECT_EQ(teste::esperar(PluginWeb::comToken(QStringLiteral("p"), ativ)), ativ);
  teste::ate([] { return false; }, 50);
  mallopt(M_PERTURB, 0);
  // The plug-in's own page: its page path as one component.
  EXPECT_EQ(PluginWeb::enderecoDaPagina(QStringLiteral("a/b c.html")), falso.origem() + QStringLiteral("/a%2Fb%20c.html?embutido=1"));
}

// The customization window's address, the page's messages it takes, its cover on a page that
// never finishes, and the profile re-read after the page says it changed.
TEST(JanelaLoja, EnderecoMensagensCapaEPerfil) {
  ConfigSite c;
  c.origem = QStringLiteral("http://127.0.0.1:9");
  definirConfig(c);
  EXPECT_EQ(loja::endereco(QStringLiteral("loja.html?aba=seus")), QStringLiteral("http://127.0.0.1:9/loja.html?aba=seus&embutido=1"));
  EXPECT_EQ(loja::endereco(QStringLiteral("loja.html")), QStringLiteral("http://127.0.0.1:9/loja.html?embutido=1"));

  const QUrl site(QStringLiteral("http://127.0.0.1:9/loja.html")), fora(QStringLiteral("https://outro.test/loja.html"));
  struct Caso {
    const char* nome;
    QString mensagem;
    QUrl pagina;
    loja::Efeito efeito;
    std::optional<QString> tema;
  } casos[] = {
      {"perfil mudou", R"({"ondrelPerfilMudou":true,"ondrelTema":"x"})", site, loja::Efeito::perfil, {}},
      {"perfil mudou não exato", R"({"ondrelPerfilMudou":1})", site, loja::Efeito::nada, {}},
      {"tema conhecido", R"({"ondrelTema":"noite"})", site, loja::Efeito::tema, QStringLiteral("noite")},
      {"tema nulo limpa", R"({"ondrelTema":null})", site, loja::Efeito::tema, std::nullopt},
      {"tema de 41", QStringLiteral(R"({"ondrelTema":"%1"})").arg(QString(41, QLatin1Char('a'))), site, loja::Efeito::nada, {}},
      {"tema número", R"({"ondrelTema":3})", site, loja::Efeito::nada, {}},
      {"outra origem", R"({"ondrelTema":"noite"})", fora, loja::Efeito::nada, {}},
      {"não é JSON", "{tema", site, loja::Efeito::nada, {}},
  };
  for (const Caso& k : casos) {
    std::optional<QString> tema = QStringLiteral("antes");
    EXPECT_EQ(loja::lerMensagem(k.mensagem, k.pagina, &tema), k.efeito) << k.nome;
    if (k.efeito == loja::Efeito::tema) EXPECT_EQ(tema, k.tema) << k.nome;
  }

  // A page that never answers: uncovered after 8 s.
  navegador();
  ServidorHttp parado;
  parado.rota("/loja.html", {200, "", "text/html", true});
  c.origem = parado.origem();
  definirConfig(c);
  RelogioFalso relogio;
  loja::JanelaLoja janela(QStringLiteral("loja.html"));
  janela.resize(600, 400);
  janela.show();
  EXPECT_TRUE(janela.iniciada());
  EXPECT_FALSE(janela.carregada());
  relogio.avancar(7900);
  EXPECT_FALSE(janela.carregada());
  relogio.avancar(200);
  EXPECT_TRUE(janela.carregada());
}

TEST(JanelaLoja, PerfilRelidoSoQuandoMudou) {
  SbNoSite site;
  const teste::Pessoa p = SbNoSite::pessoa(QStringLiteral("loja"));
  site.entrar(p);
  const ResultadoPerfil meu = teste::esperar(dados::buscarPerfil(p.id));
  ASSERT_TRUE(meu.perfil);
  Lobby lobby(p.id, *meu.perfil, ServicosLobby{});
  Lobby::i() = &lobby;
  int mudancas = 0, avisos = 0;
  QObject::connect(&lobby, &Lobby::mudou, [&] { ++mudancas; });
  QObject::connect(&dados::perfisMudaram(), &AvisoPerfis::mudou, [&] { ++avisos; });
  teste::esperar(loja::relerMeuPerfil());
  EXPECT_EQ(mudancas, 0);
  EXPECT_EQ(avisos, 1);
  SbNoSite::sql(QStringLiteral("update people.profiles set sobre = 'nova' where id = $1"), {p.id});
  teste::esperar(loja::relerMeuPerfil());
  EXPECT_EQ(lobby.meuPerfil().value(QLatin1String("sobre")).toString(), QStringLiteral("nova"));
  EXPECT_EQ(avisos, 2);
  Lobby::i() = nullptr;
}

}  // namespace
