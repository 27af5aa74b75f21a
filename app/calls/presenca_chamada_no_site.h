#pragma once
// The call handed over to the user's web session: when the user's web session is in a call it
// joined after this room's (or at the same millisecond with a greater presence key), the room
// leaves, once this has held for 3 s.
#include <QObject>
#include <QPointer>
#include <functional>

#include "app/calls/presenca.h"
#include "app/foundation/relogio.h"

// Whether the call now belongs to the user's web session, for a room joined at `entrouEm`.
bool perdiAChamadaNoSite(const Presenca& presenca, qint64 entrouEm);

// One per joined room; the room deletes it when it leaves. Checks at every presence change;
// when the rule has held for 3 s it logs "Chamada cedida ao site" and calls `ceder` once (the
// room then leaves with "chamada-no-site").
class ConferenciaChamadaNoSite : public QObject {
  Q_OBJECT
 public:
  ConferenciaChamadaNoSite(Presenca& presenca, QString sala, qint64 entrouEm, std::function<void()> ceder,
                           QObject* pai = nullptr);
  // Also called on every presence change.
  void conferir();
  bool confirmando() const { return bool(_timer); }

 private:
  void confirmar();

  QPointer<Presenca> _presenca;
  QString _sala;
  qint64 _entrouEm;
  std::function<void()> _ceder;
  QPointer<Temporizador> _timer;
  bool _cedeu = false;
};
