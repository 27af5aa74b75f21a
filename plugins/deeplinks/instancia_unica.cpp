/*
 * Lets a later launch hand its links to the instance already running, over a Unix socket whose
 * path both sides get from caminhoSocket. The sender writes one link per line, closes with an
 * empty line and waits for the answer. A false result means no handover was confirmed, be it for
 * want of links, of a private directory, of a listener or of a timely answer.
 */
#include "plugins/deeplinks/instancia_unica.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "plugins/deeplinks/pedido_links.h"

namespace plugins::instancia {

namespace {

// A private directory: ours, a directory, no access for group or others.
bool diretorioPrivado(const QByteArray& dir) {
  if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow symbolic links, so a link under this name fails the directory test even
  // when it points to a directory.
  if (::lstat(dir.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.constData(), 0700) != 0) return false;
  return true;
}

bool escreverTudo(int fd, const QByteArray& dados) {
  qsizetype feito = 0;
  while (feito < dados.size()) {
    ssize_t n = ::send(fd, dados.constData() + feito, size_t(dados.size() - feito), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    feito += n;
  }
  return true;
}

}  // namespace

QString caminhoSocket() {
  QByteArray base = qgetenv("XDG_RUNTIME_DIR");
  QByteArray dir;
  if (!base.isEmpty() && QDir(QString::fromLocal8Bit(base)).exists()) {
    dir = base + "/ondrel";
  } else {
    dir = "/tmp/ondrel-" + QByteArray::number(uint(::getuid()));
  }
  if (!diretorioPrivado(dir)) return {};
  return QString::fromLocal8Bit(dir + "/instancia");
}

bool entregarAInstanciaEmExecucao(const QStringList& argumentos) {
  QByteArray corpo;
  for (const QString& a : argumentos) {
    // A line break inside an argument would split it into two lines of the request.
    if (!ehLinkOndrel(a) || a.contains(QLatin1Char('\n'))) continue;
    corpo += a.toUtf8() + '\n';
  }
  if (corpo.isEmpty()) return false;
  const QByteArray caminho = caminhoSocket().toLocal8Bit();
  if (caminho.isEmpty()) return false;

  sockaddr_un end {};
  end.sun_family = AF_UNIX;
  // An equal size is refused too, as the path needs one byte left for the terminating zero,
  // already there from the zeroed struct.
  if (size_t(caminho.size()) >= sizeof(end.sun_path)) return false;
  std::memcpy(end.sun_path, caminho.constData(), size_t(caminho.size()));

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&end), sizeof(end)) == 0 && escreverTudo(fd, corpo + '\n')) {
    // The running instance answers "ok" once it has taken the links.
    pollfd p {fd, POLLIN, 0};
    char resp[8] = {};
    if (::poll(&p, 1, 3000) == 1 && ::recv(fd, resp, sizeof(resp) - 1, 0) >= 2) ok = std::strncmp(resp, "ok", 2) == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace plugins::instancia
