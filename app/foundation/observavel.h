#pragma once
// A single observed value. Listeners get the new value; they may disconnect themselves or
// destroy the owner from inside the notification (Qt signal delivery copes with both).
#include <QObject>

class ObservavelBase : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 Q_SIGNALS:
  void mudou();
};

template <typename T>
class Observavel : public ObservavelBase {
 public:
  explicit Observavel(T inicial = T{}, QObject* pai = nullptr) : ObservavelBase(pai), _valor(std::move(inicial)) {}
  const T& valor() const { return _valor; }
  // Notifies only on a real change.
  void definir(T novo) {
    if (novo == _valor) return;
    _valor = std::move(novo);
    Q_EMIT mudou();
  }
  // Calls `f(valor)` on every change, while `contexto` lives.
  template <typename F>
  QMetaObject::Connection ouvir(QObject* contexto, F f) {
    return QObject::connect(this, &ObservavelBase::mudou, contexto, [this, f] { f(_valor); });
  }

 private:
  T _valor;
};
