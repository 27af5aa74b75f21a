#pragma once
// A result one coroutine waits for, set once from the UI thread. The waiter resumes on a later
// event-loop turn, never inside the code that set the value.
#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <optional>

namespace supabase {

template <typename T>
class Futuro {
 public:
  void definir(T valor) const {
    if (_e->valor) return;
    _e->valor = std::move(valor);
    if (auto h = std::exchange(_e->espera, {}))
      QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
  }
  bool definido() const { return _e->valor.has_value(); }

  bool await_ready() const noexcept { return _e->valor.has_value(); }
  void await_suspend(std::coroutine_handle<> h) const { _e->espera = h; }
  T await_resume() const { return *_e->valor; }

 private:
  struct Estado {
    std::optional<T> valor;
    std::coroutine_handle<> espera;
  };
  std::shared_ptr<Estado> _e = std::make_shared<Estado>();
};

}  // namespace supabase
