// A sign-in's plug-in access and pages, with scripted answers on the test clock: the newest
// check alone writes, one retry after a failure at start, a lost page closes (an activity
// stays), the manage right follows the newest community, and no write without it.
#include <gtest/gtest.h>

#include "app/state/lobby.h"
#include "app/state/plugins_do_lobby.h"
#include "tests/foundation/sb_gravado.h"
#include "tests/state/falsos_lobby.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/relogio_falso.h"

namespace {

QJsonObject plugin(const QString& id) { return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("nome"), id}}; }

// An answer `ms` after it is asked, on the test clock.
template <typename T>
QCoro::Task<T> depois(QObject* contexto, int ms, T valor) {
  if (ms > 0) co_await esperar(contexto, ms);
  co_return valor;
}

QCoro::Task<void> pausa(QObject*) { co_return; }

struct Roteiro : QObject {
  struct Acesso {
    int ms;
    ResultadoPlugins r;
  };
  QList<Acesso> acessos;
  QHash<QString, QPair<int, bool>> gestao;  // community -> (ms, answer)
  int escritas = 0, encerrados = 0;
  std::optional<QString> urlNoNavegador, idNoNavegador;

  ServicosPlugins servicos() {
    ServicosPlugins s;
    s.listarPluginsLiberados = [this] {
      const Acesso a = acessos.isEmpty() ? Acesso{0, {}} : acessos.takeFirst();
      return depois(this, a.ms, a.r);
    };
    s.pluginsPodeGerirEm = [this](QString id) { return depois(this, gestao.value(id).first, gestao.value(id).second); };
    s.pluginsAdminOndrel = [this] { return depois(this, 0, false); };
    s.liberarPlugin = s.removerPlugin = [this](QString, QString) {
      ++escritas;
      return depois(this, 0, std::optional<QString>{});
    };
    s.pluginsDaComunidade = [this](QString, QSet<QString>) { return depois(this, 0, QSet<QString>{QStringLiteral("a")}); };
    s.listarPlugins = [this] { return depois(this, 0, QList<QJsonObject>{plugin(QStringLiteral("a"))}); };
    s.encerrarPluginWeb = [this] {
      ++encerrados;
      return pausa(this);
    };
    s.idNoNavegador = [this] { return idNoNavegador; };
    s.urlNoNavegador = [this] { return urlNoNavegador; };
    return s;
  }
};

struct Mundo {
  teste::SbGravado sb;  // a backend client that answers nothing (the home page's loads fail quietly)
  RelogioFalso relogio;
  Roteiro roteiro;
  Lobby lobby{QStringLiteral("eu"), QJsonObject{}, ServicosLobby{}};
  PluginsDoLobby* u = nullptr;
  void criar() { u = new PluginsDoLobby(&lobby, roteiro.servicos()); }
  void avancar(int ms) {
    relogio.avancar(ms);
    QCoreApplication::processEvents();
  }
};

TEST(PluginsDoLobby, SoAConferenciaMaisNovaEscreve) {
  Mundo m;
  m.roteiro.acessos = {{300, {{plugin(QStringLiteral("velho"))}, {}}}, {100, {{plugin(QStringLiteral("novo"))}, {}}}};
  m.criar();
  auto primeira = m.u->atualizarPluginsLiberados();
  auto segunda = m.u->atualizarPluginsLiberados();
  m.avancar(150);
  ASSERT_EQ(m.u->pluginsLiberados().size(), 1);
  EXPECT_TRUE(m.u->podeAbrirPlugin(QStringLiteral("novo")));
  m.avancar(300);
  // The older answer came later and wrote nothing.
  EXPECT_TRUE(m.u->podeAbrirPlugin(QStringLiteral("novo")));
  EXPECT_FALSE(m.u->podeAbrirPlugin(QStringLiteral("velho")));
  EXPECT_FALSE(teste::esperar(std::move(primeira)));
  EXPECT_TRUE(teste::esperar(std::move(segunda)));
}

TEST(PluginsDoLobby, UmaRetentativaDepoisDaFalhaDoInicio) {
  const ResultadoPlugins falha{{}, QStringLiteral("Não foi possível conferir o acesso a plugins.")};
  struct Caso {
    const char* nome;
    ResultadoPlugins segunda;
    int esperados;
  } casos[] = {{"a retentativa acha", {{plugin(QStringLiteral("a"))}, {}}, 1}, {"falha de novo", falha, 0}};
  for (const Caso& c : casos) {
    Mundo m;
    m.roteiro.acessos = {{0, falha}, {0, c.segunda}, {0, {{plugin(QStringLiteral("nunca"))}, {}}}};
    m.criar();
    m.u->iniciarPlugins();
    m.avancar(10);
    EXPECT_EQ(m.u->erroPlugins(), falha.erro) << c.nome;
    m.avancar(4900);
    EXPECT_EQ(m.roteiro.acessos.size(), 2) << c.nome;  // not yet
    m.avancar(200);
    EXPECT_EQ(m.u->pluginsLiberados().size(), c.esperados) << c.nome;
    // No further automatic try.
    m.avancar(60000);
    EXPECT_EQ(m.roteiro.acessos.size(), 1) << c.nome;
  }
  // A check that never answers fails at 9 s.
  Mundo m;
  m.roteiro.acessos = {{600000, {{plugin(QStringLiteral("a"))}, {}}}};
  m.criar();
  auto t = m.u->atualizarPluginsLiberados();
  m.avancar(9100);
  EXPECT_FALSE(teste::esperar(std::move(t)));
  EXPECT_EQ(m.u->erroPlugins(), QStringLiteral("Não foi possível conferir o acesso a plugins."));
}

TEST(PluginsDoLobby, AcessoPerdidoFechaAPaginaMasNaoAAtividade) {
  for (bool atividade : {false, true}) {
    Mundo m;
    m.roteiro.acessos = {{0, {{plugin(QStringLiteral("a"))}, {}}}, {0, {{}, {}}}};
    m.criar();
    teste::esperar(m.u->atualizarPluginsLiberados());
    if (atividade) {
      // An activity the browser still shows, opened from an invitation.
      m.roteiro.idNoNavegador = QStringLiteral("a");
      m.roteiro.urlNoNavegador = QStringLiteral("https://x.test/ativ/1");
      m.lobby.definirTela(QStringLiteral("plugin"));
    } else {
      m.u->abrirPlugin(QStringLiteral("a"));
    }
    ASSERT_EQ(m.lobby.tela(), QStringLiteral("plugin"));
    teste::esperar(m.u->atualizarPluginsLiberados());
    m.avancar(10);
    EXPECT_EQ(m.roteiro.encerrados, atividade ? 0 : 1) << atividade;
    EXPECT_EQ(m.lobby.tela(), atividade ? QStringLiteral("plugin") : QStringLiteral("inicio")) << atividade;
    EXPECT_FALSE(m.u->pluginAberto()) << atividade;
  }
}

TEST(PluginsDoLobby, GestaoDaComunidadeMaisNovaESemEscritaSemDireito) {
  Mundo m;
  m.roteiro.gestao = {{QStringLiteral("c1"), {300, true}}, {QStringLiteral("c2"), {100, false}}};
  m.criar();
  // Without the right: the text, and nothing written.
  LobbyEmTeste::comunidadeAtiva(m.lobby, QJsonObject{{QStringLiteral("id"), QStringLiteral("c2")}});
  auto negado = m.u->alternarPlugin(QStringLiteral("a"), true);
  m.avancar(200);
  EXPECT_EQ(teste::esperar(std::move(negado)), QStringLiteral("Você não tem permissão para gerenciar plugins nesta comunidade."));
  EXPECT_EQ(m.roteiro.escritas, 0);

  // Two quick switches: the slower answer of the first community does not count for the second.
  LobbyEmTeste::comunidadeAtiva(m.lobby, QJsonObject{{QStringLiteral("id"), QStringLiteral("c1")}});
  auto c1 = m.u->atualizarGestaoPlugins();
  LobbyEmTeste::comunidadeAtiva(m.lobby, QJsonObject{{QStringLiteral("id"), QStringLiteral("c2")}});
  auto c2 = m.u->atualizarGestaoPlugins();
  m.avancar(400);
  EXPECT_FALSE(teste::esperar(std::move(c1)));
  EXPECT_FALSE(teste::esperar(std::move(c2)));
  EXPECT_FALSE(m.u->euPodeGerirPlugins());

  // With it: written, and the community's set reloaded.
  LobbyEmTeste::comunidadeAtiva(m.lobby, QJsonObject{{QStringLiteral("id"), QStringLiteral("c1")}});
  auto sim = m.u->alternarPlugin(QStringLiteral("a"), true);
  m.avancar(400);
  EXPECT_EQ(teste::esperar(std::move(sim)), std::nullopt);
  EXPECT_EQ(m.roteiro.escritas, 1);
  EXPECT_TRUE(m.u->euPodeGerirPlugins());
  EXPECT_TRUE(m.u->pluginsDaComunidade().contains(QStringLiteral("a")));
}

TEST(PluginsDoLobby, PluginsPessoaisSemAcessoAvisam) {
  Mundo m;
  m.roteiro.acessos = {{0, {{}, {}}}};
  m.criar();
  QStringList toasts;
  m.lobby.toast = [&](const QString& t) { toasts << t; };
  teste::esperar(m.u->abrirPluginsPessoais());
  EXPECT_EQ(toasts, QStringList{QStringLiteral("Você não tem acesso a este plugin.")});
  EXPECT_EQ(m.lobby.tela(), QStringLiteral("inicio"));
  // With access: the screen opens outside any community.
  m.roteiro.acessos = {{0, {{plugin(QStringLiteral("a"))}, {}}}};
  LobbyEmTeste::comunidadeAtiva(m.lobby, QJsonObject{{QStringLiteral("id"), QStringLiteral("c1")}});
  teste::esperar(m.u->abrirPluginsPessoais());
  EXPECT_EQ(m.lobby.tela(), QStringLiteral("plugins-pessoais"));
  EXPECT_FALSE(m.lobby.comunidadeAtiva());
  EXPECT_TRUE(m.u->pluginsPessoaisAbertos());
}

}  // namespace
