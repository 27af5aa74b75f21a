/*
 * Tests the desktop shell: saved window bounds, XDG entries, global hotkeys, tray menu, notices,
 * updates and quitting. The fixture points HOME and the XDG variables at a temporary directory,
 * registers a window manager and fake services, makes the Motor current and only then builds
 * Desktop. Tests call iniciar, report call states or quit, and wait for the returned tasks with
 * teste::esperar. They judge the outcome by the files written, the menu labels, the fakes' logs
 * and the exit code caught by the encerrar hook.
 */
#include <QAction>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <qcoro/qcoronetworkreply.h>

#include "app/foundation/armazem_local.h"
#include "app/foundation/atualizador.h"
#include "app/foundation/desktop.h"
#include "app/foundation/entradas_xdg.h"
#include "engine/motor.h"
#include "plugins/hotkeys/atalhos_x11.h"
#include "plugins/window/gerenciador_janela.h"
#include "tests/foundation/desktop_falsos.h"
#include "tests/support/relogio_falso.h"
#include "tests/support/servidor_http.h"
#include "tests/support/qcoro_teste.h"

namespace {

QString ler(const QString& caminho) {
  QFile f(caminho);
  // A missing file yields a visible marker, so a failed comparison prints something telling
  // instead of an empty text.
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<ausente>");
}
void escrever(const QString& caminho, const QByteArray& conteudo) {
  // Opening for writing does not create directories, and the temporary home starts out empty.
  QDir().mkpath(QFileInfo(caminho).absolutePath());
  QFile f(caminho);
  f.open(QIODevice::WriteOnly);
  f.write(conteudo);
}

TEST(JanelaSalva, PlausibilidadeELeitura) {
  struct Caso {
    const char* json;
    bool aceito;
  };
  // The pairs sit on either side of a limit. Width 359 and height 559 fall one short of the 360 by
  // 560 minimum. With x = -760 and width 800 the right edge is at 40 and is refused; -759 gives 41
  // and passes. Positions must stay inside 16000 either way: -15999 and 15999.5 pass, 16000 does
  // not. A missing or non-numeric field refuses the whole value.
  const Caso casos[] = {
      {R"({"x":10,"y":20,"w":800,"h":600,"max":false})", true},
      {R"({"x":10,"y":20,"w":359,"h":600})", false},
      {R"({"x":10,"y":20,"w":800,"h":559})", false},
      {R"({"x":-760,"y":20,"w":800,"h":600})", false},  // right edge 40
      {R"({"x":-759,"y":20,"w":800,"h":600})", true},
      {R"({"x":10,"y":-560,"w":800,"h":600})", false},  // bottom edge 40
      {R"({"x":16000,"y":20,"w":800,"h":600})", false},
      {R"({"x":-15999,"y":20,"w":16800,"h":600})", true},
      {R"({"x":10,"y":15999.5,"w":800,"h":600})", true},
      {R"({"x":10,"y":20,"w":800})", false},
      {R"({"x":10,"y":20,"w":"800","h":600})", false},
      {R"([10,20,800,600])", false},
      {"", false},
      {"{", false},
  };
  for (const Caso& c : casos) EXPECT_EQ(desktop::lerJanela(QString::fromUtf8(c.json)).has_value(), c.aceito) << c.json;
  EXPECT_TRUE(desktop::lerJanela(QStringLiteral(R"({"x":1,"y":2,"w":800,"h":600,"max":true})"))->max);
  // A flag of the wrong type counts as false and does not cost the user the rectangle, unlike a
  // wrong type in the four numbers.
  EXPECT_FALSE(desktop::lerJanela(QStringLiteral(R"({"x":1,"y":2,"w":800,"h":600,"max":"true"})"))->max);
  EXPECT_EQ(desktop::lerJanela(QStringLiteral(R"({"x":1.5,"y":2,"w":800,"h":600})"))->retangulo, QRectF(1.5, 2, 800, 600));
}

TEST(EntradasXdg, ArgumentoExec) {
  struct Caso {
    const char* caminho;
    const char* exec;
  };
  // Two layers of escaping add up. A quote, dollar or backtick gets a backslash for the quoted
  // argument, and that backslash is doubled for the entry file, so $ becomes \\$ and a single
  // backslash becomes four. A percent sign is doubled because Exec gives it a meaning of its own.
  // A path with a line break cannot be written and gives an empty result, as does an empty path.
  const Caso casos[] = {
      {"/opt/ondrel/ondrel", R"("/opt/ondrel/ondrel")"},
      {"/home/a b/ondrel", R"("/home/a b/ondrel")"},
      {R"(/x/"q"/o)", R"("/x/\\"q\\"/o")"},
      {"/x/$HOME/`id`/o", R"("/x/\\$HOME/\\`id\\`/o")"},
      {R"(/x/a\b)", R"("/x/a\\\\b")"},
      {"/x/100%/o", R"("/x/100%%/o")"},
      {"/x/a\nb", ""},
      {"", ""},
  };
  for (const Caso& c : casos) EXPECT_EQ(entradasXdg::argumentoExec(QString::fromUtf8(c.caminho)), QString::fromUtf8(c.exec)) << c.caminho;
}

TEST(AtalhosX11, SemServidorXRecusaSemFalhar) {
  plugins::AtalhosX11 a;  // offscreen: no X connection to grab on
  EXPECT_FALSE(a.disponivel());
  EXPECT_FALSE(teste::esperar(a.registrar(QStringLiteral("id"), Qt::Key_M, Qt::ControlModifier, [] {})));
  // Cancelling an id that was never registered must still finish.
  teste::esperar(a.cancelar(QStringLiteral("id")));
}

class DesktopTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before anything is changed; TearDown writes these values back.
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "ONDREL_URL"}) _ambiente[v] = qgetenv(v);
    // A site configured in the developer's shell would otherwise add an env prefix to the Exec
    // lines compared below.
    qunsetenv("ONDREL_URL");
    qputenv("HOME", _casa.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (_casa.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (_casa.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (_casa.path() + "/.cache").toUtf8());
    auto kv = std::make_unique<ArmazemArquivo>(_casa.filePath(QStringLiteral("prefs.json")));
    // Taken before the move empties kv. The pointer may be used until TearDown replaces the store.
    armazem = kv.get();
    dados::definirPrefsLocais(std::move(kv));
    // Differs from the 1280 by 800 expected after the start, so that check cannot pass by
    // accident.
    janela.resize(1000, 700);
    motor.plugins()->registrar(QStringLiteral("window"), gerenciador = new plugins::GerenciadorJanela(&janela));
    motor.plugins()->registrar(QStringLiteral("hotkeys"), atalhos = new teste::AtalhosFalsos);
    motor.plugins()->registrar(QStringLiteral("notifications"), avisos = new teste::NotificacoesFalsas);
    engine::Motor::definirAtual(&motor);
    d = std::make_unique<Desktop>();
    // The space and the dollar sign make every entry written by these tests go through the
    // quoting.
    d->executavel = QStringLiteral("/opt/Ondrel $x/ondrel");
    d->versaoDoApp = [] { return QStringLiteral("1.2.3 (beta)"); };
    d->atualizador = nullptr;
    // Records the exit code in place of ending the process, so a test can go on and look at the
    // state after a quit.
    d->encerrar = [this](int c) { codigo = c; };
    QObject::connect(d.get(), &Desktop::comando, d.get(), [this](const QString& c) { comandos << c; });
  }
  void TearDown() override {
    // Desktop goes first, while the Motor and the preference store it was built against are still
    // set.
    d.reset();
    engine::Motor::definirAtual(nullptr);
    dados::definirPrefsLocais(nullptr);
    for (auto it = _ambiente.cbegin(); it != _ambiente.cend(); ++it) qputenv(it.key(), it.value());
  }
  // Flattens the menu into comparable text. A separator becomes "--", a checkable action gets [x]
  // or [ ], and a disabled one ends in (off), so an unticked, disabled entry reads
  // "Ensurdecer\tCtrl+Shift+D [ ] (off)".
  QStringList rotulosDoMenu() const {
    QStringList r;
    for (QAction* a : d->menu()->actions()) {
      if (a->isSeparator()) {
        r << QStringLiteral("--");
        continue;
      }
      QString t = a->text();
      if (a->isCheckable()) t += a->isChecked() ? QStringLiteral(" [x]") : QStringLiteral(" [ ]");
      if (!a->isEnabled()) t += QStringLiteral(" (off)");
      r << t;
    }
    return r;
  }
  // Searches by object name on every call, so tests hold no action pointer across a change of the
  // menu.
  QAction* acao(const char* chave) const { return d->menu()->findChild<QAction*>(QLatin1String(chave)); }

  QTemporaryDir _casa;
  QHash<const char*, QByteArray> _ambiente;
  ArmazemArquivo* armazem = nullptr;
  QWidget janela;
  engine::Motor motor{{}, nullptr};
  plugins::GerenciadorJanela* gerenciador = nullptr;
  teste::AtalhosFalsos* atalhos = nullptr;
  teste::NotificacoesFalsas* avisos = nullptr;
  std::unique_ptr<Desktop> d;
  std::optional<int> codigo;
  QStringList comandos;
};

TEST_F(DesktopTeste, InicioPreparaJanelaBandejaEEntradas) {
  teste::esperar(d->iniciar(false));
  EXPECT_TRUE(janela.isVisible());
  // Nothing is stored in the fresh home, so this is the default size.
  EXPECT_EQ(janela.size(), QSize(1280, 800));
  EXPECT_EQ(janela.minimumSize(), QSize(360, 560));
  EXPECT_TRUE(janela.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(janela.windowTitle(), QStringLiteral("Ondrel"));
  EXPECT_EQ(janela.palette().color(QPalette::Window).rgba(), 0xFF141A16u);
  ASSERT_TRUE(d->bandeja());
  EXPECT_EQ(d->bandeja()->toolTip(), QStringLiteral("Ondrel"));
  // Outside a call the two call actions are disabled. The version row is disabled as well, being
  // there only to be read.
  EXPECT_EQ(rotulosDoMenu(), (QStringList{
                                 "Abrir o Ondrel", "--", "Microfone ligado\tCtrl+Shift+M [ ] (off)",
                                 "Ensurdecer\tCtrl+Shift+D [ ] (off)", "--", "Iniciar com o sistema [ ]", "--",
                                 "Ondrel 1.2.3 (beta) (off)", "Sair"}));

  // The URL scheme is registered on every start, with the link as one argument.
  const QString entrada = ler(entradasXdg::arquivoProtocolo());
  // The four backslashes in this literal are two in the file, the escaped form of the dollar sign.
  // %u stands outside the quotes, where the desktop can replace it with the link.
  EXPECT_TRUE(entrada.contains(QStringLiteral("\nExec=\"/opt/Ondrel \\\\$x/ondrel\" %u\n"))) << entrada.toStdString();
  EXPECT_TRUE(entrada.contains(QStringLiteral("\nMimeType=x-scheme-handler/ondrel;\n")));
  EXPECT_TRUE(ler(entradasXdg::arquivoMimeapps()).contains(QStringLiteral("x-scheme-handler/ondrel=ondrel.desktop")));
  // No former entry: autostart stays off.
  EXPECT_FALSE(QFile::exists(entradasXdg::arquivoAutostart()));
}

TEST_F(DesktopTeste, OcultoNaoMostraJanela) {
  teste::esperar(d->iniciar(true));
  EXPECT_FALSE(janela.isVisible());
  // A hidden start still needs the tray, whose menu brings the window up.
  ASSERT_TRUE(d->bandeja());
  acao("abrir")->trigger();
  EXPECT_TRUE(janela.isVisible());
}

TEST_F(DesktopTeste, AssociacaoPreservaOMimeappsDoUsuario) {
  escrever(entradasXdg::arquivoMimeapps(),
           "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\nx-scheme-handler/ondrel=velho.desktop\n"
           "text/html=firefox.desktop\n");
  teste::esperar(d->iniciar(true));
  // The second start must find its own line and leave it, not append another. The old association
  // is replaced in place, and the other group and the text/html line keep their order.
  teste::esperar(d->iniciar(true));
  const QString m = ler(entradasXdg::arquivoMimeapps());
  EXPECT_EQ(m, QStringLiteral("[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                              "x-scheme-handler/ondrel=ondrel.desktop\ntext/html=firefox.desktop\n"));
}

TEST_F(DesktopTeste, AutostartMigracaoEMenu) {
  // The former entry means the user had autostart on. Starting removes it and writes a new one
  // with the current executable, keeping --oculto.
  escrever(entradasXdg::arquivoAutostartAntigo(), "[Desktop Entry]\nExec=/velho/halvar --oculto\n");
  teste::esperar(d->iniciar(true));
  EXPECT_FALSE(QFile::exists(entradasXdg::arquivoAutostartAntigo()));
  EXPECT_TRUE(ler(entradasXdg::arquivoAutostart()).contains(QStringLiteral("\nExec=\"/opt/Ondrel \\\\$x/ondrel\" --oculto\n")));
  EXPECT_TRUE(d->iniciaComWindows());
  EXPECT_TRUE(acao("iniciar")->isChecked());

  // The action works as a toggle on the file itself: the first trigger deletes the entry and the
  // second writes it again.
  acao("iniciar")->trigger();
  EXPECT_FALSE(QFile::exists(entradasXdg::arquivoAutostart()));
  EXPECT_FALSE(d->iniciaComWindows());
  EXPECT_FALSE(acao("iniciar")->isChecked());
  acao("iniciar")->trigger();
  EXPECT_TRUE(d->iniciaComWindows());

  // An entry switched off by the desktop's own settings counts as off.
  escrever(entradasXdg::arquivoAutostart(), "[Desktop Entry]\nExec=x\nHidden=true\n");
  EXPECT_FALSE(d->iniciaComWindows());
}

// Entries written by a program run against a configured site start it against that site.
TEST_F(DesktopTeste, EntradasLevamOSiteConfigurado) {
  struct Caso {
    const char* url;  // null: unset
    const char* prefixo;
  };
  // Only the origin is carried over, so the path and query of the second URL are dropped. The last
  // two rows need no prefix, because starting without the variable leads to the same site.
  const Caso casos[] = {
      {nullptr, ""},
      {"http://127.0.0.1:8123/caminho?x=1", R"(env "ONDREL_URL=http://127.0.0.1:8123" )"},
      {"https://ondrel.app", ""},
      {"http://outro.example", ""},  // refused by the program: it runs against the built-in origin
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.url ? c.url : "(unset)");
    if (c.url) qputenv("ONDREL_URL", c.url);
    else qunsetenv("ONDREL_URL");
    ASSERT_TRUE(entradasXdg::gravarAutostart(QStringLiteral("/opt/o/ondrel")));
    ASSERT_TRUE(entradasXdg::registrarProtocolo(QStringLiteral("/opt/o/ondrel")));
    const QString p = QString::fromUtf8(c.prefixo);
    EXPECT_TRUE(ler(entradasXdg::arquivoAutostart()).contains(QStringLiteral("\nExec=%1\"/opt/o/ondrel\" --oculto\n").arg(p)))
        << ler(entradasXdg::arquivoAutostart()).toStdString();
    // arg() fills in %1 only; %u is not a numbered place marker and stays as it is.
    EXPECT_TRUE(ler(entradasXdg::arquivoProtocolo()).contains(QStringLiteral("\nExec=%1\"/opt/o/ondrel\" %u\n").arg(p)))
        << ler(entradasXdg::arquivoProtocolo()).toStdString();
  }
  qunsetenv("ONDREL_URL");
}

TEST_F(DesktopTeste, AtalhosDaChamadaComUmEmUso) {
  teste::esperar(d->iniciar(false));
  // Set before the call begins, since the hotkeys are requested on entering it.
  atalhos->recusadas = {Qt::Key_M};
  teste::esperar(d->estadoDaChamada(true, true, false));
  // The refusal of M must not stop the attempt on D.
  EXPECT_EQ(atalhos->log, (QStringList{"+M", "+D"}));
  EXPECT_EQ(d->atalhosEmUso(), QStringList{QStringLiteral("Ctrl+Shift+M")});
  EXPECT_EQ(d->bandeja()->toolTip(), QStringLiteral("Ondrel — em chamada"));
  // The slice skips the open action and the first separator. The refused hotkey keeps its label in
  // the menu and adds a disabled row that names it.
  EXPECT_EQ(rotulosDoMenu().mid(2, 3), (QStringList{"Microfone ligado\tCtrl+Shift+M [x]", "Ensurdecer\tCtrl+Shift+D [ ]",
                                                     "Ctrl+Shift+M está em uso por outro programa (off)"}));
  atalhos->pressionar(Qt::Key_D);
  acao("mutar")->trigger();
  // The hotkey and the menu action reach the caller through the same signal.
  EXPECT_EQ(comandos, (QStringList{"ensurdecer", "mutar"}));

  // The same state twice does nothing; a change of the flags alone touches no hotkey.
  const int menus = d->menusMontados(), passos = d->passosDeAtalhos();
  teste::esperar(d->estadoDaChamada(true, true, false));
  EXPECT_EQ(d->menusMontados(), menus);
  teste::esperar(d->estadoDaChamada(true, false, true));
  EXPECT_EQ(d->passosDeAtalhos(), passos);
  EXPECT_EQ(d->menusMontados(), menus + 1);
  EXPECT_EQ(atalhos->log.size(), 2);  // no retry inside the call

  teste::esperar(d->estadoDaChamada(false, false, false));
  // M was never granted, so only D is given back.
  EXPECT_EQ(atalhos->log, (QStringList{"+M", "+D", "-D"}));
  EXPECT_TRUE(d->atalhosEmUso().isEmpty());
  EXPECT_EQ(d->bandeja()->toolTip(), QStringLiteral("Ondrel"));
  EXPECT_FALSE(acao("mutar")->isEnabled());
  // Back to the nine rows of the start, with the in-use notice gone.
  EXPECT_EQ(rotulosDoMenu().size(), 9);
}

TEST_F(DesktopTeste, PassosDeAtalhosNuncaSeSobrepoem) {
  teste::esperar(d->iniciar(true));
  // Three reports in a row, none awaited: the chain runs them in order, one at a time.
  auto a = d->estadoDaChamada(true, false, false);
  auto b = d->estadoDaChamada(false, false, false);
  auto c = d->estadoDaChamada(true, false, false);
  teste::esperar(std::move(a));
  teste::esperar(std::move(b));
  teste::esperar(std::move(c));
  // Each step ends before the next begins. The middle report is carried out too, although the last
  // state equals the first.
  EXPECT_EQ(atalhos->log, (QStringList{"+M", "+D", "-M", "-D", "+M", "+D"}));
  EXPECT_EQ(d->atalhosRegistrados(), 2);
}

TEST_F(DesktopTeste, NotificarRespeitaJanelaFocadaEForcar) {
  teste::esperar(d->iniciar(true));
  janela.show();
  janela.activateWindow();
  // Some platforms never give a test window the focus, so the check that a focused window
  // suppresses notices runs only when it was gained.
  const bool focou = teste::ate([&] { return janela.isActiveWindow(); }, 2000);
  if (focou) {
    teste::esperar(d->notificar(QStringLiteral("t"), QStringLiteral("c")));
    EXPECT_TRUE(avisos->avisos.isEmpty());
  }
  // The last argument forces the notice, whether or not the window has the focus.
  teste::esperar(d->notificar(QStringLiteral("forçada"), QStringLiteral("c"), {}, true));
  ASSERT_EQ(avisos->avisos.size(), 1);

  janela.hide();
  EXPECT_TRUE(d->escondida());
  QStringList ordem;
  // Visibility is read when the action runs, which is what reveals the order.
  teste::esperar(d->notificar(QStringLiteral("Ana"), QStringLiteral("<b>oi</b>"), [&] { ordem << (janela.isVisible() ? "visivel" : "oculta"); }));
  ASSERT_EQ(avisos->avisos.size(), 2);
  EXPECT_EQ(avisos->avisos[1].corpo, QStringLiteral("<b>oi</b>"));  // plain text; the service escapes
  avisos->avisos[1].clique();
  EXPECT_EQ(ordem, QStringList{QStringLiteral("visivel")});  // shown first, then the action
}

// Callers start a notice and forget it, so its texts are temporaries gone after the first
// suspension; a large text is reallocated at once by the next string of the same size.
TEST_F(DesktopTeste, NotificarSemEsperarGuardaOsTextos) {
  teste::esperar(d->iniciar(true));
  avisos->demorar = true;
  avisos->aceitar = false;  // falls through to the tray, which reads the texts again
  (void)d->notificar(QString(400, u'a'), QString(400, u'b'), {}, true);
  // Same length as the texts above, so these are likely to land in any memory those have freed and
  // overwrite it.
  const QString lixo1(400, u'x'), lixo2(400, u'y');
  ASSERT_TRUE(teste::ate([&] { return !avisos->avisos.isEmpty(); }, 2000));
  EXPECT_EQ(avisos->avisos[0].titulo, QString(400, u'a'));
  EXPECT_EQ(avisos->avisos[0].corpo, QString(400, u'b'));
  // Gives the suspended task time to receive the refusal and take the tray path while the fixture
  // is still alive.
  QTest::qWait(10);
}

TEST_F(DesktopTeste, FecharSemBandejaMinimiza) {
  // With a tray, closing need not minimize, so the expectations below would not apply.
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "a tray is present";
  teste::esperar(d->iniciar(false));
  janela.close();
  // Qt counts a minimized window as visible; a hidden one would leave the user no way back without
  // a tray.
  EXPECT_TRUE(janela.isVisible());
  EXPECT_TRUE(janela.isMinimized());
  EXPECT_TRUE(avisos->avisos.isEmpty());
}

// The hook may outlive the test that started it (a hanging request): it owns what it writes.
QCoro::Task<> pedirSaida(QUrl url, std::shared_ptr<QByteArray> resposta) {
  QNetworkAccessManager rede;
  QNetworkRequest pedido(url);
  pedido.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  // Declared after the manager and so destroyed before it. Both live in the coroutine frame until
  // the reply has been read.
  std::unique_ptr<QNetworkReply> r(rede.post(pedido, QByteArray(R"({"ligacao":"l1","motivo":"perdida"})")));
  auto fim = qCoro(r.get()).waitForFinished();
  co_await std::move(fim);
  *resposta = r->readAll();
}

TEST_F(DesktopTeste, SairGravaEsperaOGanchoELibera) {
  teste::ServidorHttp site;
  site.rota("/ligacao/sair", {200, "{\"ok\":true}", "application/json"});
  teste::esperar(d->iniciar(false));
  // Moved after the start, so the bounds found on disk later can only come from the quit or from
  // this change.
  janela.setGeometry(100, 120, 900, 650);
  teste::esperar(d->estadoDaChamada(true, true, false));
  auto resposta = std::make_shared<QByteArray>();
  int ganchos = 0;
  // This lambda is no coroutine; it only returns the task of pedirSaida, which holds its own
  // copies of the URL and the pointer.
  d->aoFechar = [&]() -> QCoro::Task<> {
    ++ganchos;
    return pedirSaida(QUrl(site.origem() + QStringLiteral("/ligacao/sair")), resposta);
  };
  // Left running on purpose: it has to be waiting for the hook when the second quit arrives.
  auto primeiro = d->sair();
  teste::esperar(d->sair());  // a second quit returns at once
  // Still empty, so the second call neither ended the program nor cut the first one short.
  EXPECT_FALSE(codigo);
  teste::esperar(std::move(primeiro));
  EXPECT_EQ(codigo, 0);
  EXPECT_EQ(ganchos, 1);
  EXPECT_EQ(*resposta, "{\"ok\":true}");
  EXPECT_EQ(site.pedidos.value(0).metodo, "POST");
  EXPECT_TRUE(atalhos->ativos.isEmpty());
  EXPECT_EQ(d->bandeja(), nullptr);
  EXPECT_FALSE(janela.isVisible());

  // The bounds are on disk before the end, not on the next event-loop turn.
  QFile f(armazem->caminho());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QJsonObject salvo = QJsonDocument::fromJson(f.readAll()).object();
  // The bounds are JSON text stored as a string inside the JSON object, hence the second parse.
  const auto janelaSalva = desktop::lerJanela(salvo.value(QStringLiteral("nativo:janela")).toString());
  ASSERT_TRUE(janelaSalva);
  EXPECT_EQ(janelaSalva->retangulo, QRectF(100, 120, 900, 650));

  // Closing during the quit does nothing.
  janela.show();
  janela.close();
  EXPECT_FALSE(janela.isVisible());
}

TEST_F(DesktopTeste, GanchoPenduradoAtrasaSo2s) {
  RelogioFalso relogio;
  teste::ServidorHttp site;
  // The last field keeps the request unanswered, so only the time limit can end the quit.
  site.rota("/ligacao/sair", {200, {}, "application/json", true});
  teste::esperar(d->iniciar(true));
  d->aoFechar = [&] { return pedirSaida(QUrl(site.origem() + QStringLiteral("/ligacao/sair")), std::make_shared<QByteArray>()); };
  auto saida = d->sair();
  // The request must have arrived before the clock moves, or the limit would be measured without a
  // hook under way.
  ASSERT_TRUE(teste::ate([&] { return site.pedidos.size() == 1; }));
  // One millisecond short of the limit nothing may happen; the next one, at 2000, ends the
  // program.
  relogio.avancar(1999);
  EXPECT_FALSE(codigo);
  relogio.avancar(1);
  EXPECT_EQ(codigo, 0);
  teste::esperar(std::move(saida));
}

TEST_F(DesktopTeste, SairIniciaOInstaladorPronto) {
  QTemporaryDir dir;
  teste::ServidorHttp site, arquivos(true);
  auto ssl = QSslConfiguration::defaultConfiguration();
  // The file server has its own certificate authority. It must be known before verificar starts
  // the download, or the TLS connection would be refused.
  ssl.addCaCertificate(arquivos.ca());
  QSslConfiguration::setDefaultConfiguration(ssl);
  const QString args = dir.filePath(QStringLiteral("args"));
  // Stands in for the installer and writes its arguments to a file. The format adds a space after
  // each one, which is why the expected text ends in a space.
  const QByteArray script = "#!/bin/sh\nprintf '%s ' \"$@\" > '" + args.toUtf8() + "'\n";
  arquivos.rota("/i.sh", {200, script});
  // The digest is computed from the very bytes the other server sends, so the download passes the
  // comparison.
  site.rota("/app/versao.json", {200, QJsonDocument(QJsonObject{{"versao", "0.9.12"}, {"minima", "0.9.0"},
                                                                {"url", arquivos.origem() + "/i.sh"},
                                                                {"sha256", QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex())}})
                                        .toJson()});
  Atualizador a;
  a.sufixoDominio = QStringLiteral(".0.0.1");
  a.pasta = dir.filePath(QStringLiteral("baixados"));
  a.origem = [&] { return site.origem(); };
  // With a call reported, the check stops at pronta and leaves the start of the installer to the
  // quit.
  a.emChamada = [] { return true; };
  teste::esperar(a.verificar());
  ASSERT_EQ(a.estado(), EstadoAtualizacao::pronta);
  d->atualizador = &a;
  teste::esperar(d->iniciar(true));
  teste::esperar(d->sair());
  EXPECT_EQ(codigo, 0);
  // The installer is a separate process that may still be running after the quit, so its output
  // has to be waited for.
  ASSERT_TRUE(teste::ate([&] { return QFile(args).size() > 0; }, 10000));
  EXPECT_EQ(ler(args), QStringLiteral("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS "));
}

}  // namespace
