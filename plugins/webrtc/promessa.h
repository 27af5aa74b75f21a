#pragma once
// Internal. A single-shot result awaited by one coroutine on the UI thread. Settling it resumes
// the waiter from the event loop (never inline), so whoever settles it (a GStreamer reply, a
// close) is not re-entered. Settling twice keeps the first outcome.
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

#include "plugins/webrtc/ponte_ui.h"

namespace webrtc::detalhe {

template <typename T = std::monostate>
class Promessa {
  struct Estado {
    std::coroutine_handle<> espera;
    std::optional<T> valor;
    std::exception_ptr erro;
    bool feita = false;
  };

 public:
  Promessa() : _e(std::make_shared<Estado>()) {}

  bool feita() const { return _e->feita; }
  void resolver(T v = T{}) {
    if (_e->feita) return;
    _e->valor = std::move(v);
    concluir();
  }
  void rejeitar(std::exception_ptr erro) {
    if (_e->feita) return;
    _e->erro = std::move(erro);
    concluir();
  }
  template <typename E>
  void rejeitar(E erro) { rejeitar(std::make_exception_ptr(std::move(erro))); }

  struct Espera {
    std::shared_ptr<Estado> e;
    bool await_ready() const noexcept { return e->feita; }
    void await_suspend(std::coroutine_handle<> h) noexcept { e->espera = h; }
    T await_resume() {
      if (e->erro) std::rethrow_exception(e->erro);
      return std::move(*e->valor);
    }
  };
  Espera operator co_await() const { return Espera{_e}; }

 private:
  void concluir() {
    _e->feita = true;
    if (auto h = std::exchange(_e->espera, {})) depois([h] { h.resume(); });
  }
  std::shared_ptr<Estado> _e;
};

}  // namespace webrtc::detalhe
