/*
 * Installs itself through Relogio::definir for as long as it lives, so code that asks Relogio for
 * the time or for a timer gets simulated ones. Each Falso keeps a pointer back to the clock:
 * iniciar works out a due time from _agora, and avancar walks _agora forward and emits disparou on
 * the caller's own stack. The clock must therefore outlive the use of its timers.
 */
#pragma once
// A clock that only moves when the test says so; its timers fire in due order.
#include <QList>
#include <QPointer>
#include <algorithm>

#include "app/foundation/relogio.h"

namespace teste {

class RelogioFalso : public Relogio {
 public:
  RelogioFalso() { Relogio::definir(this); }
  ~RelogioFalso() override { Relogio::definir(nullptr); }

  // Wall time is a fixed base plus _agora, so it moves in step with the monotonic time.
  QDateTime agoraUtc() const override { return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000LL + _agora, Qt::UTC); }
  qint64 monotonicoMs() const override { return _agora; }
  Temporizador* criarTemporizador(QObject* dono) override {
    auto* t = new Falso(dono, this);
    _timers.append(t);
    return t;
  }

  // Moves time forward by `ms`, firing each timer that falls due on the way.
  void avancar(qint64 ms) {
    // With a repeating timer of 2400 ms just started, a step of 4800 fires it twice, at 2400 and
    // at 4800.
    const qint64 alvo = _agora + ms;
    for (;;) {
      Falso* proximo = nullptr;
      // A slot may have deleted a timer, which leaves a null QPointer, so the list is cleaned and
      // searched again after each firing. On a tie the timer created first wins.
      _timers.removeAll(nullptr);
      for (const auto& t : _timers)
        if (t && t->_ativo && t->_vence <= alvo && (!proximo || t->_vence < proximo->_vence)) proximo = t;
      if (!proximo) break;
      // A due time already in the past must not turn the clock back.
      _agora = std::max(_agora, proximo->_vence);
      // The state changes before the signal goes out, so a slot can restart, stop or delete the
      // timer. A repeating timer moves on by at least 1 ms, or an interval of 0 would keep this
      // loop running for ever.
      if (proximo->unico()) proximo->_ativo = false;
      else proximo->_vence += std::max(1, proximo->_intervalo);
      Q_EMIT proximo->disparou();
    }
    _agora = alvo;
  }
  int ativos() const {
    return int(std::count_if(_timers.begin(), _timers.end(), [](const auto& t) { return t && t->_ativo; }));
  }

 private:
  struct Falso : Temporizador {
    Falso(QObject* dono, RelogioFalso* r) : Temporizador(dono), _r(r) {}
    void iniciar(int ms) override {
      _intervalo = ms;
      _vence = _r->_agora + ms;
      _ativo = true;
    }
    void parar() override { _ativo = false; }
    bool ativo() const override { return _ativo; }
    RelogioFalso* _r;
    int _intervalo = 0;
    qint64 _vence = 0;
    bool _ativo = false;
  };
  qint64 _agora = 0;
  QList<QPointer<Falso>> _timers;
};

}  // namespace teste
