#pragma once
// The one clock and timer service. Application code asks it for the time and for timers, so
// tests advance time (tests/support/relogio_falso.h) instead of sleeping.
#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

class Temporizador : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // (Re)starts: fires `disparou` after `ms`, then every `ms` unless single-shot.
  virtual void iniciar(int ms) = 0;
  virtual void parar() = 0;
  virtual bool ativo() const = 0;
  void definirUnico(bool unico) { _unico = unico; }
  bool unico() const { return _unico; }

 Q_SIGNALS:
  void disparou();

 private:
  bool _unico = false;
};

class Relogio {
 public:
  virtual ~Relogio() = default;

  // The process's clock: the system one unless a test installed another.
  static Relogio& i();
  static void definir(Relogio* relogio);  // null restores the system clock

  virtual QDateTime agoraUtc() const;
  qint64 agoraMs() const { return agoraUtc().toMSecsSinceEpoch(); }
  // Never goes backwards; for intervals.
  virtual qint64 monotonicoMs() const;
  // A timer owned by `dono`.
  virtual Temporizador* criarTemporizador(QObject* dono);

  // "now" in the backend's text form, yyyy-MM-ddTHH:mm:ss.zzzzzz+00:00, so text order is time order.
  QString agoraIso() const;
  static QString iso(const QDateTime& utc);
};

// A single-shot timer with a callback, tied to `contexto`; returns the timer (owned by contexto).
Temporizador* depoisDe(QObject* contexto, int ms, std::function<void()> f);
// Awaitable pause on the process's clock. Completes early (returns false) when `contexto` dies.
QCoro::Task<bool> esperar(QObject* contexto, int ms);
