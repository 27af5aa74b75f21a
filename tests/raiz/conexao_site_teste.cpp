// A running app whose site goes away and comes back on the same port: the lost-connection strip
// shows with everything laid below it and nobody shown present, and both mend once the realtime
// socket opens again.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/calls/presenca.h"
#include "app/foundation/armazem_local.h"
#include "app/foundation/dados.h"
#include "app/foundation/sessao_backend.h"
#include "app/raiz/raiz_ondrel.h"
#include "app/screens/shell/app_ondrel.h"
#include "app/screens/shell/conteudo.h"
#include "app/screens/shell/faixa_sem_conexao.h"
#include "app/screens/shell/painel_usuario.h"
#include "app/screens/shell/trilho.h"
#include "app/state/lobby.h"
#include "app/state/presenca_do_lobby_real.h"
#include "app/ui/avatar.h"
#include "app/ui/ponto_status.h"
#include "supabase/auth.h"
#include "supabase/cliente.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

namespace {

// Reads the dot on the signed-in user's own avatar. A panel without an avatar gives an empty
// string, which equals neither "online" nor "offline", so the comparison fails with a readable
// value instead of a null dereference.
QString meuStatus(shell::AppOndrel* app) {
  AvatarComStatus* a = app->trilho()->painel()->avatarComStatus();
  return a ? a->ponto()->status() : QString();
}

}  // namespace

TEST(ConexaoNoSite, SiteQueSaiEVoltaMostraEApagaASemConexao) {
  teste::SiteDeTeste& site = teste::SiteDeTeste::i();
  // The site's address and an empty data folder are in place before the root is built, because its
  // start-up begins from them.
  qputenv("ONDREL_URL", site.origem().toUtf8());
  QTemporaryDir casa;
  qputenv("XDG_DATA_HOME", casa.filePath(QStringLiteral("d")).toLocal8Bit());
  dados::definirPrefsLocais(std::make_unique<ArmazemMemoria>());
  // As the program wires it: the signed-in state announces and reads the process's presence.
  ServicosLobby::padrao().presenca = presencaDoLobbyDoProcesso();
  RaizOndrel raiz(ServicosRaiz::padrao());
  raiz.resize(1280, 800);
  raiz.show();
  ASSERT_TRUE(teste::ate([&] { return raiz.fase() == Fase::entrada; }, 20000));

  // The account is made and given its profile row with the service role before anyone signs in, so
  // the root finds a complete profile and can go on to the app phase awaited below.
  const teste::UsuarioTeste ana = site.criarUsuario();
  site.sqlServico(QStringLiteral("insert into people.profiles (id, apelido) values ($1, 'ana_conexao')"), {ana.id});
  // Signing in goes straight through the client, not the form. The root is told separately by
  // entrar(), which needs the session to exist already.
  ASSERT_TRUE(teste::esperar(sb().auth().entrarComSenha(ana.email, ana.senha)).sessao.has_value());
  raiz.entrar();
  ASSERT_TRUE(teste::ate([&] { return raiz.fase() == Fase::app; }));
  auto* app = qobject_cast<shell::AppOndrel*>(raiz.telaAtual());
  ASSERT_NE(app, nullptr);
  shell::FaixaSemConexao* faixa = app->faixaSemConexao();
  // Looks the entry up again at each call, so the same lambda serves as a condition to wait for
  // and, after the site stops, as a check that the entry is gone.
  const auto presente = [&] { return Presenca::i().porPessoa().achar(ana.id) != nullptr; };
  ASSERT_TRUE(teste::ate(presente, 20000)) << "the own entry is tracked once the socket is up; topics: "
                                           << Presenca::i().topicos().join(QLatin1Char(' ')).toStdString()
                                           << " payload: " << Presenca::i().meuPayload().has_value()
                                           << " socket: " << int(sb().realtime().estadoSocket());
  EXPECT_TRUE(faixa->isHidden());
  EXPECT_EQ(app->trilho()->y(), 0);
  EXPECT_EQ(meuStatus(app), QStringLiteral("online"));

  site.parar();
  // Only the strip is waited for. The checks after it run at once, so layout, presence and own
  // status must already be right when the strip becomes visible.
  ASSERT_TRUE(teste::ate([&] { return faixa->isVisible(); }, 30000));
  EXPECT_EQ(faixa->titulo(), QStringLiteral("Sem conexão"));
  EXPECT_EQ(faixa->texto(), QStringLiteral("O Ondrel não conseguiu falar com o servidor. Tentando de novo a cada 5 segundos…"));
  // The strip's height follows from its width, since its text may wrap; it spans the shell from
  // the top left corner.
  EXPECT_EQ(faixa->geometry(), QRect(0, 0, app->width(), faixa->heightForWidth(app->width())));
  EXPECT_GT(faixa->height(), 30);
  EXPECT_EQ(app->trilho()->y(), faixa->height()) << "the strip covers nothing: the shell lies below it";
  // QRect::bottom() is top + height - 1, so content that reaches the end of a shell 800 high has
  // its bottom at 799. A shell pushed down without shrinking would end below that.
  EXPECT_EQ(app->conteudo()->geometry().bottom(), app->height() - 1);
  EXPECT_FALSE(presente()) << "entries of a lost socket are stale";
  EXPECT_EQ(meuStatus(app), QStringLiteral("offline"));
  EXPECT_EQ(raiz.fase(), Fase::app) << "the app stays as it was";

  ASSERT_TRUE(site.voltar());
  ASSERT_TRUE(teste::ate([&] { return faixa->isHidden(); }, 40000));
  EXPECT_EQ(app->trilho()->y(), 0);
  // Checked before the presence entry is awaited: the own status mends together with the strip,
  // while the entry needs the channels to join again and gets its own wait.
  EXPECT_EQ(meuStatus(app), QStringLiteral("online"));
  EXPECT_TRUE(teste::ate(presente, 30000)) << "the channels join again and the entry is tracked again";
}
