#include "app/screens/shell/presenca_do_shell.h"

#include "app/calls/presenca.h"

namespace shell {

PresencaDoShellReal::PresencaDoShellReal(std::function<Presenca*()> fonte, QObject* pai)
    : PresencaDoShell(pai), _fonte(std::move(fonte)) {}

Presenca* PresencaDoShellReal::seguir() const {
  Presenca* p = _fonte ? _fonte() : nullptr;
  // Asked for only when a view reads it: the process's service needs the backend client, which
  // exists after the site's configuration. It can be replaced at a new sign-in: follow the one
  // that answers now.
  if (p != _seguida) {
    QObject::disconnect(_escuta);
    _seguida = p;
    if (p) _escuta = connect(p, &Presenca::aoMudar, this, &PresencaDoShell::mudou);
  }
  return p;
}

MapaOrdenado<QList<OcupanteSala>> PresencaDoShellReal::midiaPorSala() const {
  Presenca* p = seguir();
  return p ? p->midiaPorSala() : MapaOrdenado<QList<OcupanteSala>>{};
}

}  // namespace shell
