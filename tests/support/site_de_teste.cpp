/*
 * Runs one ondrel-site process for the whole test program and gives tests SQL and HTTP access to
 * it. The first call of i() starts it with what configurar stored, so configurar has to come
 * before. Starting means waiting for a ready line on the process's output, from which the origin
 * and the anon key are taken. The data folder and port outlast parar, so voltar brings the site
 * back on the same data at the same address. SQL goes through one shared connection, dropped
 * whenever the process is stopped.
 */
#include "tests/support/site_de_teste.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <sys/prctl.h>

#include "site/banco/conexao.h"
#include "site/contexto.h"

namespace teste {

namespace {

QStringList g_argumentos;
QJsonObject g_ajustes;
QProcess* g_processo = nullptr;
std::unique_ptr<banco::Conexao> g_banco;
QString g_dirRemover;

// Dropping the connection makes the next sql call open a new one against the restarted site. The
// process gets 30 s to end by itself before it is killed; with no process running, only the
// connection is dropped.
void pararProcesso() {
  g_banco.reset();
  if (g_processo) {
    g_processo->terminate();
    if (!g_processo->waitForFinished(30000)) g_processo->kill();
    g_processo->waitForFinished(5000);
    delete g_processo;
    g_processo = nullptr;
  }
}

// The folder goes last, once the process that uses it has been stopped.
void pararTudo() {
  pararProcesso();
  if (!g_dirRemover.isEmpty()) QDir(g_dirRemover).removeRecursively();
}

QString binario() {
  QString b = qEnvironmentVariable("ONDREL_BUILD");
  if (b.isEmpty()) b = QStringLiteral(ONDREL_BUILD_DIR);
  return b + QStringLiteral("/bin/ondrel-site");
}

// Lies under the build folder rather than the temporary data folder, so pararTudo leaves it in
// place for later programs.
QString cacheModelos() {
  QString b = qEnvironmentVariable("ONDREL_BUILD");
  if (b.isEmpty()) b = QStringLiteral(ONDREL_BUILD_DIR);
  return b + QStringLiteral("/cache/pg-modelos");
}

}  // namespace

void SiteDeTeste::configurar(const QStringList& argumentos, const QJsonObject& ajustes) {
  g_argumentos = argumentos;
  g_ajustes = ajustes;
}

// The static's initializer runs once, so every caller shares one site. A failed start cleans up by
// hand before aborting, because the post routine, which runs as QCoreApplication is destroyed,
// isn't registered yet.
SiteDeTeste& SiteDeTeste::i() {
  static SiteDeTeste* site = [] {
    auto* s = new SiteDeTeste;
    QString erro;
    if (!s->iniciar(&erro)) {
      std::fprintf(stderr, "ondrel-site did not start: %s\n", qPrintable(erro));
      pararTudo();
      std::abort();
    }
    qAddPostRoutine(pararTudo);
    return s;
  }();
  return *site;
}

void SiteDeTeste::parar() { pararProcesso(); }

// Unlike a failed first start, which aborts the program, a failure here is recorded against the
// running test.
bool SiteDeTeste::voltar() {
  QString erro;
  if (iniciar(&erro)) return true;
  ADD_FAILURE() << "ondrel-site did not come back: " << erro.toStdString();
  return false;
}

bool SiteDeTeste::iniciar(QString* erro) {
  // An empty _dir marks the first start; later starts reuse the folder and leave the settings file
  // as it is on disk, including what ajustarConfigJs wrote.
  const bool primeira = _dir.isEmpty();
  if (primeira) {
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/ondrel-site-XXXXXX"));
    if (!tmp.isValid()) {
      *erro = QStringLiteral("no temporary folder");
      return false;
    }
    // tmp is local, and its destructor would delete the folder at the end of this block; pararTudo
    // removes it instead.
    tmp.setAutoRemove(false);
    _dir = tmp.path();
    g_dirRemover = _dir;
  }
  if (primeira && !g_ajustes.isEmpty()) {
    QFile f(_dir + QStringLiteral("/ondrel-site.json"));
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(g_ajustes).toJson()) < 0) {
      *erro = QStringLiteral("cannot write the settings file");
      return false;
    }
  }
  g_processo = new QProcess;
  g_processo->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // A test program that dies takes its site (and the site its database) down with it.
  g_processo->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  // On a restart _porta holds the port of the previous run, so origins that tests kept stay valid.
  // The arguments from configurar are appended after these, as with the --com-demo of NoDemo.
  QStringList args{QStringLiteral("serve"), QStringLiteral("--data"), _dir, QStringLiteral("--listen"),
                   QStringLiteral("127.0.0.1:%1").arg(_porta), QStringLiteral("--rapido"), QStringLiteral("--sem-demo"),
                   QStringLiteral("--custo-bcrypt"), QStringLiteral("4"), QStringLiteral("--trabalhadores"),
                   QStringLiteral("3"), QStringLiteral("--modelo-pg"), cacheModelos(),
                   // Every test signs in from 127.0.0.1; a test of the budgets sets its own.
                   QStringLiteral("--limite"), QStringLiteral("entradasPorEndereco=0"),
                   QStringLiteral("--limite"), QStringLiteral("entradasPorEmail=0")};
  args << g_argumentos;
  g_processo->start(binario(), args);
  if (!g_processo->waitForStarted(10000)) {
    *erro = QStringLiteral("cannot run %1").arg(binario());
    return false;
  }
  QElapsedTimer t;
  t.start();
  QByteArray linha;
  while (t.elapsed() < 120000) {
    // Lines already buffered are read before waiting, as no new data might follow them. The wait
    // is cut into 200 ms slices so that the time limit and an early exit are both noticed.
    if (!g_processo->canReadLine() && !g_processo->waitForReadyRead(200)) {
      if (g_processo->state() == QProcess::NotRunning) {
        *erro = QStringLiteral("ondrel-site exited with %1").arg(g_processo->exitCode());
        return false;
      }
      continue;
    }
    while (g_processo->canReadLine()) {
      linha = g_processo->readLine().trimmed();
      // The line has four fields separated by spaces: two fixed words, the origin and the anon
      // key. Lines before it are skipped.
      if (linha.startsWith("ondrel-site ready ")) {
        const QList<QByteArray> p = linha.split(' ');
        _origem = QString::fromUtf8(p.value(2));
        _porta = quint16(QUrl(_origem).port());
        _anon = p.value(3);
        // The service key isn't in the ready line, so it is read from the data folder. Comparing
        // the anon key shows that the process and the folder agree; the comma expression sets the
        // message and yields false.
        Chaves ch;
        if (!carregarChaves(_dir, ch, erro)) return false;
        _servico = ch.servico;
        return _anon == ch.anon || (*erro = QStringLiteral("anon key mismatch"), false);
      }
    }
  }
  *erro = QStringLiteral("no ready line within 120 s");
  return false;
}

QByteArray SiteDeTeste::conninfoAdmin() const {
  // postmaster.pid names the socket folder on its fifth line.
  QFile pid(_dir + QStringLiteral("/pg/postmaster.pid"));
  QString soquete;
  if (pid.open(QIODevice::ReadOnly)) soquete = QString::fromUtf8(pid.readAll()).split(QLatin1Char('\n')).value(4).trimmed();
  return QStringLiteral("host='%1' port=5432 dbname=postgres user=postgres").arg(soquete).toUtf8();
}

// Runs each call in a transaction of its own on the shared connection. A failure is rolled back,
// recorded against the test and returned as an empty array, which is also what a command without
// rows gives.
QJsonArray SiteDeTeste::sql(const QString& comando, const QStringList& parametros, bool comoServico) {
  if (!g_banco || !g_banco->aberta()) {
    g_banco = std::make_unique<banco::Conexao>(conninfoAdmin());
    if (!g_banco->aberta()) {
      ADD_FAILURE() << "database connection: " << g_banco->erroConexao().toStdString();
      return {};
    }
  }
  banco::Parametros ps;
  // A null QString becomes SQL NULL, while an empty but non-null one is passed as an empty value.
  for (const QString& p : parametros) ps << (p.isNull() ? banco::Parametro() : banco::Parametro(p.toUtf8()));
  g_banco->script("begin");
  // The role set with "set local" ends with the transaction, so the next call starts as postgres
  // again. It needs the "begin" above to have any effect.
  if (comoServico) g_banco->script("set local role service_role");
  // Without parameters several statements may run at once (setup scripts); rows of the last.
  auto r = ps.isEmpty() ? g_banco->script(comando.toUtf8()) : g_banco->executar(comando.toUtf8(), ps);
  if (!r.ok()) {
    g_banco->script("rollback");
    ADD_FAILURE() << "SQL failed: " << r.erro().mensagem.toStdString() << " (" << r.erro().sqlstate.toStdString()
                  << ")\n  " << comando.toStdString();
    return {};
  }
  g_banco->script("commit");
  QJsonArray linhas;
  for (int l = 0; l < r.linhas(); ++l) {
    // Values come back as text, so a count of 3 is the string "3"; NULL becomes JSON null. Columns
    // that share a name collapse into the last one.
    QJsonObject o;
    for (int c = 0; c < r.colunas(); ++c)
      o.insert(QString::fromUtf8(r.nomeColuna(c)), r.nulo(l, c) ? QJsonValue(QJsonValue::Null) : QJsonValue(r.texto(l, c)));
    linhas << o;
  }
  return linhas;
}

// Merges into the settings kept in memory, so calls add up: {a: 1} and then {b: 2} writes both.
// Merging is by top-level key, and a nested object is replaced whole.
void SiteDeTeste::ajustarConfigJs(const QJsonObject& campos) {
  QJsonObject config = g_ajustes.value(QStringLiteral("config")).toObject();
  for (auto it = campos.begin(); it != campos.end(); ++it) config.insert(it.key(), it.value());
  g_ajustes.insert(QStringLiteral("config"), config);
  // Whole or not at all: the site may read it at any moment.
  QSaveFile f(_dir + QStringLiteral("/ondrel-site.json"));
  if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(g_ajustes).toJson()) < 0 || !f.commit())
    ADD_FAILURE() << "cannot write the settings file";
}

QJsonArray SiteDeTeste::sqlServico(const QString& s, const QStringList& p) { return sql(s, p, true); }
QJsonArray SiteDeTeste::sqlAdmin(const QString& s, const QStringList& p) { return sql(s, p, false); }

// Inserts the user straight into the auth tables with the e-mail already confirmed, then signs in
// over HTTP for the tokens. If the insert fails, the user comes back without id and tokens, and
// sql has already recorded the failure.
UsuarioTeste SiteDeTeste::criarUsuario(const QString& email, const QString& senha) {
  static int n = 0;
  UsuarioTeste u;
  // The counter keeps generated addresses distinct within one program; the random part makes a
  // clash with other programs' users unlikely.
  u.email = email.isEmpty() ? QStringLiteral("u%1-%2@teste.ondrel").arg(++n).arg(QRandomGenerator::global()->generate() % 100000)
                            : email;
  u.senha = senha.isEmpty() ? QString::fromLatin1(aleatorio(16)) : senha;
  // One statement creates both rows, the identity taking its id from the new user. The hash uses
  // cost 4, the same as --custo-bcrypt, to keep sign-ins quick.
  const QJsonArray r = sqlAdmin(
      QStringLiteral("with u as (insert into auth.users (email, encrypted_password, email_confirmed_at, raw_app_meta_data)"
                     " values (lower($1), extensions.crypt($2, extensions.gen_salt('bf', 4)), now(),"
                     " '{\"provider\":\"email\",\"providers\":[\"email\"]}') returning id)"
                     " insert into auth.identities (user_id, provider, provider_id, identity_data)"
                     " select id, 'email', id::text, jsonb_build_object('sub', id::text, 'email', lower($1), 'email_verified', true)"
                     " from u returning user_id::text as id"),
      {u.email, u.senha});
  if (r.isEmpty()) return u;
  u.id = r.first().toObject().value(QStringLiteral("id")).toString();
  const auto t = http("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                      QJsonDocument(QJsonObject{{QStringLiteral("email"), u.email}, {QStringLiteral("password"), u.senha}})
                          .toJson(QJsonDocument::Compact));
  const QJsonObject o = t.json().object();
  u.accessToken = o.value(QStringLiteral("access_token")).toString();
  u.refreshToken = o.value(QStringLiteral("refresh_token")).toString();
  if (u.accessToken.isEmpty()) ADD_FAILURE() << "sign-in of a test user failed: " << t.corpo.toStdString();
  return u;
}

RespostaSite SiteDeTeste::http(const QByteArray& metodo, const QString& caminho, const QByteArray& corpo,
                               const QString& token, const QList<QPair<QByteArray, QByteArray>>& cabecalhos) {
  // One manager serves all calls, so connections can be reused between them.
  static QNetworkAccessManager* nam = new QNetworkAccessManager;
  QNetworkRequest req(QUrl(_origem + caminho));
  // A redirect is returned as it is, so a test can check its status and Location.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  req.setRawHeader("apikey", _anon);
  // Without a token the call is made with the anon key. Entries in cabecalhos are set later and
  // replace these two headers when they use the same names.
  req.setRawHeader("Authorization", "Bearer " + (token.isEmpty() ? _anon : token.toUtf8()));
  bool temTipo = false;
  for (const auto& [n, v] : cabecalhos) {
    req.setRawHeader(n, v);
    temTipo = temTipo || n.compare("content-type", Qt::CaseInsensitive) == 0;
  }
  if (!corpo.isEmpty() && !temTipo) req.setRawHeader("Content-Type", "application/json");
  // HEAD through its own call: as a custom verb the reply waits for the body its Content-Length
  // announces until the connection closes.
  QNetworkReply* r = metodo == "HEAD" ? nam->head(req) : nam->sendCustomRequest(req, metodo, corpo);
  // Blocks the caller but keeps events running, so other handlers and timers of the test may fire
  // during the call.
  QEventLoop laco;
  QObject::connect(r, &QNetworkReply::finished, &laco, &QEventLoop::quit);
  laco.exec();
  RespostaSite s;
  // Stays 0 when no HTTP answer arrived, for example while the site is stopped.
  s.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  s.corpo = r->readAll();
  for (const auto& [n, v] : r->rawHeaderPairs()) s.cabecalhos.insert(n.toLower(), v);
  r->deleteLater();
  return s;
}

}  // namespace teste
