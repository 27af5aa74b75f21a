// ondrel-site: the local product site and backend stand-in.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "site/site.h"

namespace {
int g_sinal[2] = {-1, -1};
void aoSinal(int) {
  const char c = 1;
  // write() may be called inside a signal handler, while quitting Qt's loop may not. Only the
  // byte's arrival matters; its value is not read.
  [[maybe_unused]] auto n = ::write(g_sinal[1], &c, 1);
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Configuracao cfg;
  QString erro;
  QStringList args = app.arguments();
  args.removeFirst();
  if (!lerConfiguracao(args, cfg, &erro)) {
    std::fprintf(stderr, "%s\n", qPrintable(erro));
    return 2;
  }

  // Signals become an event: stop serving, then shut the database down cleanly.
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_sinal);
  // The handlers go in after the socket pair is made, because aoSinal writes to it.
  struct sigaction sa{};
  sa.sa_handler = aoSinal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // Writing to a peer that hung up then gives an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A signal that comes during startup leaves its byte waiting, and the loop quits soon after it
  // starts.
  QSocketNotifier notificador(g_sinal[0], QSocketNotifier::Read);
  QObject::connect(&notificador, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

  Site site(cfg);
  QStringList demo;
  if (!site.iniciar(&erro, &demo)) {
    std::fprintf(stderr, "ondrel-site: %s\n", qPrintable(erro));
    site.parar();
    return 1;
  }
  for (const QString& l : demo) std::printf("%s\n", qPrintable(l));
  std::printf("ondrel-site ready %s %s\n", qPrintable(site.origem()), site.anonKey().constData());
  // Output to a pipe is buffered, so a program waiting for the ready line might not see it without
  // this flush.
  std::fflush(stdout);
  const int rc = app.exec();
  site.parar();
  return rc;
}
