/*
 * Starts child processes and watches their output until they report ready, writes owner-only
 * files, and stops the children again. parar also cuts the output drain that iniciar connected.
 */
#include "site/processo_filho.h"

#include <QFile>

#include <csignal>
#include <sys/prctl.h>

namespace filho {

Partida iniciar(QProcess& p, const QString& programa, const QStringList& argumentos, const QByteArray& pronto,
                const QList<QByteArray>& falhas, int ms) {
  p.setProcessChannelMode(QProcess::MergedChannels);
  // Runs in the child between fork and exec; the death signal setting survives the exec.
  p.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  p.start(programa, argumentos);
  Partida r;
  auto falhou = [&] {
    for (const QByteArray& f : falhas)
      if (r.saida.contains(f)) return true;
    return false;
  };
  // An ms of 5000 gives 50 rounds of at most 100 ms. Output accumulates in saida, so a marker
  // split between two reads is still found.
  for (int i = 0; i < ms / 100 && p.state() != QProcess::NotRunning; ++i) {
    p.waitForReadyRead(100);
    r.saida += p.readAll();
    if (r.saida.contains(pronto) || falhou()) break;
  }
  r.pronto = p.state() == QProcess::Running && r.saida.contains(pronto) && !falhou();
  if (r.pronto) QObject::connect(&p, &QProcess::readyRead, &p, [q = &p] { q->readAll(); });
  return r;
}

bool gravarPrivado(const QString& caminho, const QByteArray& conteudo, QString* erro) {
  QFile f(caminho);
  const QFile::Permissions soDono = QFile::ReadOwner | QFile::WriteOwner;
  // The mode passed to open applies only to a newly created file; setPermissions narrows an
  // existing one before any content is written.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, soDono) || !f.setPermissions(soDono) ||
      f.write(conteudo) != conteudo.size()) {
    *erro = QStringLiteral("cannot write %1").arg(caminho);
    return false;
  }
  return true;
}

void parar(std::unique_ptr<QProcess>& p) {
  if (!p) return;
  p->disconnect();
  p->terminate();
  if (!p->waitForFinished(3000)) {
    p->kill();
    p->waitForFinished(1000);
  }
  p.reset();
}

}  // namespace filho
