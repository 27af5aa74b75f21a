/*
 * Turns drops of the realtime connection into a "lost" state that ignores short interruptions. The
 * first drop starts a ten-second timer; the state is set when it fires or when another drop comes
 * before an opening, and an opening clears it.
 */
#include "app/foundation/conexao_realtime.h"

#include "app/foundation/sessao_backend.h"

namespace {
constexpr int kPrazoMs = 10000;
}

// The instance is a child of the realtime object, which owns it and lets later calls find it. The
// clock counts only on the call that creates it.
ConexaoRealtime& ConexaoRealtime::de(supabase::Realtime& realtime, Relogio* relogio) {
  if (auto* c = realtime.findChild<ConexaoRealtime*>(QString(), Qt::FindDirectChildrenOnly)) return *c;
  return *new ConexaoRealtime(realtime, relogio ? *relogio : Relogio::i());
}

ConexaoRealtime* ConexaoRealtime::doProcesso() { return sbIniciado() ? &de(sb().realtime()) : nullptr; }

ConexaoRealtime::ConexaoRealtime(supabase::Realtime& realtime, Relogio& relogio)
    : QObject(&realtime), _relogio(relogio) {
  connect(&realtime, &supabase::Realtime::caiu, this, &ConexaoRealtime::aoCair);
  connect(&realtime, &supabase::Realtime::abriu, this, &ConexaoRealtime::aoAbrir);
}

void ConexaoRealtime::aoCair() {
  if (_caido) {
    // The reconnection failed as well.
    _perdida.definir(true);
    return;
  }
  _caido = true;
  if (!_prazo) {
    _prazo = _relogio.criarTemporizador(this);
    _prazo->definirUnico(true);
    connect(_prazo, &Temporizador::disparou, this, [this] {
      if (_caido) _perdida.definir(true);
    });
  }
  _prazo->iniciar(kPrazoMs);
}

void ConexaoRealtime::aoAbrir() {
  _caido = false;
  if (_prazo) _prazo->parar();
  _perdida.definir(false);
}
