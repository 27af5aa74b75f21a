#include "site/trava_dados.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TravaDados::~TravaDados() {
  if (_fd >= 0) ::close(_fd);
}

bool TravaDados::tomar(const QString& pasta, QString* erro) {
  const QString caminho = pasta + QStringLiteral("/ondrel-site.lock");
  // Close-on-exec: the database server must not keep the folder held after the site is gone.
  const int fd = ::open(QFile::encodeName(caminho).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *erro = QStringLiteral("cannot open %1").arg(caminho);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool ocupada = errno == EWOULDBLOCK;
    char texto[32] = {};
    const ssize_t n = ::pread(fd, texto, sizeof texto - 1, 0);
    ::close(fd);
    const QByteArray pid = QByteArray(texto, n > 0 ? int(n) : 0).trimmed();
    *erro = ocupada ? QStringLiteral("the data folder %1 is in use by another ondrel-site%2")
                          .arg(pasta, pid.isEmpty() ? QString() : QStringLiteral(" (pid %1)").arg(QString::fromLatin1(pid)))
                    : QStringLiteral("cannot lock %1").arg(caminho);
    return false;
  }
  const QByteArray eu = QByteArray::number(::getpid()) + '\n';
  // The pid is only for the message; the lock is what counts.
  [[maybe_unused]] const int t = ::ftruncate(fd, 0);
  [[maybe_unused]] const ssize_t w = ::pwrite(fd, eu.constData(), size_t(eu.size()), 0);
  _fd = fd;
  return true;
}
