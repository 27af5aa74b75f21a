#pragma once
// Internal. The way back from GStreamer's streaming threads to the UI thread: a callback posts a
// functor through a Ponte; once its owner disconnects it (before it is destroyed), late callbacks
// post nothing. The lock makes "disconnected" and "posting" exclusive, so a post never targets a
// destroyed object.
#include <QCoreApplication>
#include <QObject>
#include <memory>
#include <mutex>
#include <utility>

#include <glib-object.h>

namespace webrtc::detalhe {

class Ponte {
 public:
  explicit Ponte(QObject* alvo) : _alvo(alvo) {}
  template <typename F>
  void postar(F&& f) {
    std::lock_guard l(_trava);
    if (_alvo) QMetaObject::invokeMethod(_alvo, std::forward<F>(f), Qt::QueuedConnection);
  }
  void desligar() {
    std::lock_guard l(_trava);
    _alvo = nullptr;
  }

 private:
  std::mutex _trava;
  QObject* _alvo;
};

using PontePtr = std::shared_ptr<Ponte>;

// user_data for g_signal_connect_data; the closure frees it.
inline gpointer dadosDaPonte(const PontePtr& p) { return new PontePtr(p); }
inline void liberarPonte(gpointer d, GClosure*) { delete static_cast<PontePtr*>(d); }
inline Ponte& ponteDe(gpointer d) { return **static_cast<PontePtr*>(d); }

// user_data naming both the bridge and the object it leads to (the bridge's target, or an object
// that lives no longer than that target).
template <typename T>
struct Destino {
  PontePtr ponte;
  T* alvo;
};
template <typename T>
gpointer novoDestino(const PontePtr& p, T* alvo) { return new Destino<T>{p, alvo}; }
template <typename T>
void liberarDestino(gpointer d) { delete static_cast<Destino<T>*>(d); }
template <typename T>
void liberarDestinoClosure(gpointer d, GClosure*) { delete static_cast<Destino<T>*>(d); }
// Posts f(alvo) to the UI thread.
template <typename T, typename F>
void postarPara(gpointer d, F&& f) {
  auto* x = static_cast<Destino<T>*>(d);
  T* a = x->alvo;
  x->ponte->postar([a, f = std::forward<F>(f)]() mutable { f(a); });
}

// Runs f on the UI thread later (never inline), e.g. to resume a coroutine.
template <typename F>
void depois(F&& f) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f), Qt::QueuedConnection);
}

}  // namespace webrtc::detalhe
