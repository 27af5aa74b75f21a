/*
 * Checks the updater from the published record to the start of the installer. A record is read and
 * validated, its version compared with the running one, the file downloaded into a private folder
 * and its hash verified; applying it then starts the installer. Two local servers play the site
 * and the file host, and the installer is a shell script that writes down its arguments, so a test
 * can see whether and how it was started. The fixture records state changes and progress in lists,
 * which lets the tests compare the whole sequence and not just the last state.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/foundation/atualizador.h"
#include "tests/support/relogio_falso.h"
#include "tests/support/servidor_http.h"
#include "tests/support/qcoro_teste.h"

namespace {

// The digest is in lower-case hex, the one form the record accepts.
QString hex(const QByteArray& b) { return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex()); }

TEST(VersaoPublicada, Regras) {
  const QString sha(64, QLatin1Char('a'));
  const QJsonObject bom{{"versao", "0.9.12"}, {"url", "https://x.supabase.co/s/OndrelSetup.exe"}, {"sha256", sha},
                        {"minima", "0.9.0"}, {"notas", "ignoradas"}};
  ASSERT_TRUE(VersaoPublicada::ler(bom, QStringLiteral(".supabase.co")));
  EXPECT_EQ(VersaoPublicada::ler(bom, QStringLiteral(".supabase.co"))->url, bom["url"].toString());
  struct Caso {
    const char* chave;
    QJsonValue valor;
  };
  // Each entry replaces one field of the good record. The hash must be 64 lower-case hex digits,
  // the address https under the given domain, and both versions texts of exactly three numbers
  // with nothing around them.
  const QList<Caso> ruins{
      {"sha256", QString(64, QLatin1Char('A'))},
      {"sha256", QString(63, QLatin1Char('a'))},
      {"url", "http://x.supabase.co/s"},
      {"url", "https://supabase.co.mau.net/s"},
      {"url", "https://evilsupabase.co/s"},  // the suffix keeps its leading point
      {"url", "não é url"},
      {"versao", "1.2"},
      {"versao", "1.2.3.4"},
      {"minima", " 0.9.0"},
      {"minima", 9},
      {"versao", QJsonValue()},
  };
  for (const Caso& c : ruins) {
    QJsonObject o = bom;
    o[QLatin1String(c.chave)] = c.valor;
    EXPECT_FALSE(VersaoPublicada::ler(o, QStringLiteral(".supabase.co"))) << c.chave << " " << QJsonDocument(o).toJson().constData();
  }
  // The minimum version is required: leaving it out refuses the record as a bad value does.
  QJsonObject semMinima = bom;
  semMinima.remove(QStringLiteral("minima"));
  EXPECT_FALSE(VersaoPublicada::ler(semMinima, QStringLiteral(".supabase.co")));
  EXPECT_FALSE(VersaoPublicada::ler(QJsonValue(QStringLiteral("x")), QStringLiteral(".supabase.co")));
}

// The sign tells how the running version, 0.9.11, stands to the one given: -1 means the given one
// is newer. Parts are compared as numbers, so 0.10.0 is newer than 0.9.11, 0.9.2 is older, and 011
// equals 11.
TEST(VersaoPublicada, Comparacao) {
  struct Caso {
    const char* texto;
    int sinal;
  };
  for (const Caso& c : {Caso{"0.9.11", 0}, Caso{"0.9.12", -1}, Caso{"0.10.0", -1}, Caso{"0.9.2", 1}, Caso{"1.0.0", -1},
                        Caso{"0.8.99", 1}, Caso{"0.9.011", 0}}) {
    const int r = atualizacao::compararVersoes(QString::fromLatin1(c.texto));
    EXPECT_EQ((r > 0) - (r < 0), c.sinal) << c.texto;
  }
}

// The site serves "/app/versao.json" over http; the installer comes over https from a host the
// domain rule accepts ("127.0.0.1" ends with ".0.0.1"), signed by a throw-away CA.
class AtualizadorTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    // The default configuration is shared by the process, and it has to know the test CA before
    // the first download, or the https server would be refused.
    auto ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificate(_arquivos.ca());
    QSslConfiguration::setDefaultConfiguration(ssl);
    _args = _dir.filePath(QStringLiteral("argumentos.txt"));
    // A working script in place of the real installer: it writes each argument on its own line to
    // `_args`. If that file does not exist, nothing was started.
    instalador = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + _args.toUtf8() + "'\n";
    _arquivos.rota("/OndrelSetup.sh", {200, instalador});
    a.sufixoDominio = QStringLiteral(".0.0.1");
    // Neither level of this path exists yet, so the updater has to create the folder itself.
    a.pasta = _dir.filePath(QStringLiteral("cache/ondrel-atualizacao"));
    a.origem = [this] { return _site.origem(); };
    QObject::connect(&a, &Atualizador::mudou, &a, [this] { estados.append(a.estado()); });
    QObject::connect(&a, &Atualizador::progresso, &a, [this](qint64 r, qint64 t) { progresso.append({r, t}); });
  }
  // Without a given `sha` the record carries the hash of `instalador` as it is now. A test that
  // changes the installer must therefore do so, and set its route again, before it publishes.
  void publicar(const char* versao, const char* minima, QString sha = {}) {
    const QJsonObject o{{"versao", versao}, {"minima", minima}, {"sha256", sha.isEmpty() ? hex(instalador) : sha},
                        {"url", _arquivos.origem() + QStringLiteral("/OndrelSetup.sh")}};
    _site.rota("/app/versao.json", {200, QJsonDocument(o).toJson(), "application/json"});
  }
  QStringList arquivosNaPasta() const { return QDir(a.pasta).entryList(QDir::Files); }
  // The installer is a separate process, so its file is awaited for up to 10 s and must have
  // content, not just exist. "<nada>" means it was not started in that time.
  QString argumentosDoInstalador() {
    if (!teste::ate([&] { return QFile::exists(_args) && QFile(_args).size() > 0; }, 10000)) return QStringLiteral("<nada>");
    QFile f(_args);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).trimmed().replace(QLatin1Char('\n'), QLatin1Char(' '));
  }

  // Declared first and so destroyed last: the folder is still there while the updater and the
  // servers are taken down.
  QTemporaryDir _dir;
  teste::ServidorHttp _site;
  teste::ServidorHttp _arquivos{true};
  QString _args;
  QByteArray instalador;
  Atualizador a;
  QList<EstadoAtualizacao> estados;
  QList<QPair<qint64, qint64>> progresso;
};

TEST_F(AtualizadorTeste, VersaoNovaBaixaVerificaEFicaPronta) {
  // The added '#' characters follow the script's last line break, so for the shell they are a
  // comment and the script stays valid. The route keeps its own copy of the bytes and is set
  // again.
  instalador += QByteArray(300 * 1024, '#');  // big enough to arrive in several pieces
  _arquivos.rota("/OndrelSetup.sh", {200, instalador});
  publicar("0.9.12", "0.9.0");
  teste::esperar(a.verificar());
  EXPECT_EQ(estados, (QList{EstadoAtualizacao::baixando, EstadoAtualizacao::pronta}));
  ASSERT_FALSE(a.arquivo().isEmpty());
  QFile f(a.arquivo());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), instalador);
  // A single file with the version in its name, so no partial download stays beside it.
  EXPECT_EQ(arquivosNaPasta(), QStringList{QStringLiteral("OndrelSetup-0.9.12")});
  ASSERT_FALSE(progresso.isEmpty());
  EXPECT_EQ(progresso.last(), (QPair<qint64, qint64>(instalador.size(), instalador.size())));
  struct stat st {};
  // lstat does not follow links, so the mode read is that of the folder itself. 0700 leaves it to
  // its owner alone.
  ASSERT_EQ(::lstat(QFile::encodeName(a.pasta).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Once an installer waits, checks do not even ask the site.
  const int antes = _site.pedidosPara("/app/versao.json");
  teste::esperar(a.verificar());
  EXPECT_EQ(_site.pedidosPara("/app/versao.json"), antes);
}

TEST_F(AtualizadorTeste, HashErradoNuncaViraInstalador) {
  // The hash is well formed, so the record is accepted and the download starts; the mismatch shows
  // only once the bytes are there.
  publicar("0.9.12", "0.9.0", QString(64, QLatin1Char('0')));
  teste::esperar(a.verificar());
  EXPECT_EQ(estados, (QList{EstadoAtualizacao::baixando, EstadoAtualizacao::nada}));
  EXPECT_TRUE(a.arquivo().isEmpty());
  EXPECT_TRUE(arquivosNaPasta().isEmpty());
  // Even with `true`, which overrides a running call, there is no verified file to start.
  EXPECT_FALSE(teste::esperar(a.aplicar(true)));
  EXPECT_FALSE(QFile::exists(_args));
  EXPECT_FALSE(a.verificando());
}

// Three answers that offer nothing: the running version itself, broken JSON, and an error status
// with valid JSON. No state is signalled and no file fetched, but the site is asked each time, as
// verificar() itself has no time limit.
TEST_F(AtualizadorTeste, MesmaVersaoOuRegistroInvalidoNaoMudaNada) {
  publicar("0.9.11", "0.9.0");
  teste::esperar(a.verificar());
  _site.rota("/app/versao.json", {200, "{não json", "application/json"});
  teste::esperar(a.verificar());
  _site.rota("/app/versao.json", {500, "{}", "application/json"});
  teste::esperar(a.verificar());
  EXPECT_TRUE(estados.isEmpty());
  EXPECT_EQ(_arquivos.pedidosPara("/OndrelSetup.sh"), 0);
  EXPECT_EQ(_site.pedidosPara("/app/versao.json"), 3);
}

TEST_F(AtualizadorTeste, MinimaAcimaTornaObrigatoriaEDepoisVolta) {
  // The running version 0.9.11 lies below the minimum, so the state is obrigatoria from the start,
  // in place of baixando and pronta.
  publicar("0.9.12", "0.9.12");
  teste::esperar(a.verificar());
  ASSERT_FALSE(estados.isEmpty());
  EXPECT_EQ(estados.first(), EstadoAtualizacao::obrigatoria);
  EXPECT_EQ(a.estado(), EstadoAtualizacao::obrigatoria);
  EXPECT_FALSE(a.arquivo().isEmpty());
  // A verified installer is not fetched again by the next check.
  teste::esperar(a.verificar());
  EXPECT_EQ(_arquivos.pedidosPara("/OndrelSetup.sh"), 1);
  // Unlike pronta, a mandatory update keeps asking the site, which is how the withdrawal below can
  // be noticed.
  EXPECT_EQ(_site.pedidosPara("/app/versao.json"), 2);

  publicar("0.9.11", "0.9.0");
  teste::esperar(a.verificar());
  EXPECT_EQ(a.estado(), EstadoAtualizacao::nada);
}

// A mandatory update whose file fails the hash check keeps its state, where an optional one falls
// back to nada, but there is no file to apply.
TEST_F(AtualizadorTeste, DownloadObrigatorioQueFalhaFicaObrigatoria) {
  publicar("0.9.12", "0.9.12", QString(64, QLatin1Char('1')));
  teste::esperar(a.verificar());
  EXPECT_EQ(a.estado(), EstadoAtualizacao::obrigatoria);
  EXPECT_TRUE(a.arquivo().isEmpty());
  EXPECT_TRUE(arquivosNaPasta().isEmpty());
}

TEST_F(AtualizadorTeste, PastaQueNaoEhNossaRecusaODownload) {
  QDir().mkpath(_dir.filePath(QStringLiteral("outra")));
  QDir().mkpath(_dir.filePath(QStringLiteral("cache")));
  // The folder's place is taken by a link to another folder. The download is refused before the
  // file host is asked, and the link's target stays empty.
  ASSERT_TRUE(QFile::link(_dir.filePath(QStringLiteral("outra")), a.pasta));
  publicar("0.9.12", "0.9.0");
  teste::esperar(a.verificar());
  EXPECT_EQ(a.estado(), EstadoAtualizacao::nada);
  EXPECT_TRUE(QDir(_dir.filePath(QStringLiteral("outra"))).isEmpty());
  EXPECT_EQ(_arquivos.pedidosPara("/OndrelSetup.sh"), 0);

  // A folder of ours left open to others is closed before use.
  QFile::remove(a.pasta);
  // Removing the link leaves its target alone, so this creates a real folder. The mode is then set
  // explicitly, because the one given at creation depends on the umask.
  QDir().mkpath(a.pasta);
  ::chmod(QFile::encodeName(a.pasta).constData(), 0777);
  EXPECT_TRUE(atualizacao::pastaPrivada(a.pasta));
  struct stat st {};
  ::lstat(QFile::encodeName(a.pasta).constData(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AtualizadorTeste, AplicarRespeitaChamadaEArgumentos) {
  publicar("0.9.12", "0.9.0");
  teste::esperar(a.verificar());
  ASSERT_EQ(a.estado(), EstadoAtualizacao::pronta);

  // During a call a plain aplicar() refuses but keeps the file for later; the first argument
  // `true` goes ahead regardless.
  a.emChamada = [] { return true; };
  EXPECT_FALSE(teste::esperar(a.aplicar()));
  EXPECT_FALSE(a.arquivo().isEmpty());
  EXPECT_TRUE(teste::esperar(a.aplicar(true)));
  EXPECT_EQ(argumentosDoInstalador(), QStringLiteral("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS"));
  // The quit that follows a restart, or a second press, starts nothing more.
  QFile::remove(_args);
  EXPECT_FALSE(teste::esperar(a.aplicar(true)));
  EXPECT_FALSE(teste::esperar(a.aplicar(false, true)));
  // A started process would need a moment to write its file, so its absence is watched for 300 ms
  // and not checked just once.
  EXPECT_FALSE(teste::ate([&] { return QFile::exists(_args); }, 300));
}

TEST_F(AtualizadorTeste, ReabrirAcrescentaOQuintoArgumento) {
  publicar("0.9.12", "0.9.0");
  teste::esperar(a.verificar());
  // The second argument asks for the program to be reopened, and shows as one more option after
  // the usual four.
  EXPECT_TRUE(teste::esperar(a.aplicar(false, true)));
  EXPECT_EQ(argumentosDoInstalador(), QStringLiteral("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /REABRIR"));
}

TEST_F(AtualizadorTeste, ArquivoAlteradoDepoisDaVerificacaoEhApagado) {
  publicar("0.9.12", "0.9.0");
  teste::esperar(a.verificar());
  // Copied now, because a.arquivo() is empty once the file has been rejected.
  const QString arq = a.arquivo();
  {
    // The inner block closes the file, so the added line is on disk before aplicar() reads it.
    QFile f(arq);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("echo trocado\n");
  }
  // The hash is checked again just before starting. The changed file is deleted and the state
  // returns to nada, so it cannot be tried a second time.
  EXPECT_FALSE(teste::esperar(a.aplicar(true)));
  EXPECT_FALSE(QFile::exists(arq));
  EXPECT_TRUE(a.arquivo().isEmpty());
  EXPECT_EQ(a.estado(), EstadoAtualizacao::nada);
  EXPECT_FALSE(QFile::exists(_args));
}

TEST_F(AtualizadorTeste, LimiteDe120sEVerificacaoSobreposta) {
  // Simulated time, so the limits of 120 s and 900 s are reached without waiting.
  RelogioFalso relogio;
  publicar("0.9.11", "0.9.0");
  a.verificarAgora();  // before iniciar: nothing
  EXPECT_FALSE(a.verificando());
  // iniciar() runs a first check at once, and the 120 s are counted from it.
  a.iniciar();
  EXPECT_TRUE(a.verificando());
  // A trigger while the check runs is dropped and leaves the running check's flag alone.
  teste::esperar(a.verificar());
  EXPECT_TRUE(a.verificando());
  ASSERT_TRUE(teste::ate([&] { return !a.verificando(); }));
  EXPECT_EQ(_site.pedidosPara("/app/versao.json"), 1);

  // After 60 s the trigger is still inside the limit and is dropped; with 61 s more, 121 in all,
  // the change of call starts a check.
  relogio.avancar(60 * 1000);
  a.verificarAgora();
  EXPECT_FALSE(a.verificando());
  relogio.avancar(61 * 1000);
  a.chamadaMudou();
  EXPECT_TRUE(a.verificando());
  ASSERT_TRUE(teste::ate([&] { return !a.verificando(); }));
  EXPECT_EQ(_site.pedidosPara("/app/versao.json"), 2);

  // 121 s have passed already, so these 779 s reach exactly 900 s after iniciar(). The check comes
  // from the timer, with no trigger called.
  relogio.avancar(900 * 1000 - 121 * 1000);  // the periodic check, 900 s after iniciar
  ASSERT_TRUE(teste::ate([&] { return !a.verificando() && _site.pedidosPara("/app/versao.json") == 3; }));
}

}  // namespace
