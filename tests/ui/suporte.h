#pragma once
// Test fixtures of the kit: a fake clock whose timers fire when the test advances time, and
// a root with a registered overlay.
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "app/foundation/relogio.h"
#include "app/ui/camadas.h"
#include "app/ui/foco.h"

class RelogioFalso;

class TemporizadorFalso : public Temporizador {
 public:
  TemporizadorFalso(QObject* dono, RelogioFalso* r) : Temporizador(dono), _r(r) {}
  void iniciar(int ms) override;
  void parar() override { _ativo = false; }
  bool ativo() const override { return _ativo; }
  qint64 vence = 0;
  int intervalo = 0;
  bool _ativo = false;

 private:
  RelogioFalso* _r;
};

class RelogioFalso : public Relogio {
 public:
  RelogioFalso() { Relogio::definir(this); }
  ~RelogioFalso() override { Relogio::definir(nullptr); }
  QDateTime agoraUtc() const override { return QDateTime::fromMSecsSinceEpoch(_ms, Qt::UTC); }
  qint64 monotonicoMs() const override { return _ms; }
  Temporizador* criarTemporizador(QObject* dono) override {
    auto* t = new TemporizadorFalso(dono, this);
    _timers.push_back(t);
    return t;
  }
  qint64 ms() const { return _ms; }
  void definirMs(qint64 ms) { _ms = ms; }
  // Moves time on, firing every due timer in time order.
  void avancar(qint64 ms) {
    const qint64 fim = _ms + ms;
    for (;;) {
      TemporizadorFalso* proximo = nullptr;
      for (auto& p : _timers)
        if (p && p->_ativo && p->vence <= fim && (!proximo || p->vence < proximo->vence)) proximo = p;
      if (!proximo) break;
      _ms = std::max(_ms, proximo->vence);
      if (proximo->unico()) proximo->_ativo = false;
      else proximo->vence += std::max(1, proximo->intervalo);
      Q_EMIT proximo->disparou();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    _ms = fim;
  }
  int ativos() const {
    return int(std::count_if(_timers.begin(), _timers.end(), [](const QPointer<TemporizadorFalso>& t) { return t && t->_ativo; }));
  }

 private:
  qint64 _ms = 1'700'000'000'000;
  std::vector<QPointer<TemporizadorFalso>> _timers;
};

inline void TemporizadorFalso::iniciar(int ms) {
  intervalo = ms;
  vence = _r->ms() + ms;
  _ativo = true;
}

// A shown root window with the overlay registered, as the application's root has.
class RaizDeTeste : public QWidget {
 public:
  RaizDeTeste() {
    resize(900, 700);
    overlay = new OverlayRaiz(this);
    camadas::registrarOverlay(overlay);
    show();
  }
  ~RaizDeTeste() override { camadas::registrarOverlay(nullptr); }
  OverlayRaiz* overlay;
};

// Transitions jump to their end while a test runs (no real-time waits for animations).
struct SemMovimento {
  SemMovimento() { movimentoReduzido().definir(true); }
  ~SemMovimento() { movimentoReduzido().definir(false); }
};
