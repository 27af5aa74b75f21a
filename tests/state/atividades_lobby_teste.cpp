// Shared activities with scripted presence on the test clock: joins and leaves with their 4 s
// grace, the announcement's preferences and tones, and which invitation addresses open.
#include <gtest/gtest.h>

#include "app/state/atividades_do_lobby.h"
#include "app/state/lobby.h"
#include "app/state/plugins_do_lobby.h"
#include "tests/foundation/sb_gravado.h"
#include "tests/state/falsos_lobby.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/relogio_falso.h"

namespace {

// Runs AtividadesDoLobby against fakes: Mundo builds a Lobby with scripted presence and with
// services that read and write Mundo's plain members. A test changes those members, calls the
// object and then reads back the toasts, tones, desktop notices and announcements. Calling em
// replaces the presence map and signals the change, which Mundo forwards to
// avisarMovimentoDaAtividade. Joins show at that moment, while a leave shows once avancar has
// moved the fake clock past the grace. The two table tests build a new Mundo for each case, so no
// toast or announcement carries over.
QCoro::Task<void> pausa() { co_return; }

// Wraps a ready value in a task so that a plain service lambda can answer without waiting. The
// parameter is taken by value because the coroutine frame must own what it returns.
template <typename T>
QCoro::Task<T> ja(T valor) {
  co_return valor;
}

class PresencaComAtividades : public PresencaFalsa {
 public:
  MapaOrdenado<QList<AtividadeAtiva>> ativas;
  // Keeps one entry per call, in order. An entry without a value is the announcement being
  // withdrawn, so both the size and the last entry are meaningful to the tests.
  QList<std::optional<QJsonObject>> anunciadas;
  void anunciarAtividade(const std::optional<QJsonObject>& a) override { anunciadas << a; }
  MapaOrdenado<QList<AtividadeAtiva>> atividadesAtivas() const override { return ativas; }
  // A presence change where `chave` holds exactly these people (id → announced name).
  void em(const QString& chave, const QList<QPair<QString, QString>>& pessoas) {
    // Clearing the whole map makes each call a complete state and not a delta: whoever is left out
    // of pessoas is gone. With an empty list the key still exists and holds nobody.
    ativas = {};
    QList<AtividadeAtiva>& l = ativas[chave];
    for (const auto& [id, nome] : pessoas) l << AtividadeAtiva{std::nullopt, id, nome, QStringLiteral("azul"), QStringLiteral("quadro")};
    // Comes after the list is filled, because a listener that calls atividadesAtivas during the
    // signal must already find the new people.
    mudar();
  }
};

struct Aviso {
  QString texto;
  bool erro;
};

// The service lambdas capture this object and read its members when called, so a test can change
// prefs, site, base or liberados after construction. Lobby is declared after the data those
// lambdas use and is therefore destroyed before it. Moving it up would break that order.
struct Mundo {
  teste::SbGravado sb;
  RelogioFalso relogio;
  PresencaComAtividades presenca;
  QJsonObject prefs{{QStringLiteral("somChamada"), true}, {QStringLiteral("volumeSaida"), 100}, {QStringLiteral("avisoDesktop"), false}};
  QList<Aviso> toasts;
  QStringList desktop;
  QList<QPair<QList<Nota>, double>> tons;
  QString site = QStringLiteral("https://ondrel.app");
  // Without a value this stands for a site that names no address for the plug-in.
  std::optional<QString> base = QStringLiteral("https://jogos.exemplo/quadro/");
  QList<QJsonObject> liberados{QJsonObject{{QStringLiteral("id"), QStringLiteral("quadro")}, {QStringLiteral("nome"), QStringLiteral("Quadro")}}};
  // Counts the calls to encerrarPluginWeb; the counter moves when the call is made, and the task
  // it returns has nothing to wait for.
  int encerrados = 0;
  std::unique_ptr<Lobby> lobby;
  PluginsDoLobby* plugins = nullptr;
  AtividadesDoLobby* a = nullptr;

  Mundo() {
    ServicosLobby s;
    s.presenca = &presenca;
    lobby = std::make_unique<Lobby>(QStringLiteral("eu"), QJsonObject{}, s);
    ServicosPlugins sp;
    sp.listarPluginsLiberados = [this] { return ja(ResultadoPlugins{liberados, {}}); };
    sp.listarPlugins = [] { return ja(QList<QJsonObject>{}); };
    sp.encerrarPluginWeb = [this] {
      ++encerrados;
      return pausa();
    };
    plugins = new PluginsDoLobby(lobby.get(), sp);
    ServicosAtividades sa;
    sa.enderecoDeAtividades = [this](QString) { return ja(base); };
    sa.origemDoSite = [this] { return site; };
    sa.toast = [this](const QString& t, bool erro) { toasts << Aviso{t, erro}; };
    sa.notificarDesktop = [this](const QString&, const QString& t) { desktop << t; };
    sa.tocar = [this](const QList<Nota>& n, double g) { tons << qMakePair(n, g); };
    sa.preferencia = [this](const QString& k) { return prefs.value(k); };
    a = new AtividadesDoLobby(lobby.get(), sa);
    // The receiver a is also the context of the connection, so deleting a, as the last test of the
    // suite does, removes the connection with it.
    QObject::connect(&presenca, &PresencaDoLobby::mudou, a, [this] { a->avisarMovimentoDaAtividade(); });
  }
  // Moves the fake clock and then runs the event loop once, so that work posted by expired timers
  // is done before the next expectation.
  void avancar(int ms) {
    relogio.avancar(ms);
    QCoreApplication::processEvents();
  }
  QStringList textos() const {
    QStringList r;
    for (const Aviso& t : toasts) r << t.texto;
    return r;
  }
};

// Shares its origin with Mundo's default base. The query is there to show that papel stays out of
// the activity key.
const QString kUrl = QStringLiteral("https://jogos.exemplo/quadro/ativ/1?papel=azul");

// The key is the plug-in id, a bar, then the address's origin and path. Query and fragment are
// dropped, port 443 vanishes under https while 5000 stays under http, and an address with no
// authority gives no key.
TEST(Atividades, ChaveDaAtividade) {
  struct Caso {
    QString url;
    std::optional<QString> chave;
  } casos[] = {
      {kUrl, QStringLiteral("p|https://jogos.exemplo/quadro/ativ/1")},
      {QStringLiteral("https://jogos.exemplo:443/a#x"), QStringLiteral("p|https://jogos.exemplo/a")},
      {QStringLiteral("http://localhost:5000/plugins/demo/ativ/s1?papel=vermelho"), QStringLiteral("p|http://localhost:5000/plugins/demo/ativ/s1")},
      {QStringLiteral("/sem/autoridade"), std::nullopt},
      {QStringLiteral("nada disso"), std::nullopt},
      {QString(), std::nullopt},
  };
  for (const Caso& c : casos) EXPECT_EQ(AtividadesDoLobby::chaveDaAtividade(QStringLiteral("p"), c.url), c.chave) << c.url.toStdString();
}

TEST(Atividades, EntradasESaidasComCarencia) {
  Mundo m;
  m.a->entrarNaAtividade(QStringLiteral("quadro"), kUrl, QStringLiteral("azul"));
  ASSERT_TRUE(m.a->atividadeAtual());
  const QString k = m.a->atividadeAtual()->value(QLatin1String("chave")).toString();
  ASSERT_EQ(k, QStringLiteral("quadro|https://jogos.exemplo/quadro/ativ/1"));
  ASSERT_EQ(m.presenca.anunciadas.size(), 1);
  EXPECT_EQ(m.presenca.anunciadas[0]->value(QLatin1String("papel")).toString(), QStringLiteral("azul"));

  // The first observation: Bia was there before the user; nothing is announced.
  m.presenca.em(k, {{QStringLiteral("eu"), QStringLiteral("Eu")}, {QStringLiteral("b"), QStringLiteral("Bia")}});
  EXPECT_TRUE(m.toasts.isEmpty());
  ASSERT_TRUE(m.a->companheiros());
  EXPECT_EQ(m.a->companheiros()->keys(), QStringList{QStringLiteral("b")});

  // A drop and a return within the grace: neither a leave nor a join.
  m.presenca.em(k, {{QStringLiteral("eu"), QStringLiteral("Eu")}});
  // Bia returns with 1 s of the grace left. The 6 s that follow run well past the original
  // deadline, which shows that her leave was cancelled and not merely delayed.
  m.avancar(3000);
  m.presenca.em(k, {{QStringLiteral("eu"), QStringLiteral("Eu")}, {QStringLiteral("b"), QStringLiteral("Bia")}});
  m.avancar(6000);
  EXPECT_TRUE(m.toasts.isEmpty());
  EXPECT_EQ(m.a->saidasPendentes(), 0);

  // Gone for good: the leave at 4 s, with the falling tones.
  m.presenca.em(k, {{QStringLiteral("eu"), QStringLiteral("Eu")}});
  // 3990 ms and then 20 ms more bracket the 4000 ms deadline: nothing may show before it, and the
  // leave must have shown at 4010 ms.
  m.avancar(3990);
  EXPECT_TRUE(m.toasts.isEmpty());
  m.avancar(20);
  EXPECT_EQ(m.textos(), QStringList{QStringLiteral("Bia saiu da atividade")});
  ASSERT_EQ(m.tons.size(), 1);
  EXPECT_DOUBLE_EQ(m.tons[0].first[0].freq, 783.99);
  EXPECT_DOUBLE_EQ(m.tons[0].first[2].freq, 523.25);

  // Someone new: a join, rising tones, at volumeSaida × 0.12 / 100.
  m.prefs.insert(QStringLiteral("volumeSaida"), 50);
  // Bia's leave was announced above, so her absence here adds nothing. The markup in Caio's name
  // must reach the toast text unchanged.
  m.presenca.em(k, {{QStringLiteral("eu"), QStringLiteral("Eu")}, {QStringLiteral("c"), QStringLiteral("<b>Caio</b>")}});
  EXPECT_EQ(m.textos().last(), QStringLiteral("<b>Caio</b> entrou na atividade"));
  ASSERT_EQ(m.tons.size(), 2);
  EXPECT_DOUBLE_EQ(m.tons[1].first[0].freq, 523.25);
  EXPECT_DOUBLE_EQ(m.tons[1].first[1].inicio, 0.09);
  EXPECT_DOUBLE_EQ(m.tons[1].first[1].dur, 0.09);
  EXPECT_TRUE(m.tons[1].first[1].triangular);
  EXPECT_DOUBLE_EQ(m.tons[1].first[1].ataque, 0.012);
  EXPECT_DOUBLE_EQ(m.tons[1].second, 0.06);
  for (const Aviso& t : m.toasts) EXPECT_FALSE(t.erro);

  // Switching to another activity drops the leave pending in the previous one.
  m.presenca.em(k, {{QStringLiteral("eu"), QStringLiteral("Eu")}});
  EXPECT_EQ(m.a->saidasPendentes(), 1);
  m.a->entrarNaAtividade(QStringLiteral("quadro"), QStringLiteral("https://jogos.exemplo/quadro/ativ/2"), QStringLiteral("azul"));
  EXPECT_EQ(m.a->saidasPendentes(), 0);
  // Far past the 4 s grace, the toasts are still the two from before, Bia's leave and Caio's join.
  // Caio's own leave belonged to the previous activity.
  m.avancar(10000);
  EXPECT_EQ(m.toasts.size(), 2);

  // Leaving: presence no longer carries the activity, and nothing more is followed.
  m.a->sairDaAtividade();
  EXPECT_FALSE(m.a->atividadeAtual());
  EXPECT_FALSE(m.presenca.anunciadas.last());
  EXPECT_FALSE(m.a->chave());
}

// The toast appears whatever the preferences say; they decide the tone, its gain and the desktop
// notice. In the first case the keys are missing, and the result is sound on, volume 100 and no
// desktop notice.
TEST(Atividades, PreferenciasDoAviso) {
  struct Caso {
    const char* nome;
    QJsonObject prefs;
    int tons, desktop;
    double ganho;
  } casos[] = {
      {"padrão", {}, 1, 0, 0.12},
      {"som desligado", {{QStringLiteral("somChamada"), false}}, 0, 0, 0},
      {"volume 0", {{QStringLiteral("volumeSaida"), 0}}, 0, 0, 0},
      {"volume 200", {{QStringLiteral("volumeSaida"), 200}}, 1, 0, 0.24},
      {"aviso no desktop", {{QStringLiteral("avisoDesktop"), true}}, 1, 1, 0.12},
  };
  for (const Caso& c : casos) {
    Mundo m;
    m.prefs = c.prefs;
    m.a->entrarNaAtividade(QStringLiteral("quadro"), kUrl, QStringLiteral("azul"));
    const QString k = m.a->atividadeAtual()->value(QLatin1String("chave")).toString();
    // An empty first observation sets the baseline. Without it Bia would be taken as already
    // present and no join would be announced.
    m.presenca.em(k, {});
    m.presenca.em(k, {{QStringLiteral("b"), QStringLiteral("Bia")}});
    EXPECT_EQ(m.textos(), QStringList{QStringLiteral("Bia entrou na atividade")}) << c.nome;
    EXPECT_EQ(m.tons.size(), c.tons) << c.nome;
    // The gain is read only when a tone is expected, since the list is empty otherwise and has no
    // first element.
    if (c.tons) EXPECT_DOUBLE_EQ(m.tons[0].second, c.ganho) << c.nome;
    EXPECT_EQ(m.desktop.size(), c.desktop) << c.nome;
  }
  // The formula volume × 0.12 / 100 would give 0.00000012 for this input and 6 for the next; the
  // results are held between 0.0001 and 1.0.
  EXPECT_DOUBLE_EQ(ganhoDaAtividade(0.0001), 0.0001);
  EXPECT_DOUBLE_EQ(ganhoDaAtividade(5000), 1.0);
}

// A refusal because of the address itself is silent, while a plug-in without access or without a
// known address explains itself in a toast. The long address is 22 characters of origin and slash
// plus 579 letters, 601 in all.
TEST(Atividades, QuaisConvitesAbrem) {
  const QString local = QStringLiteral("http://127.0.0.1:5000");
  const QString baseLocal = QStringLiteral("http://localhost:5000/plugins/demo/");
  struct Caso {
    const char* nome;
    QString url, site;
    // Has three states: no value keeps Mundo's base, an empty string becomes a site that names
    // none, and other text replaces the base.
    std::optional<QString> base;
    bool acesso;
    bool abre;
    QString toast;  // an error toast, or none
  } casos[] = {
      {"https na origem do plugin", kUrl, {}, {}, true, true, {}},
      {"porta padrão explícita", QStringLiteral("https://jogos.exemplo:443/quadro/ativ/1"), {}, {}, true, true, {}},
      {"http em host público", QStringLiteral("http://jogos.exemplo/quadro/ativ/1"), {}, QStringLiteral("http://jogos.exemplo/quadro/"), true, false, {}},
      {"http loopback com o site público", QStringLiteral("http://localhost:5000/plugins/demo/ativ/s"), {}, baseLocal, true, false, {}},
      {"http loopback com o site local", QStringLiteral("http://localhost:5000/plugins/demo/ativ/s"), local, baseLocal, true, true, {}},
      {"página do próprio site", QStringLiteral("https://ondrel.app/quadro/ativ/1"), {}, QStringLiteral("https://ondrel.app/quadro/"), true, false, {}},
      {"não analisável", QStringLiteral("https://"), {}, {}, true, false, {}},
      {"esquema estranho", QStringLiteral("javascript:alert(1)"), {}, {}, true, false, {}},
      {"601 caracteres", QStringLiteral("https://jogos.exemplo/") + QString(579, QLatin1Char('a')), {}, {}, true, false, {}},
      {"espaço no meio", QStringLiteral("https://jogos.exemplo/a b"), {}, {}, true, false, {}},
      {"outra origem que a do plugin", QStringLiteral("https://outro.exemplo/quadro/ativ/1"), {}, {}, true, false, {}},
      {"plugin sem acesso", kUrl, {}, {}, false, false, QStringLiteral("Você não tem acesso a este plugin.")},
      {"o site não diz onde", kUrl, {}, QString(), true, false,
       QStringLiteral("Não foi possível carregar o plugin deste convite. Tente de novo.")},
  };
  for (const Caso& c : casos) {
    Mundo m;
    if (!c.site.isEmpty()) m.site = c.site;
    if (c.base) m.base = c.base->isEmpty() ? std::nullopt : c.base;
    // Leaves a list that lacks quadro, so the invitation's plug-in is not among those the user may
    // open.
    if (!c.acesso) m.liberados = {QJsonObject{{QStringLiteral("id"), QStringLiteral("outro")}}};
    const QJsonObject convite{{QStringLiteral("id"), QStringLiteral("c1")}, {QStringLiteral("plugin_id"), QStringLiteral("quadro")},
                              {QStringLiteral("url"), c.url}, {QStringLiteral("papel"), QStringLiteral("vermelho")}};
    const bool abriu = teste::esperar(m.a->abrirAtividade(convite, QStringLiteral("Ana")));
    EXPECT_EQ(abriu, c.abre) << c.nome;
    EXPECT_EQ(m.lobby->tela(), c.abre ? QStringLiteral("plugin") : QStringLiteral("inicio")) << c.nome;
    // The page gets the invitation's address exactly as written; an explicit :443 is not
    // normalised away.
    EXPECT_EQ(m.plugins->url(), c.abre ? std::optional<QString>(c.url) : std::nullopt) << c.nome;
    EXPECT_EQ(m.presenca.anunciadas.size(), c.abre ? 1 : 0) << c.nome;
    EXPECT_EQ(m.textos(), c.toast.isEmpty() ? QStringList{} : QStringList{c.toast}) << c.nome;
    // A refused invitation leaves no current activity, and the checks below dereference it.
    if (!c.abre) continue;
    EXPECT_EQ(m.plugins->pluginAberto(), QStringLiteral("quadro")) << c.nome;
    EXPECT_EQ(m.plugins->anfitriao(), QStringLiteral("Ana")) << c.nome;
    EXPECT_EQ(m.a->atividadeAtual()->value(QLatin1String("papel")).toString(), QStringLiteral("vermelho")) << c.nome;
  }
}

TEST(Atividades, SairDaAtividadeAtualFechaAPagina) {
  Mundo m;
  ASSERT_TRUE(teste::esperar(m.a->abrirAtividade(
      QJsonObject{{QStringLiteral("plugin_id"), QStringLiteral("quadro")}, {QStringLiteral("url"), kUrl}, {QStringLiteral("papel"), QStringLiteral("azul")}},
      std::nullopt)));
  // Unlike sairDaAtividade, used earlier, this also closes the plug-in's page and ends its web
  // session, counted once in encerrados.
  m.a->sairDaAtividadeAtual();
  EXPECT_FALSE(m.a->atividadeAtual());
  EXPECT_FALSE(m.plugins->pluginAberto());
  EXPECT_FALSE(m.plugins->url());
  EXPECT_EQ(m.encerrados, 1);
  // Opening the plug-in's own page over its activity also ends the announcement.
  ASSERT_TRUE(teste::esperar(m.a->abrirAtividade(
      QJsonObject{{QStringLiteral("plugin_id"), QStringLiteral("quadro")}, {QStringLiteral("url"), kUrl}}, std::nullopt)));
  ASSERT_TRUE(m.a->atividadeAtual());
  m.plugins->abrirPlugin(QStringLiteral("quadro"));
  EXPECT_FALSE(m.a->atividadeAtual());
  EXPECT_FALSE(m.plugins->url());
}

TEST(Atividades, QuemSaiuDaTelaDuranteAEsperaFicaOnde) {
  Mundo m;
  ServicosAtividades sa;
  // The object made by Mundo is replaced by one whose address service is slow. m.a becomes null
  // and must not be used from here on.
  delete std::exchange(m.a, nullptr);
  QObject ctx;
  int pedidos = 0;
  QList<Aviso> toasts;
  sa.enderecoDeAtividades = [&](QString) -> QCoro::Task<std::optional<QString>> {
    ++pedidos;
    // The inner coroutine receives the context as a parameter, which is copied into its frame. A
    // capture would live in the temporary lambda, which is gone by the time the wait ends.
    return [](QObject* c) -> QCoro::Task<std::optional<QString>> {
      co_await esperar(c, 500);
      co_return QStringLiteral("https://jogos.exemplo/quadro/");
    }(&ctx);
  };
  sa.origemDoSite = [] { return QStringLiteral("https://ondrel.app"); };
  sa.toast = [&](const QString& t, bool e) { toasts << Aviso{t, e}; };
  auto* a = new AtividadesDoLobby(m.lobby.get(), sa);
  auto t = a->abrirAtividade(QJsonObject{{QStringLiteral("plugin_id"), QStringLiteral("quadro")}, {QStringLiteral("url"), kUrl}}, std::nullopt);
  QCoreApplication::processEvents();
  // One request proves that the opening is suspended on the address when the screen changes below.
  ASSERT_EQ(pedidos, 1);
  m.lobby->definirTela(QStringLiteral("amigos"));
  const QString tela = m.lobby->tela();
  // Passes the 500 ms wait, so the opening resumes and finds that the user has moved to another
  // screen.
  m.avancar(600);
  EXPECT_FALSE(teste::esperar(std::move(t)));
  EXPECT_EQ(m.lobby->tela(), tela);
  EXPECT_FALSE(m.plugins->url());
  EXPECT_FALSE(a->atividadeAtual());
}

}  // namespace
