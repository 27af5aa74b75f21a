// The program as it wires itself (the application entry inside a real engine and main window)
// against the site's demo world, signed in: what a person sees of a community's chat at the
// window sizes people use.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/foundation/sessao_backend.h"
#include "app/raiz/principal.h"
#include "app/raiz/raiz_ondrel.h"
#include "app/screens/shell/app_ondrel.h"
#include "app/screens/shell/conteudo.h"
#include "app/screens/social/chat_view.h"
#include "app/screens/social/tela_chat.h"
#include "app/state/chat_estado.h"
#include "app/state/lobby.h"
#include "engine/motor.h"
#include "host/janela_principal.h"
#include "host/plugins_registrados.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"
#include "tests/screens/controles_cobertos.h"
#include "tests/screens/por_nome.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

namespace {

// Starts the program and signs in once for the whole suite. The tests share the window, the
// session and the open channel, so each one opens its channel and sets its width itself instead of
// relying on what the test before it left.
class ProgramaNoSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The demo option is given before i() is first used here, so that the site comes up with the
    // demo world.
    teste::SiteDeTeste::configurar({QStringLiteral("--com-demo")});
    teste::SiteDeTeste& site = teste::SiteDeTeste::i();
    // Static, so the folder outlives this function and stays there while the tests run.
    static QTemporaryDir casa;
    qputenv("XDG_DATA_HOME", casa.filePath(QStringLiteral("d")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", casa.filePath(QStringLiteral("c")).toLocal8Bit());
    qputenv("ONDREL_URL", site.origem().toUtf8());
    janela = new hospedeiro::JanelaPrincipal;
    motor = new engine::Motor({QStringLiteral("--oculto")}, janela->areaConteudo());
    hospedeiro::registrarPlugins(motor->plugins(), {janela, motor});
    ASSERT_EQ(principal(motor), 0);
    // The root is stored by the condition itself. While the window has no such child the pointer
    // is null, and && keeps fase() from being called on it.
    ASSERT_TRUE(teste::ate([] { return (raiz = janela->findChild<RaizOndrel*>()) && raiz->fase() == Fase::entrada; }, 20000));

    QFile f(site.diretorio() + QStringLiteral("/contas-demo.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString senha;
    for (const QByteArray& l : f.readAll().split('\n'))
      if (l.startsWith("ana@demo.ondrel ")) senha = QString::fromUtf8(l.mid(l.indexOf(' ') + 1).trimmed());
    ASSERT_TRUE(teste::esperar(sb().auth().entrarComSenha(QStringLiteral("ana@demo.ondrel"), senha)).sessao.has_value());
    raiz->entrar();
    ASSERT_TRUE(teste::ate([] { return raiz->fase() == Fase::app && raiz->lobby(); }, 20000));
    janela->show();
    demo = site.sqlServico(QStringLiteral("select id::text as id from public.comunidades where slug = 'demo'"))
               .at(0).toObject().value(QStringLiteral("id")).toString();
    ASSERT_FALSE(demo.isEmpty());
  }
  static void TearDownTestSuite() {
    // The root and its screens are children of the window and go with it.
    delete janela;
    janela = nullptr;
  }

  // Searched for at each call instead of kept, so it is null while there is no shell and follows
  // one that is replaced.
  static shell::AppOndrel* app() { return janela->findChild<shell::AppOndrel*>(); }
  // Null without a shell and also when the content shows another kind of screen, which lets the
  // waits use it as a condition.
  static social::TelaChat* telaChat() { return qobject_cast<social::TelaChat*>(app() ? app()->conteudo()->tela() : nullptr); }
  // The demo community's first text channel, its messages loaded.
  static void abrirOGeral() {
    // Two waits are needed: the community must be in the loaded list before it can be selected,
    // and its chat is ready only once it is subscribed, has stopped loading and is on screen.
    Lobby* l = raiz->lobby();
    ASSERT_TRUE(teste::ate([l] {
      for (const QJsonObject& c : l->comunidades())
        if (c.value(QStringLiteral("id")).toString() == demo) return true;
      return false;
    }, 20000));
    teste::esperar(l->selecionarComunidade(demo));
    ASSERT_TRUE(teste::ate([l] {
      // The chat is asked for on each pass because selecting a community may change it; a null or
      // different kind of chat just keeps the wait going.
      auto* c = qobject_cast<ChatEstado*>(l->chat());
      return c && c->jaAssinado() && !c->carregando() && telaChat();
    }, 20000));
  }
  static void largura(int w) {
    janela->resize(w, 760);
    // A resize takes effect later and may start a slide of the content. Positions read in the
    // middle of it would be wrong, so the animation must end and the pending events are then
    // handled.
    ASSERT_TRUE(teste::ate([w] { return app() && app()->window()->width() == w && !app()->conteudo()->animando(); }));
    QCoreApplication::processEvents();
  }

  static inline hospedeiro::JanelaPrincipal* janela = nullptr;
  static inline engine::Motor* motor = nullptr;
  static inline RaizOndrel* raiz = nullptr;
  static inline QString demo;
};

}  // namespace

TEST_F(ProgramaNoSite, NadaCobreUmControleDoChatEmNenhumaLargura) {
  abrirOGeral();
  Lobby* l = raiz->lobby();
  for (bool membros : {true, false}) {
    // Toggled only when it differs, so the loop works from either starting state. Two states at
    // four widths make eight layouts.
    if (l->membrosVisiveis() != membros) l->alternarMembros();
    for (int w : {600, 900, 1100, 1400}) {
      largura(w);
      ASSERT_NE(telaChat(), nullptr);
      // Finding the send button first proves that the chat is really laid out; an empty screen
      // would have no covered controls either and would pass.
      QWidget* enviar = teste::achar(telaChat(), QStringLiteral("Enviar"));
      ASSERT_NE(enviar, nullptr) << w;
      EXPECT_EQ(app()->colunaMembros() != nullptr, membros) << w;
      // A toast lies over everything for its few seconds (here: the keychain this machine lacks).
      const QStringList cobertos = teste::controlesCobertos(janela, [](QWidget* w) { return w->objectName() == QLatin1String("toast"); });
      // The names are joined into one text so that a failure lists the covered controls.
      EXPECT_EQ(cobertos.join(QLatin1Char('\n')).toStdString(), "") << "width " << w << (membros ? ", members shown" : ", members hidden");
    }
  }
}

TEST_F(ProgramaNoSite, NaJanelaEstreitaOCabecalhoDoChatAbreAGaveta) {
  abrirOGeral();
  const QString nome = QStringLiteral("Abrir a lista de conversas e canais");
  largura(900);
  EXPECT_EQ(teste::achar(telaChat(), nome), nullptr) << "a medium window shows the channel column itself";
  largura(600);
  QWidget* gaveta = teste::achar(telaChat(), nome);
  // The same chat screen gains the button just from the window becoming narrower.
  ASSERT_NE(gaveta, nullptr);
  EXPECT_FALSE(app()->gavetaVisivel());
  teste::clicar(gaveta);
  EXPECT_TRUE(app()->gavetaVisivel());
  // Another channel from the drawer: it closes, and the new chat has the button too.
  Lobby* l = raiz->lobby();
  // Picks a text channel other than the open one. There is no break, so with several the last one
  // is taken; voice channels are passed over because they would not open a chat.
  std::optional<QJsonObject> outro;
  for (const QJsonObject& c : l->canais())
    if (c.value(QStringLiteral("tipo")).toString() == QLatin1String("texto") &&
        c.value(QStringLiteral("id")) != l->canalAberto()->value(QStringLiteral("id")))
      outro = c;
  ASSERT_TRUE(outro.has_value());
  l->abrirCanal(*outro);
  // The screen is looked up afresh after the change, so the last check reads the new channel's
  // header.
  ASSERT_TRUE(teste::ate([] { return !app()->gavetaVisivel() && telaChat(); }));
  EXPECT_NE(teste::achar(telaChat(), nome), nullptr);
}
