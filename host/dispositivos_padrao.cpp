/*
 * Asks the PulseAudio server for its default source or sink by driving a private main loop until
 * the answer, a failure or the deadline. The callback runs inside that loop's dispatch on the
 * calling thread, so the request can live on the stack without locking.
 */
#include "host/dispositivos_padrao.h"

#include <chrono>
#include <pulse/pulseaudio.h>

namespace dispositivos_padrao {
namespace {

struct Pedido {
  Direcao direcao;
  QString nome;
  bool pronto = false;
};

void aoInfo(pa_context*, const pa_server_info* i, void* u) {
  auto* p = static_cast<Pedido*>(u);
  // A null info means the query failed; it still counts as answered, with an empty name, so the
  // loop ends instead of waiting out the deadline.
  const char* n = i ? (p->direcao == Direcao::Captura ? i->default_source_name : i->default_sink_name) : nullptr;
  if (n) p->nome = QString::fromUtf8(n);
  p->pronto = true;
}

}  // namespace

QString padrao(Direcao d, int msLimite) {
  using Relogio = std::chrono::steady_clock;
  const auto prazo = Relogio::now() + std::chrono::milliseconds(msLimite);
  pa_mainloop* laco = pa_mainloop_new();
  if (!laco) return {};
  pa_context* ctx = pa_context_new(pa_mainloop_get_api(laco), "ondrel");
  Pedido pedido{d, QString(), false};
  pa_operation* op = nullptr;
  if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    while (!pedido.pronto) {
      const auto resta = std::chrono::duration_cast<std::chrono::microseconds>(prazo - Relogio::now()).count();
      if (resta <= 0) break;
      const pa_context_state_t estado = pa_context_get_state(ctx);
      if (!PA_CONTEXT_IS_GOOD(estado)) break;
      if (estado == PA_CONTEXT_READY && !op) {
        op = pa_context_get_server_info(ctx, aoInfo, &pedido);
        if (!op) break;
        continue;
      }
      if (pa_mainloop_prepare(laco, int(resta)) < 0 || pa_mainloop_poll(laco) < 0 || pa_mainloop_dispatch(laco) < 0)
        break;
    }
  }
  if (op) {
    // Cancelled before the context goes, since the callback holds a pointer to the local request.
    pa_operation_cancel(op);
    pa_operation_unref(op);
  }
  if (ctx) {
    pa_context_disconnect(ctx);
    pa_context_unref(ctx);
  }
  pa_mainloop_free(laco);
  return pedido.nome;
}

}  // namespace dispositivos_padrao
