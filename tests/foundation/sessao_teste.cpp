#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/foundation/sessao_backend.h"
#include "app/foundation/prefs.h"
#include "app/foundation/sessao_local.h"
#include "tests/foundation/sb_gravado.h"

namespace {

const QString kChave = QStringLiteral("sb-127-auth-token");

TEST(SessaoLocal, SoPersisteComContinuarConectado) {
  auto cofre = std::make_shared<supabase::ArmazemSessaoMemoria>();
  bool continuar = true;
  SessaoLocal s(cofre, [&continuar] { return continuar; });
  teste::esperar(s.gravar(kChave, QStringLiteral("v1")));
  EXPECT_EQ(cofre->valor(kChave), QStringLiteral("v1"));
  continuar = false;
  teste::esperar(s.gravar(kChave, QStringLiteral("v2")));
  EXPECT_FALSE(cofre->valor(kChave));
  continuar = true;
  teste::esperar(s.gravar(kChave, QStringLiteral("v3")));
  EXPECT_EQ(teste::esperar(s.ler(kChave)), QStringLiteral("v3"));
}

TEST(ChaveiroSistema, SemSecretServiceFicaSoNaMemoria) {
  // Nothing else in this program talks to D-Bus.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ondrel-teste");
  ChaveiroSistema chaveiro(QStringLiteral("OndrelTeste"));
  teste::esperar(chaveiro.gravar(kChave, QStringLiteral("v")));
  EXPECT_FALSE(chaveiro.persistente());
  EXPECT_EQ(teste::esperar(chaveiro.ler(kChave)), QStringLiteral("v"));
  teste::esperar(chaveiro.remover(kChave));
  EXPECT_EQ(teste::esperar(chaveiro.ler(kChave)), std::nullopt);
}

TEST(SessaoBackend, InicioComContinuarDesligadoApagaASessaoGuardada) {
  teste::SbGravado fx(false);
  teste::esperar(fx.cofre->gravar(kChave, QString::fromUtf8(teste::respostaDeToken(QStringLiteral("u1"), 2'000'000'000))));
  dados::prefsLocais()->gravar(QStringLiteral("auth:continuar-conectado"), false);
  teste::esperar(iniciarSupabase());
  EXPECT_FALSE(continuarConectado());
  EXPECT_FALSE(fx.cofre->valor(kChave));
  EXPECT_FALSE(tokenAtual());
  EXPECT_EQ(sb().auth().chaveArmazem(), kChave);

  // A sign-in now lives in memory only; turning the choice on persists at the next sign-in.
  fx.entrar();
  EXPECT_TRUE(tokenAtual());
  EXPECT_FALSE(fx.cofre->valor(kChave));
  definirContinuarConectado(true);
  EXPECT_EQ(dados::prefsLocais()->verdade(QStringLiteral("auth:continuar-conectado")), true);
  fx.entrar();
  EXPECT_TRUE(fx.cofre->valor(kChave));

  // A restart restores it.
  sessao_backend::encerrar();
  teste::esperar(iniciarSupabase());
  EXPECT_EQ(tokenAtual(), QStringLiteral("AT1"));
  EXPECT_EQ(sb().auth().sessao()->usuarioId(), QStringLiteral("u1"));
}

// Test presets follow the site's preview flag, else the signed-in user among its testers.
TEST(PresetsDeTeste, SitePreviewOuUsuarioTestador) {
  struct Caso {
    const char* nome;
    bool preview;
    QStringList testadores;
    const char* usuario;  // null: no session
    bool disponivel;
  };
  const QList<Caso> casos{
      {"fora da lista", false, {QStringLiteral("u2")}, "u1", false},
      {"na lista", false, {QStringLiteral("u2"), QStringLiteral("u1")}, "u1", true},
      {"sem sessão", false, {QStringLiteral("u1")}, nullptr, false},
      {"site de prévia", true, {}, "u1", true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::SbGravado fx;
    ConfigSite cfg = teste::configLocal();
    cfg.ehPreview = c.preview;
    cfg.presetsTesteIds = c.testadores;
    definirConfig(cfg);
    if (c.usuario) fx.entrar(QString::fromLatin1(c.usuario));
    Prefs& p = Prefs::i();
    p.recarregar();
    p.definir(QStringLiteral("qualidadeTela"), QStringLiteral("720p60"));
    EXPECT_EQ(presetDisponivel(QStringLiteral("720p60")), c.disponivel);
    EXPECT_EQ(p.nomeDoPresetDaTela(), c.disponivel ? QStringLiteral("720p60") : QStringLiteral("720p"));
    EXPECT_EQ(p.presetDaTela().frameRate, c.disponivel ? 60 : 30);
    EXPECT_TRUE(presetDisponivel(QStringLiteral("720p")));
  }
}

TEST(SessaoBackend, PrimeiroInicioMantemOPadraoLigado) {
  teste::SbGravado fx;
  EXPECT_TRUE(continuarConectado());
  fx.entrar();
  EXPECT_TRUE(fx.cofre->valor(kChave));
}

TEST(SessaoBackend, TokenValidoRenovaPertoDaExpiracao) {
  teste::SbGravado fx;
  fx.entrar();
  fx.relogio.agora = fx.relogio.agora.addSecs(3600 - 30);
  fx.rede->definirRoteiro([&fx](const supabase::PedidoHttp&) {
    return supabase::TransporteGravador::json(200, teste::respostaDeToken(QStringLiteral("u1"), fx.relogio.agora.toSecsSinceEpoch() + 3600,
                                                                           QStringLiteral("AT2")));
  });
  EXPECT_EQ(tokenAtual(), QStringLiteral("AT1"));
  EXPECT_EQ(teste::esperar(tokenValido()), QStringLiteral("AT2"));
}

TEST(Identidade, VersaoDoArquivo) {
  QTemporaryDir dir;
  auto arquivo = [&](const QByteArray& conteudo) {
    const QString caminho = dir.filePath(QStringLiteral("VERSAO.txt"));
    QFile f(caminho);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(conteudo);
    return caminho;
  };
  EXPECT_EQ(versaoDoArquivo(arquivo("\n   \n  1.2.3 (beta)  \nlixo\n")), QStringLiteral("1.2.3 (beta)"));
  EXPECT_EQ(versaoDoArquivo(arquivo(QByteArray(200, 'v'))), QString(120, QLatin1Char('v')));
  EXPECT_EQ(versaoDoArquivo(arquivo("\n \n")), QString());
  EXPECT_EQ(versaoDoArquivo(dir.filePath(QStringLiteral("nao-existe.txt"))), QStringLiteral("dev"));
  EXPECT_EQ(versaoDoApp(), QStringLiteral("dev"));  // none beside the test program
}

TEST(Identidade, PeerTopicoEDesempate) {
  EXPECT_EQ(meuPeerId().size(), 36);
  EXPECT_EQ(meuPeerId(), meuPeerId());
  EXPECT_EQ(QUuid::fromString(meuPeerId()).version(), QUuid::Random);
  EXPECT_EQ(salaTopic(QStringLiteral(" Lig-AB ")), QStringLiteral("sala: Lig-AB "));

  const QString eu = QStringLiteral("m");
  struct Caso {
    std::optional<OutraSessao> outra;
    bool perco;
  };
  const QList<Caso> casos{
      {std::nullopt, false},
      {OutraSessao{QStringLiteral("a"), 1001}, true},   // joined later
      {OutraSessao{QStringLiteral("z"), 999}, false},   // joined earlier
      {OutraSessao{QStringLiteral("z"), 1000}, true},   // same ms, its key sorts after mine
      {OutraSessao{QStringLiteral("a"), 1000}, false},  // same ms, its key sorts before
      {OutraSessao{QStringLiteral("M"), 1000}, false},  // code-unit order: "M" < "m"
  };
  for (const Caso& c : casos) EXPECT_EQ(perdiAChamada(eu, 1000, c.outra), c.perco) << (c.outra ? c.outra->chave.toStdString() : "none");
}

}  // namespace
