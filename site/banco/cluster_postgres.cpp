/*
 * Creates, starts, watches and stops a PostgreSQL server as a child process. iniciar() looks for
 * PG_VERSION as the mark of an existing cluster, else copies a template or runs initdb;
 * iniciarServidor() then waits out an earlier server, picks the socket folder, forks postgres and
 * polls until it answers. Both initdb and postgres go through lancar(), which changes user in the
 * child when one is set. _pid is shared by vivo(), reiniciar() and pararServidor(): positive for a
 * child not yet reaped, else -1. prepararModelo() uses a second, throw-away instance to build the
 * template that iniciar() copies.
 */
#include "site/banco/cluster_postgres.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <linux/capability.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace banco {

QString binariosPostgres() {
  const QString padrao = QStringLiteral("/usr/lib/postgresql/15/bin");
  const QString env = qEnvironmentVariable("ONDREL_PG_BIN");
  return env.isEmpty() ? padrao : env;
}

namespace {

// Sun path limit is 108 bytes including the terminator; keep a margin.
constexpr int kMaxSoquete = 100;

void dormirMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Runs in the forked child before exec: only async-signal-safe calls.
void tornarDono(uid_t uid, gid_t gid) {
  if (uid == uid_t(-1)) return;
  // Without this, setuid() from root clears the permitted capabilities and the capset below has
  // nothing left to keep.
  prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
  // The groups go first, since after setuid() the process may no longer change them. A failure
  // ends the child instead of running the program as root.
  if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
  // Keep only the right to traverse folders, across exec (ambient), so a data folder below a
  // root-only home stays reachable. Without that capability the paths must be traversable.
  __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct d[2]{};
  // The ambient set takes a capability only when it is both permitted and inheritable. The
  // capability has a number below 32, so it sits in the first of the two words; the zeroed rest is
  // dropped.
  d[0].effective = d[0].permitted = d[0].inheritable = 1u << CAP_DAC_READ_SEARCH;
  if (syscall(SYS_capset, &h, d) == 0)
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_DAC_READ_SEARCH, 0, 0);
}

// Returns the child's pid, which the caller must reap, or -1 when fork fails. The argument list is
// built before the fork because the child of a threaded process must not allocate memory before
// exec.
pid_t lancar(const QString& programa, const QStringList& args, uid_t uid, gid_t gid,
             const QString& registro, bool morrerComPai) {
  QList<QByteArray> partes{QFile::encodeName(programa)};
  for (const auto& a : args) partes << a.toUtf8();
  // These pointers lead into the buffers of partes, so partes must stay unchanged until execv.
  std::vector<char*> argv;
  for (auto& p : partes) argv.push_back(p.data());
  argv.push_back(nullptr);
  // Opened here: the database user may not be allowed to create files in the data folder.
  const int fd = ::open(QFile::encodeName(registro).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int nulo = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pai = getpid();

  const pid_t pid = fork();
  if (pid != 0) {
    if (fd >= 0) ::close(fd);
    if (nulo >= 0) ::close(nulo);
    return pid;
  }
  // Child.
  tornarDono(uid, gid);
  if (morrerComPai) {
    // Set after the uid change, which clears it. A crashed site takes its database down.
    prctl(PR_SET_PDEATHSIG, SIGINT);
    // The death signal covers only a parent that dies after prctl. One that died earlier has
    // already been replaced as parent, which this comparison detects.
    if (getppid() != pai) _exit(125);
  }
  // dup2 clears close-on-exec on the copy, so 0, 1 and 2 survive exec while the descriptors opened
  // above are closed by it.
  if (nulo >= 0) dup2(nulo, 0);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
  }
  execv(argv[0], argv.data());
  _exit(127);
}

// Blocks until the child ends. A death by signal is reported as 128 plus its number, so SIGKILL
// (9) gives 137.
int esperarFilho(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Gives at most six lines for an error text: of 10 lines mid() starts at 4, of 3 at 0. The log is
// appended to, so lines of an earlier run can appear.
QString ultimasLinhas(const QString& arquivo) {
  QFile f(arquivo);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray tudo = f.readAll();
  const QList<QByteArray> linhas = tudo.trimmed().split('\n');
  return QString::fromUtf8(linhas.mid(qMax(0, linhas.size() - 6)).join('\n'));
}

// The live postmaster that postmaster.pid names, when it serves `pasta` (its working folder is
// its data folder); 0 for none, a stale file, a reused pid or a zombie.
pid_t servidorDaPasta(const QString& pasta) {
  QFile f(pasta + QStringLiteral("/postmaster.pid"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const pid_t pid = pid_t(f.readLine().trimmed().toLong());
  // Signal 0 only probes. EPERM still proves that the process exists, under another user.
  if (pid <= 0 || (kill(pid, 0) != 0 && errno != EPERM)) return 0;
  QFile estado(QStringLiteral("/proc/%1/stat").arg(pid));
  if (estado.open(QIODevice::ReadOnly)) {
    const QByteArray st = estado.readAll();
    // The program name in parentheses may itself contain spaces or ')', so the state letter is
    // taken two places after the last one, as in "12 (postgres) Z".
    const qsizetype fim = st.lastIndexOf(')');
    if (fim > 0 && st.mid(fim + 2, 1) == "Z") return 0;
  }
  const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).canonicalFilePath();
  return !cwd.isEmpty() && cwd == QFileInfo(pasta).canonicalFilePath() ? pid : 0;
}

}  // namespace

// Unless the site runs as root, _uid and _gid stay -1, which the other methods read as "no change
// of user or owner".
ClusterPostgres::ClusterPostgres(Opcoes o) : _o(std::move(o)) {
  if (geteuid() == 0) {
    const passwd* pw = getpwnam("postgres");
    if (!pw) pw = getpwnam("nobody");
    if (pw) {
      _uid = pw->pw_uid;
      _gid = pw->pw_gid;
    }
  }
}

ClusterPostgres::~ClusterPostgres() { parar(); }

QByteArray ClusterPostgres::conninfo(const QString& usuario) const {
  auto aspas = [](QString v) {
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // for a quote would be doubled too. So a'b becomes a\'b.
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
  };
  return QStringLiteral("host=%1 port=5432 dbname=postgres user=%2 application_name=ondrel-site")
      .arg(aspas(_soquete), aspas(usuario))
      .toUtf8();
}

// Waits for the program to end. Its output goes to postgres.log beside the data folder, and saida
// is filled only when the program ran and failed.
bool ClusterPostgres::executarComoDono(const QString& programa, const QStringList& args, QString* saida) {
  const QString log = QFileInfo(_o.pastaDados).absolutePath() + QStringLiteral("/postgres.log");
  const pid_t pid = lancar(programa, args, _uid, _gid, log, false);
  if (pid < 0) return false;
  const int rc = esperarFilho(pid);
  if (rc != 0 && saida) *saida = ultimasLinhas(log);
  return rc == 0;
}

bool ClusterPostgres::initdb(const QString& pasta) {
  if (!QDir().mkpath(pasta) || chmod(QFile::encodeName(pasta).constData(), 0700) != 0) {
    _erro = QStringLiteral("cannot create %1").arg(pasta);
    return false;
  }
  // The folder was just made by root, while initdb runs as the database user and must be able to
  // write there.
  if (_uid != uid_t(-1) && chown(QFile::encodeName(pasta).constData(), _uid, _gid) != 0) {
    _erro = QStringLiteral("cannot hand %1 to the database user").arg(pasta);
    return false;
  }
  QStringList args{QStringLiteral("-D"), pasta, QStringLiteral("-U"), QStringLiteral("postgres"),
                   QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=reject"),
                   QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                   QStringLiteral("--no-instructions")};
  if (_o.rapido) args << QStringLiteral("--no-sync");
  QString saida;
  if (!executarComoDono(binariosPostgres() + QStringLiteral("/initdb"), args, &saida)) {
    _erro = QStringLiteral("initdb failed: %1").arg(saida);
    return false;
  }
  return true;
}

bool ClusterPostgres::escolherSoquete() {
  const QString dentro = _o.pastaDados;
  // The 16 covers "/.s.PGSQL.5432" (14 bytes), the terminator and one spare: a folder of 83 bytes
  // gives 99 and fits, one of 84 does not.
  if (QFile::encodeName(dentro).size() + 16 < kMaxSoquete) {
    _soquete = dentro;
    return true;
  }
  // Data folder too deep for a socket path: a private folder in a short place instead.
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // The runtime folder belongs to the site's own user, so a server under another user cannot use
  // it. At the limit of 60 bytes, the 17 of the folder name and 14 of the socket name make 91.
  if (base.isEmpty() || _uid != uid_t(-1) || QFile::encodeName(base).size() > 60) base = QStringLiteral("/tmp");
  QByteArray modelo = QFile::encodeName(base + QStringLiteral("/ondrel-pg-XXXXXX"));
  if (!mkdtemp(modelo.data())) {
    _erro = QStringLiteral("cannot create a socket folder in %1").arg(base);
    return false;
  }
  if (_uid != uid_t(-1) && chown(modelo.constData(), _uid, _gid) != 0) {
    rmdir(modelo.constData());
    _erro = QStringLiteral("cannot hand the socket folder to the database user");
    return false;
  }
  _soquete = QFile::decodeName(modelo);
  // Tells parar() that it may delete _soquete. Without this flag _soquete is the data folder
  // itself, which must stay.
  _soqueteTemporario = true;
  return true;
}

bool ClusterPostgres::esperarAnterior(const QString& pasta) {
  // A site killed outright leaves its server shutting down (it got SIGINT as the site died);
  // starting beside it fails on its lock file. Wait for it, bounded.
  const pid_t anterior = servidorDaPasta(pasta);
  if (anterior == 0) return true;
  for (int i = 0; i < 6000; ++i) {
    // Ends the wait when the pid file is gone, the process is dead or a zombie, or another pid has
    // taken over. 6000 rounds of 10 ms make the 60 s.
    if (servidorDaPasta(pasta) != anterior) return true;
    dormirMs(10);
  }
  _erro = QStringLiteral("the database server of %1 (pid %2) is still running after 60 s").arg(pasta).arg(anterior);
  return false;
}

bool ClusterPostgres::iniciarServidor(const QString& pasta) {
  if (!esperarAnterior(pasta)) return false;
  // Chosen once and kept across restarts, so that conninfo() gives the same string after
  // reiniciar().
  if (_soquete.isEmpty() && !escolherSoquete()) return false;
  QStringList args{QStringLiteral("-D"), pasta, QStringLiteral("-k"), _soquete,
                   QStringLiteral("-c"), QStringLiteral("listen_addresses="),
                   QStringLiteral("-c"), QStringLiteral("port=5432"),
                   QStringLiteral("-c"), QStringLiteral("unix_socket_permissions=0700"),
                   QStringLiteral("-c"), QStringLiteral("timezone=UTC"),
                   QStringLiteral("-c"), QStringLiteral("log_timezone=UTC"),
                   QStringLiteral("-c"), QStringLiteral("max_connections=100")};
  if (_o.rapido) {
    // These trade durability for speed: after a system crash the cluster may be corrupt.
    for (const char* c : {"fsync=off", "synchronous_commit=off", "full_page_writes=off",
                          "shared_buffers=16MB"})
      args << QStringLiteral("-c") << QLatin1String(c);
  }
  const QString log = QFileInfo(pasta).absolutePath() + QStringLiteral("/postgres.log");
  _pid = lancar(binariosPostgres() + QStringLiteral("/postgres"), args, _uid, _gid, log, true);
  if (_pid < 0) {
    _erro = QStringLiteral("cannot start postgres");
    return false;
  }
  const QByteArray ci = conninfo(QStringLiteral("postgres"));
  for (int i = 0; i < 3000; ++i) {
    if (PQping(ci.constData()) == PQPING_OK) return true;
    int st = 0;
    // Notices a server that exits during start, so the failure is reported at once and not after
    // all 3000 rounds. The pid is reaped here and must be forgotten, or a later kill could hit a
    // stranger.
    if (waitpid(_pid, &st, WNOHANG) == _pid) {
      _pid = -1;
      _erro = QStringLiteral("postgres stopped at start: %1").arg(ultimasLinhas(log));
      return false;
    }
    dormirMs(10);
  }
  _erro = QStringLiteral("postgres did not become ready: %1").arg(ultimasLinhas(log));
  pararServidor();
  return false;
}

// destino must not exist yet, or cp would put the copy inside it; iniciar() removes it beforehand.
bool ClusterPostgres::copiarModelo(const QString& origem, const QString& destino) {
  // cp -a keeps owners and modes, which PostgreSQL checks.
  if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), origem, destino}) != 0) {
    _erro = QStringLiteral("cannot copy the cluster template %1").arg(origem);
    // A partial copy could already hold PG_VERSION and pass for a finished cluster at the next
    // start.
    QDir(destino).removeRecursively();
    return false;
  }
  return true;
}

bool ClusterPostgres::iniciar() {
  const QString pai = QFileInfo(_o.pastaDados).absolutePath();
  QDir().mkpath(pai);
  if (_uid != uid_t(-1)) {
    // The database user must at least pass through the data folder.
    struct stat st{};
    const QByteArray p = QFile::encodeName(pai);
    // Adds only the search bit for others: 0700 becomes 0701, which lets them pass through but not
    // list the folder.
    if (::stat(p.constData(), &st) == 0 && !(st.st_mode & S_IXOTH)) chmod(p.constData(), st.st_mode | S_IXOTH);
  }
  if (!QFileInfo::exists(_o.pastaDados + QStringLiteral("/PG_VERSION"))) {
    QDir(_o.pastaDados).removeRecursively();  // a half-made cluster from an interrupted start
    _novo = true;
    const QString modelo = _o.modelo.isEmpty() ? QString() : _o.modelo + QLatin1Char('/') + _o.chaveModelo;
    // A template that is not there falls back to initdb, but a copy that fails ends the start.
    if (!modelo.isEmpty() && QFileInfo::exists(modelo + QStringLiteral("/PG_VERSION"))) {
      if (!copiarModelo(modelo, _o.pastaDados)) return false;
    } else if (!initdb(_o.pastaDados)) {
      return false;
    }
  }
  return iniciarServidor(_o.pastaDados);
}

bool ClusterPostgres::vivo() {
  if (_pid <= 0) return false;
  int st = 0;
  const pid_t r = waitpid(_pid, &st, WNOHANG);
  // waitpid gives 0 while the server runs. ECHILD means there is no such child left to wait for,
  // which counts as exited too.
  if (r == _pid || (r < 0 && errno == ECHILD)) {
    _pid = -1;
    return false;
  }
  return true;
}

bool ClusterPostgres::reiniciar() {
  // Besides answering, vivo() reaps a dead server and resets _pid before a new one takes its
  // place.
  if (vivo()) return true;
  if (!QFileInfo::exists(_o.pastaDados + QStringLiteral("/PG_VERSION"))) {
    _erro = QStringLiteral("the cluster %1 is gone").arg(_o.pastaDados);
    return false;
  }
  // Connection strings already handed out name this folder, so a new one under another name would
  // not serve them.
  if (_soqueteTemporario && !QFileInfo::exists(_soquete)) {
    _erro = QStringLiteral("the socket folder %1 is gone").arg(_soquete);
    return false;
  }
  return iniciarServidor(_o.pastaDados);
}

void ClusterPostgres::parar() {
  // The server must be down before its socket folder is removed.
  pararServidor();
  if (_soqueteTemporario) {
    QDir(_soquete).removeRecursively();
    _soqueteTemporario = false;
    _soquete.clear();
  }
}

void ClusterPostgres::pararServidor() {
  if (_pid > 0) {
    kill(_pid, SIGINT);  // fast shutdown: roll back open transactions, checkpoint, exit
    int st = 0;
    bool saiu = false;
    for (int i = 0; i < 6000 && !saiu; ++i) {
      const pid_t r = waitpid(_pid, &st, WNOHANG);
      saiu = r == _pid || (r < 0 && errno == ECHILD);
      if (!saiu) dormirMs(10);
    }
    if (!saiu) {
      // After 60 s without an exit, an immediate shutdown skips the checkpoint; the next start
      // then recovers from the write-ahead log.
      kill(_pid, SIGQUIT);
      waitpid(_pid, &st, 0);
    }
    _pid = -1;
  }
}

bool ClusterPostgres::prepararModelo(Preparo preparar) {
  if (_o.modelo.isEmpty()) return true;
  const QString alvo = _o.modelo + QLatin1Char('/') + _o.chaveModelo;
  // Can be checked without the lock, because a template gets this name only by the rename below,
  // when it is complete.
  if (QFileInfo::exists(alvo + QStringLiteral("/PG_VERSION"))) return true;
  QDir().mkpath(_o.modelo);
  const QByteArray trava = QFile::encodeName(alvo + QStringLiteral(".lock"));
  const int fd = open(trava.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    if (fd >= 0) close(fd);
    _erro = QStringLiteral("cannot lock the cluster template folder");
    return false;
  }
  // Checked again under the lock: another process may have built the template while this one
  // waited.
  bool ok = QFileInfo::exists(alvo + QStringLiteral("/PG_VERSION"));
  if (!ok) {
    // Lies beside the target, on the same file system, so that the rename is a single step.
    const QString tmp = alvo + QStringLiteral(".tmp-%1").arg(getpid());
    QDir(tmp).removeRecursively();
    {
      // The empty template folder makes this instance run initdb. The extra "pg" level keeps its
      // postgres.log out of the template.
      ClusterPostgres temporario({tmp + QStringLiteral("/pg"), QString(), QString(), true});
      ok = temporario.iniciar();
      if (!ok) _erro = temporario.erro();
      if (ok) ok = preparar(temporario.conninfo(QStringLiteral("postgres")), &_erro);
      // Stopped before the rename, so the template holds the files of a server that is no longer
      // running.
      temporario.parar();
    }
    ok = ok && ::rename(QFile::encodeName(tmp + QStringLiteral("/pg")).constData(),
                        QFile::encodeName(alvo).constData()) == 0;
    QDir(tmp).removeRecursively();
    if (ok) {
      // Templates of earlier migration sets pile up while the schema changes; keep the recent ones.
      const QDateTime limite = QDateTime::currentDateTime().addSecs(-3600);
      // The hour spares recent folders, such as a .tmp- build of another key still in progress.
      // Lock files are not folders and stay.
      for (const QFileInfo& i : QDir(_o.modelo).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (i.absoluteFilePath() != QFileInfo(alvo).absoluteFilePath() && i.lastModified() < limite)
          QDir(i.absoluteFilePath()).removeRecursively();
    }
  }
  flock(fd, LOCK_UN);
  close(fd);
  return ok;
}

}  // namespace banco
