#pragma once
// The site's private servers (coturn, Janus) run as its children: they end with the site even when
// the site is killed, their output is read so they never block on a full pipe, and they are
// stopped politely first.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace filho {

struct Partida {
  bool pronto = false;
  QByteArray saida;  // what the child printed while starting (for the error text)
};

// Starts `programa` and waits up to `ms` for `pronto` in its output (or until it prints one of
// `falhas` or ends). Once ready, its later output is drained.
Partida iniciar(QProcess& p, const QString& programa, const QStringList& argumentos, const QByteArray& pronto,
                const QList<QByteArray>& falhas, int ms);

// Writes a file only its owner may read (created so, never readable by others on the way).
bool gravarPrivado(const QString& caminho, const QByteArray& conteudo, QString* erro);

// Terminates the child (killed after 3 s) and forgets it.
void parar(std::unique_ptr<QProcess>& p);

}  // namespace filho
