#pragma once
// Keeping the realtime socket of the backend client up, on the process's clock.
#include <QObject>

#include "app/foundation/relogio.h"
#include "supabase/realtime/realtime.h"

// A 5 s keep-alive: at each tick, when the socket is neither open nor connecting, it is asked
// to connect. The timer belongs to `dono`; deleting or stopping it ends the keep-alive.
Temporizador* manterRealtimeLigado(QObject* dono);  // the realtime client of sb()
Temporizador* manterRealtimeLigado(QObject* dono, supabase::Realtime& realtime);

// Timers of the realtime client on the process's clock (Relogio), so heartbeats, time-outs and
// back-offs follow a test's fake clock: `sb().realtime().configurar({agendaDoRelogio()})`.
supabase::Agendar agendaDoRelogio();
