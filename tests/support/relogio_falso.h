#pragma once
// A clock that moves only when the test says so. Installed for its lifetime.
#include <QList>
#include <QPointer>
#include <QTimeZone>

#include "app/foundation/relogio.h"

class TemporizadorFalso;

class RelogioFalso : public Relogio {
 public:
  explicit RelogioFalso(QDateTime inicio = QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC));
  ~RelogioFalso() override;

  QDateTime agoraUtc() const override;
  qint64 monotonicoMs() const override { return _monotonico; }
  Temporizador* criarTemporizador(QObject* dono) override;

  // Moves time forward, firing every timer that falls due, in time order; each fired timer's
  // handlers run before time moves on. Posted events (deferred deletes too) are delivered
  // between firings.
  void avancar(qint64 ms);
  // Sets the wall clock (the system's time changed); the monotonic clock and the timers stay.
  void definirAgora(const QDateTime& t) { _inicio = t.addMSecs(-_monotonico); }
  // Timers currently running.
  int ativos() const;

 private:
  friend class TemporizadorFalso;
  QDateTime _inicio;
  qint64 _monotonico = 0;
  QList<QPointer<TemporizadorFalso>> _temporizadores;
};
