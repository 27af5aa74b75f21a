/*
 * Checks how a session is kept, restored, renewed and dropped, using fakes in place of the site
 * and the desktop keychain. Saves pass through the "stay connected" choice, then a memory copy
 * that answers at once, and then the keychain in the background. Tests therefore look at the
 * immediate result first and run the event loop until the keychain work is over before checking
 * what was stored. The later tests cover rules that depend on the signed-in user, the clock, a
 * version file or another device in the same call.
 */
#include <gtest/gtest.h>

#include <QHash>
#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include "app/foundation/sessao_backend.h"
#include "app/foundation/prefs.h"
#include "app/foundation/sessao_local.h"
#include "tests/foundation/sb_gravado.h"

namespace {

// Must equal the key the client derives from the address in configLocal(); the test that starts
// with the choice off checks this.
const QString kChave = QStringLiteral("sb-127-auth-token");

TEST(SessaoLocal, SoPersisteComContinuarConectado) {
  auto cofre = std::make_shared<supabase::ArmazemSessaoMemoria>();
  bool continuar = true;
  // The choice comes as a callback because it is asked again at each write, so a change takes
  // effect without a new object.
  SessaoLocal s(cofre, [&continuar] { return continuar; });
  teste::esperar(s.gravar(kChave, QStringLiteral("v1")));
  EXPECT_EQ(cofre->valor(kChave), QStringLiteral("v1"));
  continuar = false;
  teste::esperar(s.gravar(kChave, QStringLiteral("v2")));
  // Writing with the choice off also removes the stored "v1"; leaving it would bring an old
  // session back at the next start.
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
  // Read before the keychain has had time to answer, so the value comes from memory.
  EXPECT_EQ(teste::esperar(chaveiro.ler(kChave)), QStringLiteral("v"));
  ASSERT_TRUE(teste::ate([&] { return !chaveiro.ocupado(); }, 20000));
  EXPECT_FALSE(chaveiro.persistente());
  EXPECT_EQ(teste::esperar(chaveiro.ler(kChave)), QStringLiteral("v"));
  teste::esperar(chaveiro.remover(kChave));
  EXPECT_EQ(teste::esperar(chaveiro.ler(kChave)), std::nullopt);
}

// The desktop's keychain, faked: it answers each call as told, or holds it until released.
class ChaveiroFalso : public ChaveiroPlataforma {
 public:
  using R = ChaveiroPlataforma::Resultado;
  R resposta = R::ok;
  bool segurar = false;  // hold each call until `soltar()`, then give `semResposta`
  int chamadas = 0;
  QHash<QString, QString> guardados;
  QTimer porta;

  ChaveiroFalso() { porta.setSingleShot(true); }
  // The timer fires from the event loop, not inside this call, so the caller must run the loop
  // afterwards. Just the calls already waiting are released; a later one waits for another
  // soltar().
  void soltar() { porta.start(0); }

  QCoro::Task<Leitura> ler(QString, QString chave) override {
    const R r = co_await responder();
    // A successful read of a key that was not stored becomes `ausente`, while a failure is passed
    // on as it is.
    co_return Leitura{r == R::ok && !guardados.contains(chave) ? R::ausente : r, guardados.value(chave)};
  }
  QCoro::Task<R> gravar(QString, QString chave, QString valor) override {
    const R r = co_await responder();
    if (r == R::ok) guardados.insert(chave, valor);
    co_return r;
  }
  QCoro::Task<R> remover(QString, QString chave) override {
    const R r = co_await responder();
    if (r == R::ok) guardados.remove(chave);
    co_return r;
  }

 private:
  // A held call ends in `semResposta` whatever `resposta` says, so it does not touch `guardados`.
  QCoro::Task<R> responder() {
    ++chamadas;
    if (!segurar) co_return resposta;
    co_await qCoro(&porta, &QTimer::timeout);
    co_return R::semResposta;
  }
};

// Shows whether a task finished before control came back to the caller. `fim` must stay alive
// until the task ends.
QCoro::Task<void> marcarAoFim(QCoro::Task<void> t, bool* fim) {
  co_await std::move(t);
  *fim = true;
}

// A sign-in persists through "Continuar conectado"; whatever the keychain does, the write is
// done at once, the keychain is asked once for the latest value, and a keychain that cannot keep
// it is said so once and not asked again.
TEST(ChaveiroSistema, SessaoNuncaEsperaPeloChaveiro) {
  using R = ChaveiroPlataforma::Resultado;
  struct Caso {
    const char* nome;
    R resposta;
    bool segurar;
    bool guarda;
  };
  const QList<Caso> casos{
      {"responde", R::ok, false, true},
      {"falha", R::falha, false, false},
      {"não responde", R::ok, true, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    auto falso = std::make_shared<ChaveiroFalso>();
    falso->resposta = c.resposta;
    falso->segurar = c.segurar;
    int avisos = 0;
    auto cofre = std::make_shared<ChaveiroSistema>(QStringLiteral("OndrelTeste"), falso, [&avisos] { ++avisos; });
    SessaoLocal sessao(cofre, [] { return true; });

    // Two sign-ins in a row; neither waits on the keychain.
    for (const QString& v : {QStringLiteral("s1"), QStringLiteral("s2")}) {
      bool fim = false;
      marcarAoFim(sessao.gravar(kChave, v), &fim);
      // No event loop has run since the call, so this holds just when the write did not wait on
      // the keychain.
      EXPECT_TRUE(fim) << v.toStdString();
    }
    EXPECT_EQ(teste::esperar(sessao.ler(kChave)), QStringLiteral("s2"));
    if (c.segurar) {
      // The call for "s1" is still held, so "s2" has to wait its turn instead of starting a second
      // one.
      EXPECT_EQ(falso->chamadas, 1);
      falso->soltar();
    }
    ASSERT_TRUE(teste::ate([&] { return !cofre->ocupado(); }));
    EXPECT_EQ(cofre->persistente(), c.guarda);
    // Only the newest value counts: "s2" must replace "s1" if that was stored first. An absent key
    // reads as a null string.
    EXPECT_EQ(falso->guardados.value(kChave), c.guarda ? QStringLiteral("s2") : QString());
    EXPECT_EQ(avisos, c.guarda ? 0 : 1);
    // At most one call for "s1" and one for "s2". After a failure or no answer there is no second
    // one.
    EXPECT_LE(falso->chamadas, 2);

    // Later sign-ins of this run: the session stays in memory, no second question or notice.
    const int antes = falso->chamadas;
    teste::esperar(sessao.gravar(kChave, QStringLiteral("s3")));
    ASSERT_TRUE(teste::ate([&] { return !cofre->ocupado(); }));
    EXPECT_EQ(teste::esperar(sessao.ler(kChave)), QStringLiteral("s3"));
    // A working keychain gets one more write, for "s3". One that was given up on gets none, so the
    // count stays.
    EXPECT_EQ(falso->chamadas, c.guarda ? antes + 1 : antes);
    EXPECT_EQ(avisos, c.guarda ? 0 : 1);

    // A restart finds it only where the keychain kept it.
    ChaveiroSistema outro(QStringLiteral("OndrelTeste"), falso);
    // A new object has no memory copy and must ask the keychain. Holding is turned off so that it
    // answers: with "s3" where it was kept, `ausente` after the held case, and `falha` in the
    // failing one.
    falso->segurar = false;
    EXPECT_EQ(teste::esperar(outro.ler(kChave)), c.guarda ? std::optional<QString>(QStringLiteral("s3")) : std::nullopt);
  }
}

TEST(SessaoBackend, InicioComContinuarDesligadoApagaASessaoGuardada) {
  teste::SbGravado fx(false);
  // Expires at 2,000,000,000 s, well after the fixed clock's 1,800,000,000, so the session is
  // dropped because of the choice and not its age.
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
    // A new fixture per case, so no session or preference carries over from the case before.
    teste::SbGravado fx;
    ConfigSite cfg = teste::configLocal();
    cfg.ehPreview = c.preview;
    cfg.presetsTesteIds = c.testadores;
    definirConfig(cfg);
    if (c.usuario) fx.entrar(QString::fromLatin1(c.usuario));
    Prefs& p = Prefs::i();
    // Prefs is one object for the whole process and must read again from the store this fixture
    // has just installed.
    p.recarregar();
    p.definir(QStringLiteral("qualidadeTela"), QStringLiteral("720p60"));
    EXPECT_EQ(presetDisponivel(QStringLiteral("720p60")), c.disponivel);
    // The saved choice is "720p60" in each case. Where it is not available, the name falls back to
    // "720p" and the rate to 30.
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
  // Moves the clock to 30 s before the expiry: 1,800,003,570 against 1,800,003,600.
  fx.relogio.agora = fx.relogio.agora.addSecs(3600 - 30);
  fx.rede->definirRoteiro([&fx](const supabase::PedidoHttp&) {
    return supabase::TransporteGravador::json(200, teste::respostaDeToken(QStringLiteral("u1"), fx.relogio.agora.toSecsSinceEpoch() + 3600,
                                                                           QStringLiteral("AT2")));
  });
  // Asked first, because tokenAtual() returns what is held without renewing, while tokenValido()
  // renews and replaces it.
  EXPECT_EQ(tokenAtual(), QStringLiteral("AT1"));
  EXPECT_EQ(teste::esperar(tokenValido()), QStringLiteral("AT2"));
}

TEST(Identidade, VersaoDoArquivo) {
  QTemporaryDir dir;
  // Rewrites the same file each time. The QFile closes as the lambda returns, so the content is on
  // disk before it is read.
  auto arquivo = [&](const QByteArray& conteudo) {
    const QString caminho = dir.filePath(QStringLiteral("VERSAO.txt"));
    QFile f(caminho);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(conteudo);
    return caminho;
  };
  // The first line that is not blank counts, trimmed at both ends; what follows it is ignored.
  EXPECT_EQ(versaoDoArquivo(arquivo("\n   \n  1.2.3 (beta)  \nlixo\n")), QStringLiteral("1.2.3 (beta)"));
  // Long lines are cut, here from 200 characters to 120.
  EXPECT_EQ(versaoDoArquivo(arquivo(QByteArray(200, 'v'))), QString(120, QLatin1Char('v')));
  // A file with nothing but blank lines gives an empty string, unlike a missing file, which gives
  // "dev".
  EXPECT_EQ(versaoDoArquivo(arquivo("\n \n")), QString());
  EXPECT_EQ(versaoDoArquivo(dir.filePath(QStringLiteral("nao-existe.txt"))), QStringLiteral("dev"));
  EXPECT_EQ(versaoDoApp(), QStringLiteral("dev"));  // none beside the test program
}

TEST(Identidade, PeerTopicoEDesempate) {
  EXPECT_EQ(meuPeerId().size(), 36);
  EXPECT_EQ(meuPeerId(), meuPeerId());
  EXPECT_EQ(QUuid::fromString(meuPeerId()).version(), QUuid::Random);
  // The name is used exactly as given, with its spaces and capitals, so both sides must pass the
  // same text to meet.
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
  // The later join wins, and on a tie the greater key. Both devices apply the same rule, so just
  // one gives way: at the same millisecond "m" loses to "z", while "z" compared with "m" stays.
  for (const Caso& c : casos) EXPECT_EQ(perdiAChamada(eu, 1000, c.outra), c.perco) << (c.outra ? c.outra->chave.toStdString() : "none");
}

}  // namespace
