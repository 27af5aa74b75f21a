/*
 * Simulates time for tests: nothing becomes due until avancar moves _monotonico, which the clock
 * and its timers share. Each timer stores an absolute due time on that counter, and avancar jumps
 * from one due time to the next, firing on the calling thread. The clock keeps only guarded
 * pointers to its timers, so deleting one leaves a null entry rather than a dangling one.
 */
#include "tests/support/relogio_falso.h"

#include <QCoreApplication>
#include <limits>

class TemporizadorFalso : public Temporizador {
 public:
  TemporizadorFalso(RelogioFalso* r, QObject* dono) : Temporizador(dono), _relogio(r) {}
  void iniciar(int ms) override {
    _intervalo = qMax(0, ms);
    _vence = _relogio->_monotonico + _intervalo;
    _ativo = true;
  }
  void parar() override { _ativo = false; }
  bool ativo() const override { return _ativo; }

  RelogioFalso* _relogio;
  qint64 _vence = 0;
  int _intervalo = 0;
  bool _ativo = false;
};

RelogioFalso::RelogioFalso(QDateTime inicio) : _inicio(std::move(inicio)) { Relogio::definir(this); }

RelogioFalso::~RelogioFalso() { Relogio::definir(nullptr); }

QDateTime RelogioFalso::agoraUtc() const { return _inicio.addMSecs(_monotonico); }

Temporizador* RelogioFalso::criarTemporizador(QObject* dono) {
  auto* t = new TemporizadorFalso(this, dono);
  _temporizadores.append(t);
  return t;
}

int RelogioFalso::ativos() const {
  int n = 0;
  for (const auto& t : _temporizadores)
    if (t && t->_ativo) ++n;
  return n;
}

void RelogioFalso::avancar(qint64 ms) {
  const qint64 fim = _monotonico + ms;
  for (;;) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The event delivery above can delete timers, so null entries are dropped here and the search
    // below can dereference every entry.
    _temporizadores.removeIf([](const QPointer<TemporizadorFalso>& t) { return t.isNull(); });
    TemporizadorFalso* proximo = nullptr;
    for (const auto& t : _temporizadores)
      if (t->_ativo && t->_vence <= fim && (!proximo || t->_vence < proximo->_vence)) proximo = t;
    if (!proximo) break;
    _monotonico = proximo->_vence;
    // State is settled before the signal, so a handler may stop or restart its own timer. With
    // interval 100, avancar(250) from 0 fires at 100 and 200. The 1 ms minimum lets a repeating
    // timer of interval 0 pass fim eventually.
    if (proximo->unico())
      proximo->_ativo = false;
    else
      proximo->_vence = _monotonico + qMax(1, proximo->_intervalo);
    Q_EMIT proximo->disparou();
    // What a fired handler let go of (deleteLater) is gone before time moves on, as in a
    // running event loop; outside one Qt keeps deferred deletes until asked for them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  _monotonico = fim;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}
