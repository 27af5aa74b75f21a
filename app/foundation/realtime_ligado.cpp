/*
 * Polls the realtime socket from a repeating clock timer and reconnects it when it is down, and
 * lends the same clock to the realtime client for its own timers.
 */
#include "app/foundation/realtime_ligado.h"

#include <QPointer>

#include "app/foundation/sessao_backend.h"

namespace {
constexpr int kIntervaloMs = 5000;
}

Temporizador* manterRealtimeLigado(QObject* dono) { return manterRealtimeLigado(dono, sb().realtime()); }

Temporizador* manterRealtimeLigado(QObject* dono, supabase::Realtime& realtime) {
  Temporizador* t = Relogio::i().criarTemporizador(dono);
  // Guarded because `dono` may outlive the client; ticks after that do nothing.
  QPointer<supabase::Realtime> rt(&realtime);
  QObject::connect(t, &Temporizador::disparou, t, [rt] {
    if (rt && !rt->abertoOuConectando()) rt->conectar();
  });
  t->iniciar(kIntervaloMs);
  return t;
}

supabase::Agendar agendaDoRelogio() {
  return [](QObject* dono, int ms, std::function<void()> f) -> QObject* { return depoisDe(dono, ms, std::move(f)); };
}
