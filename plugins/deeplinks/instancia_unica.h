#pragma once
// The single-instance socket: a path in a directory only this user can reach.
#include <QString>
#include <QStringList>

namespace plugins::instancia {

// "$XDG_RUNTIME_DIR/ondrel/instancia", else "/tmp/ondrel-<uid>/instancia". Creates the
// directory with mode 0700 and refuses one owned by someone else or open to others: "" then.
QString caminhoSocket();

// Runs before the toolkit exists: connects to a running instance and sends the arguments
// that hold links. True when that instance acknowledged them, so this process may exit.
bool entregarAInstanciaEmExecucao(const QStringList& argumentos);

}  // namespace plugins::instancia
